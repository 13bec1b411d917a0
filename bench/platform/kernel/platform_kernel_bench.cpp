// Code page 932 hot paths: the archive member order (CompareStringA, called O(log n) times per
// look-up), member look-up by binary search, CP932 to UTF-16 conversion of text, and presence
// tests of program paths (exact case, another case, missing) in folders of 10 and 1000 entries.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

// Names shaped like archive members: folders, ASCII and some Japanese, mixed case.
std::vector<std::string> MemberNames(std::size_t count) {
    const char* folders[] = {
        "Image\\", "image\\bg\\", "Sound\\Voice\\", "SCRIPT\\", "\x89\xE6\x91\x9C\\" /* 画像 */,
        ""};
    const char* stems[] = {
        "chara", "Event",           "bg", "se", "\x83\x56\x81\x5B\x83\x93" /* シーン */,
        "title", "\x95\x5C\x8E\xA6" /* 表示 */};
    const char* exts[] = {".4ag", ".cd3", ".ogg", ".PNG", ".bin"};
    std::mt19937 rng(7);
    std::vector<std::string> names;
    names.reserve(count);
    char number[24];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%05zu", i);
        names.push_back(std::string(folders[rng() % 6]) + stems[rng() % 7] + number +
                        exts[rng() % 5]);
    }
    return names;
}

bool Less(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_LESS_THAN;
}

void BM_CompareStringA(benchmark::State& state) {
    auto names = MemberNames(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& a = names[i & 1023];
        const std::string& b = names[(i * 7 + 3) & 1023];
        benchmark::DoNotOptimize(
            CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1));
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CompareStringA);

// A look-up among 100 000 sorted names, asked in another case.
void BM_MemberLookup(benchmark::State& state) {
    auto names = MemberNames(100000);
    std::sort(names.begin(), names.end(), Less);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < names.size(); i += 97) {
        std::string k = names[i];
        for (char* c = k.data(); *c != 0; c = CharNextA(c))
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
        keys.push_back(k);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& key = keys[i++ % keys.size()];
        auto it = std::lower_bound(names.begin(), names.end(), key, Less);
        benchmark::DoNotOptimize(it);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MemberLookup);

// Japanese text with some ASCII, converted through MultiByteToWideChar.
void BM_MultiByteToWideChar(benchmark::State& state) {
    std::string text;
    while (text.size() < 64 * 1024)
        text +=
            "\x82\xB1\x82\xEA\x82\xCD\x83\x65\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42 "
            "Hello, world. \x8A\xBF\x8E\x9A\x82\xC6\xB6\xC5\n";
    std::vector<WCHAR> out(text.size() + 1);
    for (auto _ : state) {
        int n = MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MultiByteToWideChar);

void BM_Cp932ToUtf16(benchmark::State& state) {
    std::string text;
    while (text.size() < 64 * 1024) text += "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD";
    for (auto _ : state) benchmark::DoNotOptimize(platform::Cp932ToUtf16(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Cp932ToUtf16);

// A folder of `count` files named "Data_NNNNN.Bin" in the temporary folder, removed at exit.
class LookupFolder {
public:
    explicit LookupFolder(int count) {
        root_ = kqtest::NewTempFolder("kq-pathbench");
        if (root_.empty()) return;
        std::filesystem::create_directories(root_ + "/Game/Data");
        char name[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "Data_%05d.Bin", i);
            std::ofstream(root_ + "/Game/Data/" + name) << "x";
        }
        program_ = platform::ToProgramPath(root_ + "/Game/Data") + "\\";
    }
    ~LookupFolder() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    LookupFolder(const LookupFolder&) = delete;
    LookupFolder& operator=(const LookupFolder&) = delete;
    bool ok() const { return !root_.empty(); }
    // The program path of a name in the folder.
    std::string Path(const char* name) const { return program_ + name; }

private:
    std::string root_;
    std::string program_;
};

LookupFolder& FolderOf(int count) {
    static LookupFolder ten(10);
    static LookupFolder thousand(1000);
    return count == 10 ? ten : thousand;
}

// GetFileAttributesA of one path, repeated; `expectFound` says whether the file exists.
void PresenceTest(benchmark::State& state, const char* name, bool expectFound) {
    LookupFolder& folder = FolderOf(static_cast<int>(state.range(0)));
    if (!folder.ok()) return state.SkipWithError("no folder");
    const std::string path = folder.Path(name);
    for (auto _ : state) {
        DWORD attributes = GetFileAttributesA(path.c_str());
        if ((attributes != INVALID_FILE_ATTRIBUTES) != expectFound)
            return state.SkipWithError("unexpected presence");
        benchmark::DoNotOptimize(attributes);
    }
}

void BM_PresenceExactCase(benchmark::State& state) {
    PresenceTest(state, "Data_00007.Bin", true);
}
BENCHMARK(BM_PresenceExactCase)->Arg(10)->Arg(1000);

void BM_PresenceOtherCase(benchmark::State& state) {
    PresenceTest(state, "DATA_00007.BIN", true);
}
BENCHMARK(BM_PresenceOtherCase)->Arg(10)->Arg(1000);

void BM_PresenceMissing(benchmark::State& state) {
    PresenceTest(state, "Missing_00007.Bin", false);
}
BENCHMARK(BM_PresenceMissing)->Arg(10)->Arg(1000);

// A missing file in a missing folder: the walk stops at the first missing component.
void BM_PresenceMissingFolder(benchmark::State& state) {
    PresenceTest(state, "NoSuchFolder\\Missing.Bin", false);
}
BENCHMARK(BM_PresenceMissingFolder)->Arg(1000);

// The path mapping alone (no stat of the result) for a name given in another case.
void BM_MapPathOtherCase(benchmark::State& state) {
    LookupFolder& folder = FolderOf(static_cast<int>(state.range(0)));
    if (!folder.ok()) return state.SkipWithError("no folder");
    const std::string path = folder.Path("data_00007.bin");
    for (auto _ : state) benchmark::DoNotOptimize(platform::MapPath(path));
}
BENCHMARK(BM_MapPathOtherCase)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();

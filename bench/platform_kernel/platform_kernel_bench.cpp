// Code page 932 hot paths: the archive member order (CompareStringA, called O(log n) times per
// look-up), member look-up by binary search, and CP932 to UTF-16 conversion of text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/mbstring.h"

namespace {

// Names shaped like archive members: folders, ASCII and some Japanese, mixed case.
std::vector<std::string> MemberNames(std::size_t count) {
    // The counts in the rng() % 6, % 7 and % 5 picks below must match these three tables. The
    // empty last folder gives members that stand at the archive's top level.
    const char* folders[] = {
        "Image\\", "image\\bg\\", "Sound\\Voice\\", "SCRIPT\\", "\x89\xE6\x91\x9C\\" /* 画像 */,
        ""};
    const char* stems[] = {
        "chara", "Event",           "bg", "se", "\x83\x56\x81\x5B\x83\x93" /* シーン */,
        "title", "\x95\x5C\x8E\xA6" /* 表示 */};
    const char* exts[] = {".4ag", ".cd3", ".ogg", ".PNG", ".bin"};
    // A fixed seed gives the same sequence of draws on every run, so timings compare like with
    // like.
    std::mt19937 rng(7);
    std::vector<std::string> names;
    names.reserve(count);
    char number[24];
    for (std::size_t i = 0; i < count; ++i) {
        // The zero-padded index keeps names distinct: up to 100 000 of them, the five digits
        // before the extension differ, even when case is ignored.
        std::snprintf(number, sizeof number, "%05zu", i);
        names.push_back(std::string(folders[rng() % 6]) + stems[rng() % 7] + number +
                        exts[rng() % 5]);
    }
    return names;
}

// The sort and the binary search must share this one order, or the search would look in the wrong
// half. A length of -1 means the string ends at its null.
bool Less(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_LESS_THAN;
}

void BM_CompareStringA(benchmark::State& state) {
    auto names = MemberNames(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& a = names[i & 1023];
        // The two indices differ by 6i + 3, which is odd, so a name is never compared with itself.
        // For i = 200 the pair is 200 and 1403 & 1023 = 379.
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
    // Every 97th name gives 1031 keys, spread over the whole sorted range.
    for (std::size_t i = 0; i < names.size(); i += 97) {
        std::string k = names[i];
        // Stepping by CharNextA rather than by bytes matters because the second byte of a CP932
        // character may lie between 'a' and 'z', and changing it would make another character.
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
    // One unit per input byte is enough, since a CP932 character never gives more UTF-16 units
    // than it has bytes.
    std::vector<WCHAR> out(text.size() + 1);
    for (auto _ : state) {
        int n = MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MultiByteToWideChar);

// This text holds two-byte characters alone: 12 bytes for six characters, repeated 5462 times to
// 65,544 bytes.
void BM_Cp932ToUtf16(benchmark::State& state) {
    std::string text;
    while (text.size() < 64 * 1024) text += "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD";
    for (auto _ : state) benchmark::DoNotOptimize(platform::Cp932ToUtf16(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Cp932ToUtf16);

}  // namespace
BENCHMARK_MAIN();

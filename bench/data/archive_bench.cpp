// Archive reading against plain files, and finding a member by name in a large archive. The data
// is generated in a temporary folder the first time a benchmark needs it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/file.h"
#include "data/file_utils.h"
#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

// 200 MB in members of 16 KiB to about 1.5 MiB, as plain files and as one archive.
struct ReadData {
    kqtest::ScopedTempFolder folder{"kq-bench"};
    // names, plainPaths and sizes run in step: index i is the same member in all three.
    std::vector<std::string> names;
    std::vector<std::string> plainPaths;  // program paths
    std::vector<DWORD> sizes;
    ULONGLONG total = 0;
    // Stays false when the constructor leaves early or the archive cannot be written; the
    // benchmarks then skip with an error instead of measuring partial data.
    bool ok = false;

    ReadData() {
        std::vector<varc::ArchiveMember> members;
        unsigned s = 12345;
        // Stops after the member that reaches 200 000 000 bytes, so the total may pass that by
        // less than one member.
        while (total < 200ull * 1000 * 1000) {
            s = s * 1103515245u + 12345u;
            // The generator starts from a fixed value and wraps modulo 2^32, so the sizes repeat
            // from run to run. The shift drops its low bits, which cycle quickly. Sizes run from
            // 16384 to 1589247 bytes, below the 2 MiB buffers of the benchmarks that read them.
            DWORD size = 16 * 1024 + (s >> 8) % (1536 * 1024);
            varc::ArchiveMember m;
            m.name = "file" + std::to_string(names.size()) + ".bin";
            m.sourcePath = folder.path() + "/plain/" + m.name;
            std::vector<BYTE> bytes(size, static_cast<BYTE>(names.size()));
            std::filesystem::create_directories(folder.path() + "/plain");
            std::FILE* f = std::fopen(m.sourcePath.c_str(), "wb");
            if (f == nullptr) return;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            names.push_back(m.name);
            plainPaths.push_back(platform::ToProgramPath(m.sourcePath));
            sizes.push_back(size);
            total += size;
            members.push_back(std::move(m));
        }
        std::string error;
        ok = varc::WriteSingleArchive(folder.path() + "/Data.arc", members, &error) == VARC_OK;
        // OpenArchiveMember is later given the bare name Data.arc, so the data folder must point
        // here first. The benchmark that uses the reader directly takes the full path in archive
        // instead.
        SetDataFolder((platform::ToProgramPath(folder.path()) + "\\").c_str());
        archive = platform::ToProgramPath(folder.path() + "/Data.arc");
        // Installed archives are old files: the reader caches the index of an archive that has
        // not changed for 2 seconds.
        ::sleep(3);
    }
    std::string archive;
};

// The first call generates the files and sleeps, which takes seconds; the benchmarks therefore
// call it ahead of their timed loop. Later calls return the same object.
ReadData& GetReadData() {
    static ReadData data;
    return data;
}

void BM_ReadEveryMemberFromArchive(benchmark::State& state) {
    ReadData& d = GetReadData();
    if (!d.ok) return state.SkipWithError("no data");
    // Allocated once outside the loop, so its cost is not measured, and larger than the largest
    // member.
    std::vector<BYTE> buffer(2 * 1024 * 1024);
    for (auto _ : state) {
        for (std::size_t i = 0; i < d.names.size(); ++i) {
            CArchiveReader r;
            if (FAILED(OpenArchiveMember(&r, "Data.arc", d.names[i].c_str(), nullptr)) ||
                FAILED(r.Read(buffer.data(), d.sizes[i])))
                return state.SkipWithError("read failed");
        }
    }
    // One iteration reads the whole set, so the byte count is iterations times total, and the
    // reported rate compares directly with the plain files.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.total));
}
// Wall time sets the iteration count and the rate, because CPU time would leave out any waiting
// for the disk.
BENCHMARK(BM_ReadEveryMemberFromArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader alone (without the loose-file check of the data folder).
void BM_ReadEveryMemberThroughTheReader(benchmark::State& state) {
    ReadData& d = GetReadData();
    if (!d.ok) return state.SkipWithError("no data");
    std::vector<BYTE> buffer(2 * 1024 * 1024);
    for (auto _ : state) {
        for (std::size_t i = 0; i < d.names.size(); ++i) {
            HANDLE h = INVALID_HANDLE_VALUE;
            VarcContentDesc desc;
            if (VarcOpenContentByName(&h, d.archive.c_str(), d.names[i].c_str(), nullptr, &desc,
                                      false) != VARC_OK)
                return state.SkipWithError("open failed");
            CArchiveReader r;
            HRESULT hr = r.Open(h, desc.size);
            // Closed right after Open and before hr is tested, so the failing path releases it
            // too. The read below then relies on the reader no longer needing the caller's handle.
            CloseHandle(h);
            if (FAILED(hr) || FAILED(r.Read(buffer.data(), d.sizes[i])))
                return state.SkipWithError("read failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.total));
}
BENCHMARK(BM_ReadEveryMemberThroughTheReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadEveryPlainFile(benchmark::State& state) {
    ReadData& d = GetReadData();
    if (!d.ok) return state.SkipWithError("no data");
    std::vector<BYTE> buffer(2 * 1024 * 1024);
    for (auto _ : state) {
        for (std::size_t i = 0; i < d.names.size(); ++i) {
            HANDLE h = CreateFileA(d.plainPaths[i].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            // A short read does not make ReadFile fail, so the count is compared with the expected
            // size as well.
            DWORD got = 0;
            if (h == INVALID_HANDLE_VALUE ||
                !ReadFile(h, buffer.data(), d.sizes[i], &got, nullptr) || got != d.sizes[i])
                return state.SkipWithError("read failed");
            CloseHandle(h);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.total));
}
BENCHMARK(BM_ReadEveryPlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 000 members: more than a single-file archive holds, so a multi-volume set.
struct ManyData {
    kqtest::ScopedTempFolder folder{"kq-bench"};
    std::string index;
    std::vector<std::string> names;
    bool ok = false;

    ManyData() {
        std::vector<varc::ArchiveMember> members(100000);
        for (std::size_t i = 0; i < members.size(); ++i) {
            // 7919 shares no factor with 100000, so the products modulo 100000 are a permutation:
            // all names differ, but come in scattered order. Members 0, 1 and 13 are scene0,
            // scene7919 and scene2947.
            members[i].name = "script\\scene" + std::to_string(i * 7919 % 100000) + ".cd3";
            // Contents are 0 to 15 bytes long, so one member in sixteen is empty. The set is about
            // the number of names, not the amount of data.
            members[i].data.assign(i % 16, static_cast<BYTE>(i));
            names.push_back(members[i].name);
        }
        varc::VolumeLayout layout;
        layout.baseName = "Many";
        layout.extension = "dat";
        std::string error;
        ok = varc::WriteMultiVolumeArchive(folder.path() + "/Many.arc", members, layout, &error) ==
             VARC_OK;
        // The path of the index file, Many.arc; the lookups are given this one and not a volume.
        index = platform::ToProgramPath(folder.path() + "/Many.arc");
        ::sleep(3);  // an installed archive: old enough for the index cache
    }
};

ManyData& GetManyData() {
    static ManyData data;
    return data;
}

void BM_FindMemberByName100k(benchmark::State& state) {
    ManyData& d = GetManyData();
    if (!d.ok) return state.SkipWithError("no data");
    std::size_t i = 0;
    for (auto _ : state) {
        if (VarcFindContent(d.index.c_str(), d.names[i].c_str()) != VARC_OK)
            return state.SkipWithError("not found");
        // 7 shares no factor with 100000, so the walk visits each name once before it repeats, and
        // the next lookup is for a different member.
        i = (i + 7) % d.names.size();
    }
}
BENCHMARK(BM_FindMemberByName100k)->Unit(benchmark::kMicrosecond);

// What every lookup pays the platform layer first: opening and closing the archive file.
void BM_OpenAndCloseTheArchiveFile(benchmark::State& state) {
    ManyData& d = GetManyData();
    if (!d.ok) return state.SkipWithError("no data");
    for (auto _ : state) {
        // Uses the same path as the lookups, so this time can be set against
        // BM_FindMemberByName100k to see what the search itself adds.
        HANDLE h = CreateFileA(d.index.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return state.SkipWithError("open failed");
        CloseHandle(h);
    }
}
BENCHMARK(BM_OpenAndCloseTheArchiveFile)->Unit(benchmark::kMicrosecond);

void BM_OpenMemberByName100k(benchmark::State& state) {
    ManyData& d = GetManyData();
    if (!d.ok) return state.SkipWithError("no data");
    std::size_t i = 0;
    for (auto _ : state) {
        HANDLE h = INVALID_HANDLE_VALUE;
        // Beyond finding the name, this yields an open handle, which the iteration has to close.
        // No description is asked for, hence the null pointer.
        if (VarcOpenContentByName(&h, d.index.c_str(), d.names[i].c_str(), nullptr, nullptr,
                                  false) != VARC_OK)
            return state.SkipWithError("not found");
        CloseHandle(h);
        i = (i + 7) % d.names.size();
    }
}
BENCHMARK(BM_OpenMemberByName100k)->Unit(benchmark::kMicrosecond);

// What the game pays per resource: a presence test of the loose file first (missing, in a loose
// folder of 1000 other files whose name differs in case), then the archive member.
void BM_LooseFirstThenMember100k(benchmark::State& state) {
    ManyData& d = GetManyData();
    if (!d.ok) return state.SkipWithError("no data");
    // Static, so the 1000 files are made once although the library may call this function several
    // times while it settles the iteration count.
    static const std::string looseFolder = [&] {
        std::string linux = d.folder.path() + "/Script";
        std::filesystem::create_directories(linux);
        for (int i = 0; i < 1000; ++i) {
            std::FILE* f = std::fopen((linux + "/Other" + std::to_string(i) + ".cd3").c_str(), "w");
            if (f != nullptr) std::fclose(f);
        }
        // Returned with a closing backslash, so that a member name such as script\scene0.cd3 can
        // be appended directly.
        return platform::ToProgramPath(d.folder.path()) + "\\";
    }();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string loose = looseFolder + d.names[i];
        // The missing file is the expected outcome. A hit would mean the folder holds a member's
        // name, and the figure would no longer be that of the miss.
        if (GetFileAttributesA(loose.c_str()) != INVALID_FILE_ATTRIBUTES)
            return state.SkipWithError("loose file found");
        HANDLE h = INVALID_HANDLE_VALUE;
        if (VarcOpenContentByName(&h, d.index.c_str(), d.names[i].c_str(), nullptr, nullptr,
                                  false) != VARC_OK)
            return state.SkipWithError("not found");
        CloseHandle(h);
        i = (i + 7) % d.names.size();
    }
}
BENCHMARK(BM_LooseFirstThenMember100k)->Unit(benchmark::kMicrosecond);

// 10 000 members of 4 KiB, in one archive and as plain files: what one resource costs.
struct SmallData {
    kqtest::ScopedTempFolder folder{"kq-bench"};
    std::vector<std::string> names;
    std::vector<std::string> plainPaths;  // Linux paths
    bool ok = false;

    SmallData() {
        std::vector<varc::ArchiveMember> members(10000);
        std::filesystem::create_directories(folder.path() + "/plain");
        for (std::size_t i = 0; i < members.size(); ++i) {
            members[i].name = "file" + std::to_string(i) + ".bin";
            // 4096 is also the size of the buffers in the two 4 KiB benchmarks; change them
            // together.
            members[i].data.assign(4096, static_cast<BYTE>(i));
            names.push_back(members[i].name);
            plainPaths.push_back(folder.path() + "/plain/" + members[i].name);
            std::FILE* f = std::fopen(plainPaths.back().c_str(), "wb");
            if (f == nullptr) return;
            std::fwrite(members[i].data.data(), 1, members[i].data.size(), f);
            std::fclose(f);
        }
        std::string error;
        ok = varc::WriteSingleArchive(folder.path() + "/Small.arc", members, &error) == VARC_OK;
        ::sleep(3);  // an installed archive: old enough for the index cache
    }
};

SmallData& GetSmallData() {
    static SmallData data;
    return data;
}

// The game's way: the archive-or-file open (a loose copy first, as the program looks for one),
// a read of the member's 4 KiB, the close.
void BM_OpenReadMember4k(benchmark::State& state) {
    SmallData& d = GetSmallData();
    if (!d.ok) return state.SkipWithError("no data");
    // Set here and not in SmallData, because the data folder is one shared setting and ReadData
    // points it at its own folder.
    SetDataFolder((platform::ToProgramPath(d.folder.path()) + "\\").c_str());
    BYTE buffer[4096];
    std::size_t i = 0;
    for (auto _ : state) {
        CArchiveReader r;
        if (FAILED(OpenArchiveMember(&r, "Small.arc", d.names[i].c_str(), nullptr)) ||
            FAILED(r.Read(buffer, sizeof buffer)))
            return state.SkipWithError("read failed");
        // Closed explicitly, so that open, read and close all lie inside the timed iteration, as
        // in the plain-file peer.
        r.Close();
        // 7919 shares no factor with 10000, so all members are visited before one repeats, in
        // large jumps: 0, 7919, 5838, 3757. The plain-file peer takes the same path through the
        // names.
        i = (i + 7919) % d.names.size();
    }
}
BENCHMARK(BM_OpenReadMember4k)->Unit(benchmark::kMicrosecond);

// Its peer: the same 4 KiB as plain files through POSIX open, read and close.
void BM_OpenReadPlainFile4k(benchmark::State& state) {
    SmallData& d = GetSmallData();
    if (!d.ok) return state.SkipWithError("no data");
    BYTE buffer[4096];
    std::size_t i = 0;
    for (auto _ : state) {
        int fd = ::open(d.plainPaths[i].c_str(), O_RDONLY | O_CLOEXEC);
        // A count below 4096 is treated as a failure too, so a truncated file cannot pass as a
        // fast read.
        if (fd < 0 || ::read(fd, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer))
            return state.SkipWithError("read failed");
        ::close(fd);
        i = (i + 7919) % d.names.size();
    }
}
BENCHMARK(BM_OpenReadPlainFile4k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Members opened over the kept archive file against members opened from the file each time: long
// random sequences of opens, reads, seeks and closes over many members, with the archive replaced
// on disk between them, give the same results and bytes both ways, and the bytes of the archive
// on disk at each open.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/file.h"
#include "data/file_utils.h"
#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "support/test_folder.h"

namespace {

struct SequenceRng {
    std::uint64_t s;
    std::uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

// Version `version` of the archive: 60 members of 0 to 9000 bytes, contents by version.
std::vector<varc::ArchiveMember> VersionMembers(unsigned version) {
    std::vector<varc::ArchiveMember> members(60);
    SequenceRng rng{version * 7919u + 1};
    for (std::size_t i = 0; i < members.size(); ++i) {
        members[i].name = "part" + std::to_string(i) + ".bin";
        members[i].data.resize(rng.Below(9001) + (version % 2) * 3);
        for (BYTE& b : members[i].data) b = static_cast<BYTE>(rng.Next() >> 7);
    }
    return members;
}

// Writes the archive beside its place and renames it over the old one, as an installer would.
void InstallVersion(const TestFolder& dir, unsigned version) {
    std::string error;
    ASSERT_EQ(varc::WriteSingleArchive(dir / "new.arc", VersionMembers(version), &error), VARC_OK)
        << error;
    std::filesystem::rename(dir / "new.arc", dir / "r.arc");
}

// One run of the sequence `seed`: every result and every byte read, in order.
std::vector<std::int64_t> RunSequence(const TestFolder& dir, std::uint64_t seed) {
    std::vector<std::int64_t> log;
    InstallVersion(dir, 0);
    unsigned version = 0;
    std::vector<varc::ArchiveMember> members = VersionMembers(version);
    const std::string folder = dir.Program() + "\\";
    struct Open {
        std::unique_ptr<CArchiveReader> reader;
        std::vector<BYTE> expected;  // the member's bytes when it was opened
    };
    std::vector<Open> open;
    SequenceRng rng{seed};
    for (int step = 0; step < 4000; ++step) {
        const std::uint32_t what = rng.Below(100);
        if (what < 2) {
            // The archive is replaced; readers open keep the file they opened.
            InstallVersion(dir, ++version);
            members = VersionMembers(version);
            log.push_back(-1);
        } else if (what < 30 || open.empty()) {
            if (open.size() >= 12) open.erase(open.begin() + rng.Below(12));
            const DWORD k = rng.Below(64);  // a few numbers past the last member
            auto reader = std::make_unique<CArchiveReader>();
            HRESULT hr;
            if (rng.Below(2) == 0) {
                std::string name = k < 60 ? members[k].name : "none" + std::to_string(k);
                if (rng.Below(2) == 0) name[0] = 'P';
                hr = OpenMemberFromArchive(reader.get(), folder.c_str(), "r.arc", name.c_str());
            } else {
                hr = OpenMemberFromArchiveByIndex(reader.get(), folder.c_str(), "r.arc", k);
            }
            log.push_back(hr);
            EXPECT_EQ(SUCCEEDED(hr), k < 60) << step;
            if (SUCCEEDED(hr)) open.push_back({std::move(reader), members[k].data});
        } else if (what < 45) {
            open.erase(open.begin() + rng.Below(static_cast<std::uint32_t>(open.size())));
            log.push_back(-2);
        } else if (what < 65) {
            Open& o = open[rng.Below(static_cast<std::uint32_t>(open.size()))];
            const DWORD origin = rng.Below(3);
            const auto size = static_cast<LONGLONG>(o.expected.size());
            // Up to 10 bytes past either end of the member (from the current position: about
            // its middle).
            const LONGLONG back = origin == FILE_BEGIN ? 10
                                  : origin == FILE_END ? size + 10
                                                       : size / 2 + 10;
            const LONGLONG offset =
                static_cast<LONGLONG>(rng.Below(static_cast<std::uint32_t>(size + 21))) - back;
            log.push_back(o.reader->Seek(&offset, origin));
        } else {
            Open& o = open[rng.Below(static_cast<std::uint32_t>(open.size()))];
            ULONGLONG at = 0;
            HRESULT hr = o.reader->GetPosition(&at);
            log.push_back(hr);
            log.push_back(static_cast<std::int64_t>(at));
            const DWORD n = rng.Below(2000);
            std::vector<BYTE> got(n + 1);  // never empty: a null buffer is refused
            hr = o.reader->Read(got.data(), n);
            log.push_back(hr);
            const bool fits = at + n <= o.expected.size();
            EXPECT_EQ(SUCCEEDED(hr), fits) << step;
            if (SUCCEEDED(hr) && fits) {
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + n,
                                       o.expected.begin() + static_cast<std::ptrdiff_t>(at)))
                    << step;
                log.insert(log.end(), got.begin(), got.begin() + n);
            }
        }
    }
    return log;
}

class ArchiveKeptFile : public ::testing::Test {
protected:
    void SetUp() override {
        varc::SetIndexCacheMinAge(0);
        varc::SetKeptArchives(true);
    }
    void TearDown() override {
        varc::SetKeptArchives(true);
        varc::ClearIndexCache();
        varc::SetIndexCacheMinAge(2000);
    }
};

TEST_F(ArchiveKeptFile, RandomSequencesMatchTheOpenFromTheFile) {
    const std::size_t handles = platform::OpenHandleCount();
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        TestFolder kept, plain;
        varc::SetKeptArchives(true);
        const std::vector<std::int64_t> fast = RunSequence(kept, seed);
        varc::SetKeptArchives(false);
        const std::vector<std::int64_t> slow = RunSequence(plain, seed);
        ASSERT_EQ(fast.size(), slow.size()) << seed;
        EXPECT_TRUE(fast == slow) << seed;
    }
    varc::ClearIndexCache();
    EXPECT_EQ(platform::OpenHandleCount(), handles);
}

// A member handle over the kept file counts as an open of the archive; the cache's own hold on it
// stops no one from replacing or deleting it.
TEST_F(ArchiveKeptFile, TheKeptFileStopsNoOneButAMemberHandleDoes) {
    TestFolder dir;
    InstallVersion(dir, 0);
    const std::string folder = dir.Program() + "\\";
    for (int i = 0; i < 2; ++i) {  // the second open is the one over the kept file
        CArchiveReader r;
        ASSERT_EQ(OpenMemberFromArchive(&r, folder.c_str(), "r.arc", "part3.bin"), S_OK);
        if (i == 1) {
            HANDLE w = CreateFileA(dir.Program("r.arc").c_str(), GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_EQ(w, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
    }
    EXPECT_TRUE(DeleteFileA(dir.Program("r.arc").c_str()));
    CArchiveReader r;
    EXPECT_TRUE(FAILED(OpenMemberFromArchive(&r, folder.c_str(), "r.arc", "part3.bin")));
}

}  // namespace

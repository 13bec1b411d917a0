// The record loader base over plain files and archive members, and the data cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_cache.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/ls_binary_loader.h"
#include "data/record_buffer.h"
#include "data/varc_writer.h"
#include "platform/kernel/file_api.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

namespace {

// Records of 12 bytes: three u32.
class TripleLoader : public ILsBinaryLoader {
public:
    // Keeps the magic the loader passes in and answers with acceptMagic, so a test can play the
    // refusing subclass without a second loader type.
    BOOL CheckMagic(DWORD magic) override {
        seenMagic = magic;
        return acceptMagic;
    }
    // Counts its calls, which lets a test prove that a refused magic ends the load before the
    // version is looked at.
    BOOL CheckVersion(DWORD version) override {
        seenVersion = version;
        ++versionChecks;
        return acceptVersion;
    }
    DWORD GetRecordSize() override { return 12; }
    void SetAvailableBytes(DWORD bytes) override { available = bytes; }
    // Reads from wherever the loader left the file position, so the values show which record it
    // moved to. ReadFile can succeed with fewer bytes at the end of a file, hence the test of the
    // count as well.
    HRESULT ReadRecord(HANDLE file) override {
        BYTE b[12];
        DWORD read = 0;
        if (!ReadFile(file, b, 12, &read, nullptr) || read != 12) return E_FAIL;
        for (int i = 0; i < 3; ++i) values[i] = ReadLE32(b + 4 * i);
        return S_OK;
    }
    BOOL acceptMagic = TRUE, acceptVersion = TRUE;
    DWORD seenMagic = 0, seenVersion = 0, versionChecks = 0, available = 0;
    DWORD values[3] = {};
};

// A plain loader that keeps the defaults.
class DefaultLoader : public ILsBinaryLoader {
public:
    DWORD GetRecordSize() override { return 4; }
    HRESULT ReadRecord(HANDLE) override { return S_OK; }
};

// Builds a header of four u32 (16 bytes) followed by records holding i, i * 10 and i * 100.
// SampleFile(3) is 16 + 36 = 52 bytes, and record 2 starts at offset 40 with 2, 20, 200.
std::vector<BYTE> SampleFile(DWORD records) {
    varc::RecordBuffer b;
    b.Put32(0x4C534246);  // any magic
    b.Put32(3);
    b.Put32(0xDEADBEEF);
    b.Put32(0xDEADBEEF);
    for (DWORD i = 0; i < records; ++i) {
        b.Put32(i);
        b.Put32(i * 10);
        b.Put32(i * 100);
    }
    return b.bytes();
}

class LoaderTest : public ::testing::Test {
protected:
    // Each call replaces the same records.bin, so an earlier path then leads to the new content.
    // The file is written by its host path, while the returned path is the form CRWFile opens.
    std::string Write(const std::vector<BYTE>& bytes) {
        TestFolder::WriteFile(folder / "records.bin", bytes);
        return folder.Program("records.bin");
    }
    TestFolder folder;
};

TEST_F(LoaderTest, LoadsARecordByIndexAndClosesTheFile) {
    std::string path = Write(SampleFile(3));
    for (LONG index : {0, 2}) {
        // A fresh file each round, because a successful LoadRecord closes the one it was given.
        CRWFile file;
        ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        TripleLoader loader;
        ASSERT_EQ(loader.LoadRecord(&file, index), S_OK);
        EXPECT_EQ(loader.values[1], static_cast<DWORD>(index) * 10);
        EXPECT_EQ(loader.values[2], static_cast<DWORD>(index) * 100);
        EXPECT_EQ(loader.seenMagic, 0x4C534246u);
        EXPECT_EQ(loader.seenVersion, 3u);
        // Three records of 12 bytes: the 16 header bytes are not counted.
        EXPECT_EQ(loader.available, 36u);
        EXPECT_EQ(file.GetHandle(), INVALID_HANDLE_VALUE);
    }
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
    DefaultLoader any;  // the default checks take any header
    // With 4-byte records the 36 bytes after the header hold nine, so 8 is the last valid index.
    EXPECT_EQ(any.LoadRecord(&file, 8), S_OK);
}

TEST_F(LoaderTest, AnIndexOutsideTheFileLeavesItOpen) {
    std::string path = Write(SampleFile(3));
    // 3 is the first index past the end (36 / 12). 0x7FFFFFFF * 12 does not fit in 32 bits and
    // would wrap to -12, so a range check made on the wrapped product could let it through.
    for (LONG index : {3, 100, -1, 0x7FFFFFFF}) {
        CRWFile file;
        ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        TripleLoader loader;
        EXPECT_EQ(loader.LoadRecord(&file, index), E_INVALIDARG) << index;
        EXPECT_NE(file.GetHandle(), INVALID_HANDLE_VALUE);
    }
}

TEST_F(LoaderTest, RefusedOrShortHeadersAreDamaged) {
    ReportRecorder reports;
    std::string path = Write(SampleFile(1));
    {
        CRWFile file;
        ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        TripleLoader loader;
        loader.acceptMagic = FALSE;
        EXPECT_EQ(loader.LoadRecord(&file, 0), E_BAD_RECORD);
        EXPECT_EQ(loader.versionChecks, 0u);  // the version is not read
        EXPECT_NE(file.GetHandle(), INVALID_HANDLE_VALUE);
    }
    {
        CRWFile file;
        ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        TripleLoader loader;
        loader.acceptVersion = FALSE;
        EXPECT_EQ(loader.LoadRecord(&file, 0), E_BAD_RECORD);
    }
    // Lengths below the 16-byte header: nothing, a cut in the version, and a cut after magic and
    // version. DefaultLoader takes any header, so only the missing bytes can cause the refusal.
    for (std::size_t size : {0, 6, 12}) {
        std::vector<BYTE> bytes = SampleFile(0);
        bytes.resize(size);
        std::string shortPath = Write(bytes);
        CRWFile file;
        ASSERT_EQ(file.Open(shortPath.c_str(), true, false, false), S_OK);
        DefaultLoader loader;
        EXPECT_EQ(loader.LoadRecord(&file, 0), E_BAD_RECORD) << size;
    }
    // The recorder lives through all the cases above, so this asks for at least one error report
    // among them, not one from each.
    EXPECT_TRUE(reports.Contains("error"));
}

TEST_F(LoaderTest, ReadsInsideAnArchiveMemberWindow) {
    // Two members back to back: the second member's records are not the first's.
    std::vector<varc::ArchiveMember> members(2);
    members[0].name = "first.bin";
    members[0].data = SampleFile(2);
    members[1].name = "second.bin";
    members[1].data = SampleFile(5);
    ASSERT_EQ(varc::WriteSingleArchive(folder / "rec.arc", members, nullptr), 0u);
    // Lets OpenArchiveMember find rec.arc by its bare name. The setting is not tied to the
    // fixture, so it is put back at the end of the test.
    SetDataFolder((folder.Program() + "\\").c_str());
    {
        CArchiveReader member;
        ASSERT_EQ(OpenArchiveMember(&member, "rec.arc", "first.bin", nullptr), S_OK);
        TripleLoader loader;
        EXPECT_EQ(loader.LoadRecord(&member, 1), S_OK);
        EXPECT_EQ(loader.values[2], 100u);
        // Two records of 12 bytes: the count stops at the end of the member, although second.bin
        // follows in the archive.
        EXPECT_EQ(loader.available, 24u);
    }
    {
        CArchiveReader member;
        ASSERT_EQ(OpenArchiveMember(&member, "rec.arc", "first.bin", nullptr), S_OK);
        TripleLoader loader;
        EXPECT_EQ(loader.LoadRecord(&member, 2),
                  E_INVALIDARG);  // the archive goes on, not the member
    }
    SetDataFolder("");
}

// Counts its own destruction through the caller's int, which must therefore outlive the cache that
// owns the object.
class Tracked : public CDataCache::CObject {
public:
    explicit Tracked(int* deaths) : deaths_(deaths) {}
    ~Tracked() override { ++*deaths_; }

private:
    int* deaths_;
};

TEST(DataCacheTest, ClearDeletesOwnedObjectsAndSkipsNullOnes) {
    int deaths = 0;
    {
        CDataCache cache;
        cache.Clear();  // empty: nothing happens
        cache.GetList().Reserve(4);
        // The keys go in as 7, 3, 5, so finding 3 first below shows sorting, not insertion order.
        cache.GetList().Insert(7, CDataCache::SData{new Tracked(&deaths)});
        cache.GetList().Insert(3, CDataCache::SData{nullptr});
        cache.GetList().Insert(5, CDataCache::SData{new Tracked(&deaths)});
        EXPECT_EQ(cache.GetList().Count(), 3u);
        EXPECT_EQ(cache.GetList().First()->GetKey(), 3u);  // kept in key order
        cache.Clear();
        // Three entries but two deaths: the entry with key 3 holds a null pointer.
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(cache.GetList().Count(), 0u);
        // The list takes entries again after Clear, and this one is left for the cache's
        // destructor to delete.
        cache.GetList().Insert(1, CDataCache::SData{new Tracked(&deaths)});
    }
    EXPECT_EQ(deaths, 3);  // the destructor clears
}

}  // namespace

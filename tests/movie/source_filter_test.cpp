// The pack member reader: where its view starts, what it serves, how the lookup feeds it, and
// what a refused member leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "movie/movie_source_filter.h"
#include "movie_writer.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

// Checks the reader that maps one member of a pack file and serves it as a stream starting at
// position 0. Tests write a patterned file, load a byte range of it and compare what SyncRead
// returns with the same range of bytes_. They also cover refused ranges, a second load, and the
// index lookup that creates a reader and hands it to a graph. Handle ownership matters throughout:
// a successful Load takes the file over, while a Load on a reader already in use leaves it to the
// caller.
class SourceFilterTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = kqtest::NewTempFolder("kq_movie_source"); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A file whose byte i is a function of i, so any served byte tells where it came from.
    std::string WritePattern(const char* name, std::size_t size) {
        bytes_.resize(size);
        // The i >> 8 term shifts each 256-byte run by one, so neighbouring runs differ: byte 0 is
        // 0 and byte 256 is 1793 mod 256, which is 1. Without it the pattern would repeat every
        // 256 bytes.
        for (std::size_t i = 0; i < size; ++i) bytes_[i] = static_cast<BYTE>(i * 7 + (i >> 8));
        const std::string path = (folder_ / name).string();
        // The temporary stream closes at the end of this statement, so the data is in the file
        // before a test opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(size));
        return path;
    }
    static HANDLE OpenRead(const std::string& path) {
        return platform::OpenExistingLinuxFile(path, GENERIC_READ, FILE_SHARE_READ);
    }

    // The reader holds bytes 70000..74999 of the pattern and serves them as its whole stream.
    void ExpectServesBytes70000To74999(CMovieAcReader* reader) {
        LONGLONG total = 0, available = 0;
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(reader->Length(&total, &available), S_OK);
        EXPECT_EQ(total, 5000);
        std::vector<BYTE> got(5000);
        // Positions are relative to the member, so 0 here means byte 70000 of the file.
        ASSERT_EQ(reader->SyncRead(0, 5000, got.data()), S_OK);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes_.begin() + 70000));
    }

    std::filesystem::path folder_;
    // Contents of the file written last; each WritePattern call refills it.
    std::vector<BYTE> bytes_;
};

// Gives up the reader's initial reference on scope exit, including the early return of a failed
// ASSERT. Don't copy it: each copy would release the reader again.
struct ReaderRef {
    CMovieAcReader* reader;
    ~ReaderRef() { reader->Release(); }
};

TEST_F(SourceFilterTest, MemberIsMappedFromTheGranularityBelowAndServedFromItsOffset) {
    const std::string path = WritePattern("pack.bin", 80000);
    // The distance checked below depends on this value.
    EXPECT_EQ(MovieMapGranularity(), 65536u);
    HRESULT hr = E_FAIL;
    ReaderRef ref{new CMovieAcReader(nullptr, &hr)};
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(ref.reader->Load(OpenRead(path), 70000, 5000), S_OK);
    // A view can start only on a multiple of the granularity, so it begins at 65536 and the member
    // lies 70000 - 65536 = 4464 bytes in.
    EXPECT_EQ(ref.reader->MappedData() - ref.reader->Mapping().ViewBase(), 4464);
    ExpectServesBytes70000To74999(ref.reader);
    EXPECT_EQ(*ref.reader->OfferedType().Type(), MEDIATYPE_Stream);
    EXPECT_EQ(*ref.reader->OfferedType().Subtype(), GUID_NULL);
}

TEST_F(SourceFilterTest, SecondLoadIsRefusedAndTheFirstFileStaysInUse) {
    const std::string first = WritePattern("first.bin", 3000);
    // Copied because the next WritePattern call overwrites bytes_.
    const std::vector<BYTE> firstBytes = bytes_;
    const std::string second = WritePattern("second.bin", 3000);
    HRESULT hr = E_FAIL;
    ReaderRef ref{new CMovieAcReader(nullptr, &hr)};
    ASSERT_EQ(ref.reader->Load(OpenRead(first), 100, 200), S_OK);
    HANDLE other = OpenRead(second);
    EXPECT_EQ(ref.reader->Load(other, 0, 0), E_FAIL);
    CloseHandle(other);  // not taken over
    BYTE got[200] = {};
    ASSERT_EQ(ref.reader->SyncRead(0, 200, got), S_OK);
    // Both files hold the same pattern, so the offset tells them apart: the first load starts with
    // 700 mod 256 = 188, while the second file from offset 0 would start with 0.
    EXPECT_TRUE(std::equal(got, got + 200, firstBytes.begin() + 100));
}

TEST_F(SourceFilterTest, SizeZeroServesTheWholeFileAndMembersMustLieInside) {
    const std::string path = WritePattern("pack.bin", 70001);
    struct Case {
        ULONGLONG offset;
        DWORD size;
        HRESULT result;
        LONGLONG length;
    } const cases[] = {
        {0, 0, S_OK, 70001},      // the whole file
        {0, 70001, S_OK, 70001},  // up to the last byte
        {70000, 1, S_OK, 1},      // the last byte, from the second view
        {70000, 2, E_FAIL, 0},    // one byte past the end
        {70002, 1, E_FAIL, 0},    // starts past the end
        {1, 0, E_FAIL, 0},        // the whole file's length from offset 1 runs past it
        {0xFFFFFFFFull, 0xFFFFFFFF, E_FAIL, 0},
    };
    // A range fits when offset plus size is at most 70001. Size 0 stands for the file's full
    // length, so offset 1 with size 0 would end at 70002 and is refused.
    for (const Case& c : cases) {
        HRESULT hr = E_FAIL;
        ReaderRef ref{new CMovieAcReader(nullptr, &hr)};
        EXPECT_EQ(ref.reader->Load(OpenRead(path), c.offset, c.size), c.result)
            << c.offset << "+" << c.size;
        if (c.result != S_OK) {
            EXPECT_EQ(ref.reader->MappedData(), nullptr);
            continue;
        }
        LONGLONG total = 0, available = 0;
        ref.reader->Length(&total, &available);
        EXPECT_EQ(total, c.length);
        BYTE last = 0;
        ASSERT_EQ(ref.reader->SyncRead(c.length - 1, 1, &last), S_OK);
        // Each accepted range ends at the file's last byte, index 70000, so one expected value
        // serves them all.
        EXPECT_EQ(last, bytes_[70000]);
    }
}

// A graph that records what the source filter adds and renders.
class RecordingGraph final : public platform::RefCounted<IGraphBuilder> {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override {
        // Keeps the reader alive for the test after the lookup returns; the destructor drops this
        // reference.
        filter->AddRef();
        // Valid only because the lookup under test adds no other filter type.
        added = static_cast<CMovieAcReader*>(filter);
        return S_OK;
    }
    HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT Render(IPin* output) override {
        // Kept without a reference, as it is only compared with the reader's own pin.
        rendered = output;
        return S_OK;
    }
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    ~RecordingGraph() override {
        if (added != nullptr) added->Release();
    }

    CMovieAcReader* added = nullptr;
    IPin* rendered = nullptr;
};

TEST_F(SourceFilterTest, LookupFindsThePackMemberAndFailuresPassUnchanged) {
    const std::vector<std::uint8_t> filler(1234, 0x5A), member = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::string error;
    ASSERT_TRUE(kqtools::WriteMoviePack((folder_ / "bi0001.bin").string(),
                                        {{2, filler}, {3, member}}, &error))
        << error;
    // With 256 members per pack, 259 is 1 * 256 + 3: pack bi0001.bin, member 3. Entry 258 leads to
    // the filler, so picking the wrong entry would serve 0x5A bytes.
    ASSERT_TRUE(kqtools::WriteMovieIndex((folder_ / "bi.rf").string(),
                                         {{259, "op07"}, {258, "ed03"}}, &error))
        << error;
    // source keeps a pointer into this string, so it must outlive the lookups.
    const std::string dir = platform::ToProgramPath(folder_.string()) + "\\";
    MovieSource source{dir.c_str(), reinterpret_cast<DWORD_PTR>("bi.rf"), "bi%04d.bin", 256,
                       "op07"};
    RecordingGraph* graph = new RecordingGraph;
    ASSERT_EQ(AddFilter_MovieAcReader(graph, &source), S_OK);
    ASSERT_NE(graph->added, nullptr);
    EXPECT_EQ(graph->rendered, graph->added->GetPin(0));
    BYTE got[9] = {};
    ASSERT_EQ(graph->added->SyncRead(0, 9, got), S_OK);
    EXPECT_TRUE(std::equal(member.begin(), member.end(), got));
    graph->Release();

    // The index has no such name, so the lookup fails before a filter reaches the graph.
    source.stream = "op08";
    RecordingGraph* empty = new RecordingGraph;
    EXPECT_EQ(AddFilter_MovieAcReader(empty, &source), E_NOT_FOUND);
    EXPECT_EQ(empty->added, nullptr);
    empty->Release();
}

// A member refused for running past the end of its pack closes the pack: the same reader then
// takes another and serves its member.
TEST_F(SourceFilterTest, ARefusedMemberLeavesTheReaderFreeForAnotherPack) {
    const std::string path = WritePattern("pack.bin", 80000);
    HRESULT hr = E_FAIL;
    ReaderRef ref{new CMovieAcReader(nullptr, &hr)};
    ASSERT_EQ(hr, S_OK);
    // 79000 + 2000 is 81000, beyond the 80000 bytes of the file.
    EXPECT_EQ(ref.reader->Load(OpenRead(path), 79000, 2000), E_FAIL) << "past the end";
    EXPECT_EQ(ref.reader->MappedData(), nullptr);
    // Works on the same reader because only a successful Load makes it refuse the next one.
    ASSERT_EQ(ref.reader->Load(OpenRead(path), 70000, 5000), S_OK);
    EXPECT_EQ(ref.reader->MappedData() - ref.reader->Mapping().ViewBase(), 4464);
    ExpectServesBytes70000To74999(ref.reader);
}

}  // namespace

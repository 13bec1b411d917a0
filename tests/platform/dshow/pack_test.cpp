// The tool's movie packs and index as the game's record reader finds them: the member's
// {size, offset} record, and its bytes played through an async reader.
#include "movie_fixture.h"

#include "core/indexed_record.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"

namespace dshow_test {
namespace {

std::uint32_t U32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

TEST_F(GraphTest, PackMemberFoundThroughTheIndexPlaysItsFrames) {
    const std::filesystem::path folder = TestMovies().folder / "packs";
    std::filesystem::create_directories(folder);
    const std::vector<std::uint8_t> filler(1234, 0x5A);
    std::string error;
    ASSERT_TRUE(kqtools::WriteMoviePack((folder / "bi0000.bin").string(),
                                        {{3, filler}, {7, TestMovies().member}}, &error))
        << error;
    // Written out of order: the index sorts its names.
    ASSERT_TRUE(kqtools::WriteMovieIndex((folder / "bi.rf").string(),
                                         {{7, "op07"}, {3, "ed03"}, {200, "zz"}}, &error))
        << error;

    const std::string dir = platform::ToProgramPath(folder.string()) + "\\";
    RecordIndexDesc desc{dir.c_str(), "bi.rf", "bi%04d.bin", 256, "movie\\op07.avi"};
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE record[8] = {};
    ASSERT_EQ(ReadIndexedRecord(&file, record, &desc), S_OK);
    const std::uint32_t size = U32(record);
    const std::uint32_t offset = U32(record + 4);
    EXPECT_EQ(size, TestMovies().member.size());
    EXPECT_EQ(offset, 256u * 8 + filler.size());
    std::vector<std::uint8_t> bytes(size);
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    DWORD read = 0;
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(file, bytes.data(), size, &read, nullptr));
    CloseHandle(file);
    ASSERT_EQ(read, size);

    HRESULT hr = E_FAIL;
    auto* reader = new MemoryReader(bytes, &hr);
    ASSERT_EQ(graph_->AddFilter(reader, nullptr), S_OK);
    ASSERT_EQ(graph_->Render(reader->GetPin(0)), S_OK);
    reader->Release();
    ASSERT_EQ(control_->Run(), S_OK);
    AdvanceTo(1000);
    const std::vector<Delivered> got = TakeFrames(30);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.back().number, 29);

    // A name the index lacks is not found.
    desc.itemPath = "op08";
    EXPECT_EQ(ReadIndexedRecord(&file, record, &desc), E_NOT_FOUND);
}

}  // namespace
}  // namespace dshow_test

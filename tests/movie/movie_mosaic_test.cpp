// The movie mosaic task: its link to a movie texture, saved and restored, and the thumbnail pass
// as the only one that asks the movie texture for its mosaic areas.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/task_utility.h"
#include "movie/movie_mosaic.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "support/temp_path.h"
#include "task_frame.h"

namespace {

// Counts the mosaic requests that reach SourceProc. SetUp puts it back to 0, so a test reads its
// own requests alone.
int g_asked = 0;
// The area SourceProc answers with, not owned here. The test that points it at a local object sets
// it back to null at its end, because this pointer outlives that object.
CEsMosaicArea* g_answer = nullptr;

// A movie texture as the mosaic task sees it: it answers message 16 with its area.
TaskMsgResult SourceProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    if (message == kTaskMsgThumbnailMosaic) {
        ++g_asked;
        return reinterpret_cast<TaskMsgResult>(g_answer);
    }
    // Every other message gets the default handling, so the movie task otherwise behaves as an
    // ordinary one.
    return DefaultTaskMessageProc(task, message, param);
}

// Drives the mosaic task against two idle tasks in the place of movie textures. The position in
// movies_ matters: a link is saved as index plus one. Saves and loads go through a real file at
// path_, so the tests see the bytes on disk.
class MovieMosaicTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_TRUE(controller_.Init(&ui_, &graphics_));
        SetTaskController(&controller_);
        controller_.GetRoot()->SetStep(IdleStep, nullptr);
        for (CTaskInfo*& movie : movies_) {
            movie = CreateTask(SOURCE_POS, nullptr, "movie");
            movie->SetStep(IdleStep, nullptr);
            movie->SetReleaseProc(IdleRelease);
            movie->SetMessageProc(SourceProc);
            LinkTask(nullptr, movie, 1);
        }
        path_ = kqtest::NewTempFile("kq_movie_mosaic");
        g_asked = 0;
    }
    void TearDown() override {
        // The tasks go while the controller is still the registered one. The global pointer is
        // cleared after that, since controller_ dies with the fixture.
        controller_.ReleaseAll();
        SetTaskController(nullptr);
        SetMainThreadId(0);
        // The global-work table outlives the fixture, so a record that a load left behind would be
        // found by the next test.
        delete GlobalWorkTable::Erase(CGW_MovieMosaic::kKind);
        std::filesystem::remove(path_);
    }
    // Saves through the program's own function and returns the raw file. CREATE_ALWAYS empties the
    // file first, so a second save in one test holds nothing of the first.
    std::vector<BYTE> Save(CTaskInfo* mosaic) {
        HANDLE file = CreateFileA(platform::ToProgramPath(path_).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(SaveMovieMosaic(mosaic, movies_, 2, file), S_OK);
        CloseHandle(file);
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    HRESULT Load(const std::vector<BYTE>& bytes) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // CreateFileA opens the same file for reading.
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        HANDLE file = CreateFileA(platform::ToProgramPath(path_).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const HRESULT hr = LoadMovieMosaic(2, file);
        CloseHandle(file);
        return hr;
    }
    // Builds the expected six bytes: the value with its low byte first, then the CRC of those four
    // bytes with its high byte first. Block(2) is 02 00 00 00 and two CRC bytes.
    static std::vector<BYTE> Block(DWORD value) {
        std::vector<BYTE> b{static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                            static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
        const WORD crc = CalcCRC16(b.data(), 4, nullptr);
        b.push_back(static_cast<BYTE>(crc >> 8));
        b.push_back(static_cast<BYTE>(crc));
        return b;
    }

    movietest::UiStub ui_;
    movietest::NoDevice graphics_;
    CTaskController controller_;
    CTaskInfo* movies_[2] = {};
    CTaskInfo* mosaicSlot_[1] = {};
    std::string path_;
};

TEST_F(MovieMosaicTest, SourceIsSetOnceAndClearedOnlyByItsMovie) {
    EXPECT_FALSE(MovieMosaicTask_SetSource(nullptr, movies_[0]));
    ASSERT_EQ(CreateMovieMosaicTask(mosaicSlot_), S_OK);
    CTaskInfo* mosaic = mosaicSlot_[0];
    EXPECT_TRUE(MovieMosaicTask_SetSource(mosaic, movies_[1]));
    EXPECT_FALSE(MovieMosaicTask_SetSource(mosaic, movies_[0]));  // the first source stays
    // movies_[1] is saved as 1 + 1 = 2. A block of 1 here would mean that the refused second call
    // had replaced the link.
    EXPECT_EQ(Save(mosaic), Block(2));
    // Naming the wrong movie leaves the link alone; naming the linked one clears it, and a task
    // without a source is then saved as 0.
    EXPECT_FALSE(MovieMosaicTask_ClearSourceIf(mosaic, movies_[0]));
    EXPECT_TRUE(MovieMosaicTask_ClearSourceIf(mosaic, movies_[1]));
    EXPECT_EQ(Save(mosaic), Block(0));
}

TEST_F(MovieMosaicTest, SavedLinkComesBackAfterALoad) {
    EXPECT_EQ(Save(nullptr), Block(kNoMovieMosaicTask));  // a scene without a mosaic task
    ASSERT_EQ(CreateMovieMosaicTask(mosaicSlot_), S_OK);
    CTaskInfo* mosaic = mosaicSlot_[0];
    ASSERT_TRUE(MovieMosaicTask_SetSource(mosaic, movies_[1]));
    const std::vector<BYTE> saved = Save(mosaic);
    // The link is dropped after the save, so the one found below can come from nowhere but the
    // loaded block.
    MovieMosaicTask_ClearSource(mosaic);

    ASSERT_EQ(Load(saved), S_OK);
    RestoreMovieMosaic(mosaic, movies_, 2);
    // The restore uses the record up: it is gone from the table afterwards.
    EXPECT_EQ(GlobalWorkTable::Find(CGW_MovieMosaic::kKind), nullptr);
    // The link is checked from outside in two steps: a refused SetSource shows that some source is
    // set, and the clear that succeeds for movies_[1] shows which one.
    EXPECT_FALSE(MovieMosaicTask_SetSource(mosaic, movies_[0]));
    EXPECT_TRUE(MovieMosaicTask_ClearSourceIf(mosaic, movies_[1]));

    // Each case gives a file's bytes, the load's result and whether a record is in the table
    // afterwards. The last one holds two bytes where the four of the value are expected, so the
    // load runs into the end of the file.
    struct Case {
        std::vector<BYTE> bytes;
        HRESULT result;
        bool recorded;
    } const cases[] = {
        {Block(kNoMovieMosaicTask), S_OK, false},
        {Block(0), S_OK, false},
        {Block(3), S_OK, false},  // outside the two slots: ignored
        {Block(1), S_OK, true},
        {[] {
             auto b = Block(1);
             // Flips one bit in the low CRC byte; the value 1 itself stays valid. The record is in
             // the table even though this load fails, so its presence alone does not prove a good
             // load.
             b.back() ^= 0x10;
             return b;
         }(),
         E_BAD_RECORD, true},
        {std::vector<BYTE>{1, 0}, E_HANDLE_EOF, false},
    };
    for (const Case& c : cases) {
        // Clears what the case before left, so the check below speaks of this load alone.
        delete GlobalWorkTable::Erase(CGW_MovieMosaic::kKind);
        EXPECT_EQ(Load(c.bytes), c.result);
        EXPECT_EQ(GlobalWorkTable::Find(CGW_MovieMosaic::kKind) != nullptr, c.recorded);
    }
}

TEST_F(MovieMosaicTest, AWriteThatFailsFailsTheSave) {
    ASSERT_EQ(CreateMovieMosaicTask(mosaicSlot_), S_OK);
    ASSERT_TRUE(MovieMosaicTask_SetSource(mosaicSlot_[0], movies_[1]));
    // OPEN_EXISTING needs a file to be there, so one byte is put into it. The handle is then
    // opened for reading, and writes through it fail.
    std::ofstream(path_, std::ios::binary | std::ios::trunc).put('x');
    HANDLE file = CreateFileA(platform::ToProgramPath(path_).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // With a valid handle, the failure expected next comes from the write and not from the open.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FAILED(SaveMovieMosaic(mosaicSlot_[0], movies_, 2, file)));
    CloseHandle(file);
}

TEST_F(MovieMosaicTest, OnlyTheThumbnailPassAsksTheMovieForItsAreas) {
    ASSERT_EQ(CreateMovieMosaicTask(mosaicSlot_), S_OK);
    ASSERT_TRUE(MovieMosaicTask_SetSource(mosaicSlot_[0], movies_[0]));
    CEsMosaicArea area;
    ASSERT_EQ(area.Create(1, 1024, 1024), 0u);
    g_answer = &area;
    // Three ordinary steps with a linked movie and an area ready must leave the count at 0.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(g_asked, 0);
    // This variable lends its address as a non-null thumbnail surface; the test looks at the
    // request count and never at a picture.
    int target = 0;
    ASSERT_EQ(controller_.RequestThumbnail(reinterpret_cast<CSSurface*>(&target), nullptr), S_OK);
    ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(g_asked, 1);
    // The request holds for one step: another step without a new request leaves the count at 1.
    ASSERT_TRUE(controller_.Step());
    EXPECT_EQ(g_asked, 1);
    g_answer = nullptr;
}

}  // namespace

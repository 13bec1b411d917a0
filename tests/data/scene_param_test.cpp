// The scene parameters: caption and its stack, the two chunks and their checks.
#include "core/report.h"
#include "core/result_codes.h"
#include "data/local_scene_param.h"
#include "data/save_container.h"
#include "support/save_fixture.h"

namespace save_test {
namespace {

// Each test builds a scene, writes it to a file in a temporary folder and reads the bytes back, or
// goes the other way and loads prepared bytes into a scene. Save and Load share the one file
// s.bin, so a call replaces what the call before it left there. Damage is made in the byte vector
// between the two, with the checksum recomputed where the test wants a later check to be reached.
// SetUp resets the shared scene, while the loading tests fill separate ones.
class SceneParam : public ::testing::Test {
protected:
    void SetUp() override { scene_.Reset(); }
    std::vector<BYTE> Save(const CLocalSceneParam& scene) {
        HANDLE out = OpenWrite(folder_ / "s.bin");
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function that
        // returns a vector cannot do.
        EXPECT_EQ(scene.Save(out), 0);
        CloseHandle(out);
        return TestFolder::ReadFile(folder_ / "s.bin");
    }
    HRESULT Load(CLocalSceneParam* scene, const std::vector<BYTE>& bytes) {
        TestFolder::WriteFile(folder_ / "s.bin", bytes);
        HANDLE in = OpenRead(folder_ / "s.bin");
        HRESULT hr = scene->Load(in);
        CloseHandle(in);
        return hr;
    }
    TestFolder folder_;
    CLocalSceneParam scene_;
};

TEST_F(SceneParam, CaptionAndItsStack) {
    // Forty characters are offered and 36 come back: three full runs of ten digits and then
    // 012345.
    scene_.SetCaption("0123456789012345678901234567890123456789", 40);
    char caption[SCENE_CAPTION_SIZE];
    scene_.GetCaption(caption);
    EXPECT_EQ(std::string(caption), "012345678901234567890123456789012345");
    // The length alternates between 1 and 2, and a length of 2 takes in the literal's terminating
    // null. Both forms must read back as "x" after a pop.
    for (int i = 0; i < 10; ++i) {
        scene_.SetCaption("x", static_cast<DWORD>(i % 2) + 1);
        EXPECT_EQ(scene_.PushCaption(), 0);
    }
    // The stack holds ten captions. The eleventh push fails and leaves the depth at ten, and the
    // pop below then replaces "last" with the newest entry.
    EXPECT_EQ(scene_.PushCaption(), E_FAIL);
    EXPECT_EQ(scene_.GetCaptionStackDepth(), 10u);
    scene_.SetCaption("last", 4);
    EXPECT_EQ(scene_.PopCaption(), 0);
    scene_.GetCaption(caption);
    EXPECT_STREQ(caption, "x");
    scene_.ClearCaptionStack();
    EXPECT_EQ(scene_.PopCaption(), E_NO_MORE_ITEMS);
}

TEST_F(SceneParam, ChunksRoundTripAndAnEmptyListIsItsHead) {
    std::vector<BYTE> bytes = Save(scene_);
    ASSERT_EQ(bytes.size(), 744u + 14);
    EXPECT_EQ(std::string(bytes.begin() + 744, bytes.begin() + 748), "CLST");
    EXPECT_TRUE(CrcChecks(bytes, 0, 744));
    EXPECT_EQ(ReadLE32(bytes.data() + 324 + 4 * 4), 100u);         // text size
    EXPECT_EQ(ReadLE32(bytes.data() + 324 + 5 * 4), 0x00FFFFFFu);  // text colour

    scene_.SetCaption("cap", 3);
    scene_.PushCaption();
    scene_.SetScenarioName("chapter2");
    scene_.SetScenarioPos(0x1234);
    scene_.SetRestorePoint("restart");
    EXPECT_EQ(scene_.SetTextSize(9), E_INVALIDARG);
    EXPECT_EQ(scene_.SetTextSize(250), 0);
    EXPECT_EQ(scene_.SetCurrentWindow(1), E_INVALIDARG);
    scene_.SetSmallValue(0x1F);
    ChapterRecord chapter;
    std::snprintf(chapter.name, sizeof(chapter.name), "one");
    chapter.flag = 1;
    scene_.AddChapter(&chapter);
    // The second record has the same name as the first. The count of 2 after loading shows that
    // equal names are not merged.
    chapter.value = 7;
    scene_.AddChapter(&chapter);
    bytes = Save(scene_);
    EXPECT_EQ(bytes.size(), 744u + 14 + 2 * 263);
    CLocalSceneParam back;
    ASSERT_EQ(Load(&back, bytes), 0);
    EXPECT_STREQ(back.GetScenarioName(), "chapter2");
    EXPECT_EQ(back.GetScenarioPos(), 0x1234u);
    EXPECT_STREQ(back.GetRestorePoint(), "restart");
    EXPECT_EQ(back.GetTextSize(), 250u);
    EXPECT_EQ(back.GetCaptionStackDepth(), 1u);
    ASSERT_EQ(back.GetChapterCount(), 2u);
    ChapterRecord first;
    // Taking a chapter also removes it, so the next save is one record of 263 bytes shorter: 744 +
    // 14 + 263 = 1021.
    ASSERT_EQ(back.TakeChapter(&first), 0);
    EXPECT_STREQ(first.name, "one");
    EXPECT_EQ(first.flag, 1);
    EXPECT_EQ(Save(back).size(), 744u + 14 + 263);
}

TEST_F(SceneParam, DamagedChunks) {
    const std::vector<BYTE> good = Save(scene_);
    std::vector<std::string> lines;
    // The hook's lambda captures nothing, so it reaches the local vector through a static pointer.
    // The hook has to be removed before that vector goes out of scope.
    static std::vector<std::string>* sink = nullptr;
    sink = &lines;
    SetReportHook([](UINT, const char* line, UINT) {
        sink->push_back(line);
        return 0;
    });
    struct Case {
        const char* what;
        size_t at;
        BYTE value;
        bool fixSceneCrc;
        HRESULT expected;
    };
    const Case cases[] = {
        {"LSNP version 2", 4, 3, true, E_BAD_CHUNK},  // 1 ^ 3
        {"LSNP tag", 0, 'l', true, E_BAD_CHUNK},     {"LSNP data", 100, 'z', false, E_BAD_CHUNK},
        {"CLST tag", 744, 'c', false, E_BAD_RECORD}, {"CLST CRC", 757, 1, false, E_BAD_RECORD},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        bytes[c.at] ^= c.value;
        // The scene chunk's CRC is in its last two bytes, 742 and 743. Recomputing it leaves the
        // changed tag or version as the only reason for the refusal.
        if (c.fixSceneCrc) FixCrc(&bytes, 0, 742);
        CLocalSceneParam back;
        EXPECT_EQ(Load(&back, bytes), c.expected) << c.what;
    }
    SetReportHook(nullptr);
    bool logged = false;
    for (const std::string& line : lines)
        logged = logged || line.find("invalid format version : 2") != std::string::npos;
    EXPECT_TRUE(logged);
    // A stack depth past the stack is taken as full.
    std::vector<BYTE> deep = good;
    // With the CRC made valid again, the depth of 200 reaches the loader, which accepts the chunk
    // and limits the depth to 10.
    deep[738] = 200;
    FixCrc(&deep, 0, 742);
    CLocalSceneParam back;
    ASSERT_EQ(Load(&back, deep), 0);
    EXPECT_EQ(back.GetCaptionStackDepth(), 10u);
}

}  // namespace
}  // namespace save_test

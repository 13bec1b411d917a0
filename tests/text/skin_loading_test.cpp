// The skin loading job on the worker thread (the definition from the archive or a loose file,
// the image sets into square textures, its failures and a cancel) and the video texture lists
// a window pairs with a skin's images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../graphics/graphics_test_support.h"
#include "core/path_utils.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/worker_thread.h"
#include "data/varc_writer.h"
#include "formats/gaf4_writer.h"
#include "graphics/texture.h"
#include "image/gaf4_format.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "script_asm/script_assembler.h"
#include "support/test_folder.h"
#include "text/skin_image_list.h"
#include "text/text_setup.h"

namespace {

using kqtools::RgbaImage;

// A w by h image of four bytes per pixel, all 0x80. The tests look at sizes only, so the content
// is free. The cast makes the product a size_t before the factors are multiplied.
RgbaImage Flat(UINT w, UINT h) {
    return RgbaImage{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4, 0x80)};
}

// A set of images of those sizes, written under name.
std::vector<BYTE> ImageSet(const std::string& name,
                           const std::vector<std::pair<UINT, UINT>>& sizes) {
    kqtools::Gaf4File set;
    for (const auto& [w, h] : sizes) {
        kqtools::Gaf4Image image;
        // Each image is a single PNG chunk, and its place in the set is the index the tests later
        // ask for.
        image.chunks = {kqtools::PictChunk(kqtools::EncodePng(Flat(w, h), 6), kGaf4CodecPng)};
        set.images.push_back(image);
    }
    return kqtools::BuildGaf4(name, set);
}

// The smallest definition used here: one skin naming one image set. The closing newline lets two
// of them be joined into one definition.
std::string SkinText(const char* skin, const char* imageSet) {
    return std::string("Skin \"") + skin + "\" { ImageSet \"" + imageSet + "\"; }\n";
}

// Gives each test a running worker thread and a data folder of its own. The skins, the worker and
// the data folder are program-wide state, so SetUp and TearDown have to bring all of them back to
// a known condition.
class SkinLoading : public gfxtest::GraphicsTest {
protected:
    void SetUp() override {
        gfxtest::GraphicsTest::SetUp();
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        savedFolder_ = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(folder_.path()) + "\\").c_str());
        // StartWindowSkinLoading makes no job while skins are loaded, so leftovers of an earlier
        // test would keep this one from loading its own.
        ReleaseWindowSkins();
    }
    void TearDown() override {
        // The skins hold textures made on the graphics device, so they are released before the
        // base class tears down.
        ReleaseWindowSkins();
        g_ThreadWorker.Stop();
        SetMainThreadId(0);
        SetDataFolder(savedFolder_.c_str());
        gfxtest::GraphicsTest::TearDown();
    }
    // Writes wnd.arc into the data folder with the definition as skin.def, followed by the given
    // image sets under their own names.
    void WriteArchive(const std::string& def,
                      const std::vector<std::pair<std::string, std::vector<BYTE>>>& sets) {
        std::vector<varc::ArchiveMember> members(1);
        members[0].name = "skin.def";
        members[0].data.assign(def.begin(), def.end());
        for (const auto& [name, bytes] : sets) {
            varc::ArchiveMember m;
            m.name = name;
            m.data = bytes;
            members.push_back(m);
        }
        ASSERT_EQ(varc::WriteSingleArchive(folder_ / "wnd.arc", members, nullptr), 0u);
    }
    // The job's state (0 done, 2 cancelled, 13 failed) and its second result.
    static DWORD RunJob(DWORD* result2) {
        // The start call leaves the id alone when the skins are already loaded, so a test that
        // runs a second job after a successful one has to release the skins first.
        DWORD job = 0xFFFF;
        // 1000, 1001 and 999 lie outside the job states, so a start that failed, a refused poll
        // and a job still pending at the end can be told apart in a test's output.
        if (FAILED(StartWindowSkinLoading(&job))) return 1000;
        // 10000 polls with a sleep of 1 ms between them bound the wait to nominally ten seconds,
        // so a stuck job fails the test instead of hanging it.
        for (int i = 0; i < 10000; ++i) {
            DWORD state = 0;
            if (g_ThreadWorker.PollJob(job, &state, result2) != 0) return 1001;
            if (state != JOB_PENDING) return state;
            Sleep(1);
        }
        return 999;
    }

    TestFolder folder_;
    // The data folder in force before the test, put back by TearDown.
    std::string savedFolder_;
};

TEST_F(SkinLoading, ArchiveSkinsAndSquareImages) {
    WriteArchive(SkinText("Normal", "Set.4ag"),
                 {{"Set.4ag", ImageSet("Set.4ag", {{300, 100}, {600, 600}, {1024, 20}})}});
    DWORD result2 = 0;
    ASSERT_EQ(RunJob(&result2), JOB_DONE) << std::hex << result2;
    EXPECT_TRUE(g_WindowSkinsLoaded);
    EXPECT_EQ(FindWindowSkinIndex("Normal"), 0u);
    ASSERT_NE(FindWindowSkin("Normal"), nullptr);
    EXPECT_EQ(FindWindowSkin("normal"), nullptr);
    // Image sets are found whatever the case of the name, unlike the skins above, where "normal"
    // does not find "Normal".
    AdvWindow::CSkinImageList* list = GetWindowSkinImageList("SET.4AG");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 3u);
    // The textures are square, with the longer side of the image taken up to a power of two: 300
    // by 100 gives 512, 600 by 600 gives 1024, and 1024 by 20 stays at 1024.
    const UINT sides[3] = {512, 1024, 1024};
    for (UINT i = 0; i < 3; ++i) {
        CSTexture* image = nullptr;
        ASSERT_EQ(list->GetImage(i, &image), S_OK);
        EXPECT_EQ(image->GetSize(), sides[i]) << i;
    }
    CSTexture* none = nullptr;
    EXPECT_EQ(list->GetImage(3, &none), E_INVALIDARG);

    // S_OK alone does not tell a caller that there is a job to poll. The marker value shows that
    // the id is not written in that case.
    DWORD job = 0x1234;
    EXPECT_EQ(StartWindowSkinLoading(&job), S_OK);
    EXPECT_EQ(job, 0x1234u) << "a second start makes no job";
}

TEST_F(SkinLoading, LooseDefinitionWinsAndBinaryForm) {
    const std::vector<BYTE> set = ImageSet("Set.4ag", {{16, 16}});
    // The archive and the loose file name different skins, so the skin that is found tells which
    // definition was read. The image set exists only in the archive and is taken from there in
    // both halves of the test.
    WriteArchive(SkinText("Archived", "Set.4ag"), {{"Set.4ag", set}});
    TestFolder::WriteText(folder_ / "skin.def", SkinText("LooseText", "Set.4ag"));
    DWORD result2 = 0;
    ASSERT_EQ(RunJob(&result2), JOB_DONE) << std::hex << result2;
    EXPECT_NE(FindWindowSkin("LooseText"), nullptr);
    EXPECT_EQ(FindWindowSkin("Archived"), nullptr);

    // Without the release the next start would make no job. The loose text is removed as well, so
    // that skin.bin competes with the archive alone.
    ReleaseWindowSkins();
    std::filesystem::remove(folder_ / "skin.def");
    std::vector<BYTE> dtfa;
    ASSERT_TRUE(kqtools::DefTextToDtfa(SkinText("LooseBinary", "Set.4ag"), &dtfa, nullptr));
    TestFolder::WriteFile(folder_ / "skin.bin", dtfa);
    ASSERT_EQ(RunJob(&result2), JOB_DONE) << std::hex << result2;
    EXPECT_NE(FindWindowSkin("LooseBinary"), nullptr);
}

TEST_F(SkinLoading, FailuresFailTheJob) {
    struct Case {
        const char* what;
        std::string def;
        bool withSet;
        HRESULT expected;  // 0: any failure
    } cases[] = {
        {"no image set at all", "# none\n", true, E_BAD_RECORD},
        {"a missing image set", SkinText("A", "Set.4ag") + SkinText("B", "Gone.4ag"), true, 0},
        {"an image set outside the data folder", SkinText("A", "..\\Set.4ag"), true, E_INVALIDARG},
        {"a broken definition", "Skin \"A\" { Blend Add; }", true, 0},
    };
    for (const Case& c : cases) {
        // A case must start with no skins loaded, or the start would make no job and the flag
        // checked at the end would be stale.
        ReleaseWindowSkins();
        // Set.4ag is present in every case, so the failure comes from the definition or from the
        // other set it names. With skins A and B, the missing Gone.4ag fails the whole job
        // although A could be loaded.
        WriteArchive(c.def, {{"Set.4ag", ImageSet("Set.4ag", {{8, 8}})}});
        DWORD result2 = 0;
        EXPECT_EQ(RunJob(&result2), JOB_FAILED) << c.what;
        // For a failed job the second result carries the HRESULT of the failure.
        EXPECT_TRUE(FAILED(static_cast<HRESULT>(result2))) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(static_cast<HRESULT>(result2), c.expected) << c.what;
        }
        EXPECT_FALSE(g_WindowSkinsLoaded) << c.what;
    }
}

// The image list alone: a set of another content kind or without images is bad data, and a
// decode cancelled by the callback is logged once, as a cancel and not as an error.
TEST_F(SkinLoading, ImageListRefusesOtherSetsAndLogsACancelOnce) {
    // A nonzero answer from the callback asks for the cancel, so the load is stopped at the first
    // question.
    auto answerYes = [](void*) -> UINT { return 1; };
    struct Case {
        const char* what;
        std::string contentId;
        std::vector<std::pair<UINT, UINT>> sizes;
        CancelFunc cancel;
        HRESULT expected;
    } cases[] = {
        {"another content kind", "not-a-skin", {{8, 8}}, nullptr, E_BAD_RECORD},
        {"no images", "", {}, nullptr, E_BAD_RECORD},
        {"cancelled", "", {{8, 8}, {8, 8}}, answerYes, E_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kqtools::Gaf4File set;
        set.contentId = c.contentId;
        for (const auto& [w, h] : c.sizes) {
            kqtools::Gaf4Image image;
            image.chunks = {kqtools::PictChunk(kqtools::EncodePng(Flat(w, h), 6), kGaf4CodecPng)};
            set.images.push_back(image);
        }
        ASSERT_TRUE(kqtools::WriteGaf4(folder_ / "Set.4ag", set, nullptr));
        // The file is opened with no sharing, so the handle has to be closed before the next case
        // writes Set.4ag again. Load leaves the closing to its caller.
        HANDLE file = CreateFileA((platform::ToProgramPath(folder_.path()) + "\\Set.4ag").c_str(),
                                  GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        AdvWindow::CSkinImageList list;
        // The collector has to exist before Load runs in order to catch its lines.
        gfxtest::ReportCollector reports;
        EXPECT_EQ(list.Load(&g_Graphics, file, "Set.4ag", c.cancel, nullptr), c.expected);
        CloseHandle(file);
        // A failed load leaves no images in the list, whatever the reason.
        EXPECT_EQ(list.GetCount(), 0u);
        if (c.cancel != nullptr) {
            // The decoder notes its own cancel; the list adds one cancel and no error.
            int listed = 0;
            for (const std::string& line : reports.Lines()) {
                EXPECT_EQ(line.find(": error"), std::string::npos) << line;
                if (line.find("skin_image_list") != std::string::npos) {
                    ++listed;
                    EXPECT_NE(line.find(": cancel"), std::string::npos) << line;
                }
            }
            EXPECT_EQ(listed, 1);
        }
    }
}

// A job cancelled while queued leaves the skins unloaded, and the next start loads them.
TEST_F(SkinLoading, CancelledJobLeavesNothingLoaded) {
    WriteArchive(SkinText("Normal", "Set.4ag"), {{"Set.4ag", ImageSet("Set.4ag", {{8, 8}})}});
    // With the worker paused the job is sure to be still in the queue when it is cancelled. A
    // running worker could finish the load first.
    g_ThreadWorker.Pause();
    DWORD job = 0;
    ASSERT_EQ(StartWindowSkinLoading(&job), S_OK);
    ASSERT_NE(job, 0u);
    EXPECT_EQ(g_ThreadWorker.CancelJob(job), 0u);
    g_ThreadWorker.Resume();
    // Gives the resumed worker time to get to the job; the check below would prove little if it
    // ran before that.
    Sleep(20);
    EXPECT_FALSE(g_WindowSkinsLoaded);
    DWORD result2 = 0;
    // No release comes before this start: a cancelled job must not block the next one.
    EXPECT_EQ(RunJob(&result2), JOB_DONE) << std::hex << result2;
    EXPECT_TRUE(g_WindowSkinsLoaded);
}

TEST_F(SkinLoading, VideoTextureList) {
    WriteArchive(SkinText("Normal", "Five.4ag"),
                 {{"Five.4ag", ImageSet("Five.4ag", {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}})}});
    DWORD result2 = 0;
    ASSERT_EQ(RunJob(&result2), JOB_DONE) << std::hex << result2;
    AdvWindow::CSkinImageList* five = GetWindowSkinImageList("Five.4ag");
    ASSERT_NE(five, nullptr);

    AdvWindow::CSkinVTextureList list;
    CVTexture* texture = nullptr;
    // Before Create there are no slots, which is told apart from an index past the end.
    EXPECT_EQ(list.GetTexture(0, &texture), E_NOT_READY);
    const UINT sizes[4] = {8, 8, 8, 8};
    ASSERT_EQ(list.Create(&g_Graphics, 4, sizes), S_OK);
    // Five images do not fit four slots. The attach is refused as a whole, so not even the first
    // four slots get an image.
    EXPECT_EQ(list.Attach(five), E_INVALIDARG);
    for (UINT i = 0; i < 4; ++i) {
        ASSERT_EQ(list.GetTexture(i, &texture), S_OK);
        EXPECT_EQ(texture->GetPair(), nullptr) << "slot " << i << " stays detached";
    }
    EXPECT_EQ(list.GetTexture(4, &texture), E_NO_MORE_ITEMS);

    // Creating again on the same list replaces the four slots by six. Spare slots are allowed:
    // images 0 to 4 are paired and slot 5 stays without one.
    const UINT six[6] = {8, 8, 8, 8, 8, 8};
    ASSERT_EQ(list.Create(&g_Graphics, 6, six), S_OK);
    ASSERT_EQ(list.Attach(five), S_OK);
    EXPECT_EQ(list.Upload(false), S_OK);
    ASSERT_EQ(list.GetTexture(4, &texture), S_OK);
    EXPECT_NE(texture->GetPair(), nullptr);
    ASSERT_EQ(list.GetTexture(5, &texture), S_OK);
    EXPECT_EQ(texture->GetPair(), nullptr);
}

}  // namespace

// The scene's sprites as tasks on the effects tests' frame: sequences and sheets loaded from a
// "kq7734.bin" written here, names kept by the manager, clicks on hit items heard as voices, and
// the save section written, read and rebuilt into the same picture.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../effects/effects_fixture.h"
#include "../support/report_recorder.h"
#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/path_utils.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/varc_writer.h"
#include "formats/gaf4_writer.h"
#include "formats/sequence_writer.h"
#include "games/sprite_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "support/temp_path.h"
#include "ui/ui_control.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

struct Played {
    DWORD voice, argument;
    bool operator==(const Played&) const = default;
};

class RecordingChannel : public ISprite7734VoiceChannel {
public:
    void Play(DWORD voiceNumber, DWORD argument) override {
        plays.push_back({voiceNumber, argument});
    }
    bool IsIdle() override { return true; }
    void FadeOut(DWORD) override {}
    std::vector<Played> plays;
};

// A 64 x 64 sheet: three coloured quadrants, the bottom right one transparent.
Bytes CatSheet() {
    kqtools::RgbaImage image{64, 64, Bytes(64 * 64 * 4)};
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 64; ++x) {
            BYTE* p = &image.rgba[(y * 64 + x) * 4];
            p[0] = x < 32 ? 240 : 40;
            p[1] = y < 32 ? 200 : 60;
            p[2] = (x < 32) == (y < 32) ? 30 : 220;
            p[3] = x >= 32 && y >= 32 ? 0 : 255;
        }
    return kqtools::EncodePng(image);
}

Bytes CatSequence() {
    kqtools::SequenceDesc d;
    d.images = {"cat_a"};
    d.groups = {{{1, 64, 64, 0, 0, -32, -32}}, {{1, 32, 32, 0, 0, -16, -16}}};
    d.timeline = {{100, 1}, {100, 2}};
    d.loopEntry = 1;
    Bytes file;
    std::string error;
    EXPECT_TRUE(kqtools::BuildSequenceFile(kqtools::SequenceRecords(d), &file, &error)) << error;
    return file;
}

void PutU16(Bytes* b, WORD v) {
    b->push_back(static_cast<BYTE>(v));
    b->push_back(static_cast<BYTE>(v >> 8));
}
void PutU32(Bytes* b, DWORD v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<BYTE>(v >> (8 * i)));
}
void PutCrc(Bytes* b, size_t from) {
    WORD crc = 0;
    CalcCRC16(b->data() + from, static_cast<DWORD>(b->size() - from), &crc);
    b->push_back(static_cast<BYTE>(crc >> 8));
    b->push_back(static_cast<BYTE>(crc));
}
// A section of saved sprites named by `names`, each record with its CRC; the count's CRC last.
Bytes Section(const std::vector<std::string>& names) {
    Bytes count;
    PutU16(&count, static_cast<WORD>(names.size()));
    Bytes b = count;
    for (const std::string& name : names) {
        const size_t from = b.size();
        PutU32(&b, 5000);
        b.push_back(static_cast<BYTE>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(3);
        b.insert(b.end(), {'c', 'a', 't'});
        for (int i = 0; i < 7; ++i) PutU32(&b, 0x3F800000u);
        PutU16(&b, 255);
        PutU32(&b, 9);
        PutCrc(&b, from);
    }
    WORD crc = 0;
    CalcCRC16(count.data(), 2, &crc);
    b.push_back(static_cast<BYTE>(crc >> 8));
    b.push_back(static_cast<BYTE>(crc));
    return b;
}

class SpriteManager : public fxtest::EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        ASSERT_TRUE(g_UiControl.BuildRootItem());
        saved = GetDataFolder();
        temp = kqtest::NewTempFolder("kq_sprite_mg");
        ASSERT_FALSE(temp.empty());
        std::vector<varc::ArchiveMember> members(2);
        members[0].name = "cat.Sprite7734.cd3";
        members[0].data = CatSequence();
        members[1].name = "cat_a.png";
        members[1].data = CatSheet();
        std::string error;
        ASSERT_EQ(
            varc::WriteSingleArchive((fs::path(temp) / "kq7734.bin").string(), members, &error), 0u)
            << error;
        SetDataFolder((platform::ToProgramPath(temp) + "\\").c_str());
        savePath = (fs::path(temp) / "section.bin").string();
        ShowScene(0);
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_UiControl.ReleaseRootItem();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        delete GlobalWorkTable::Erase(CGW_Sprite7734Mg::kId);
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        EffectsTest::TearDown();
    }
    CTaskInfo* AddCat(const char* name, INT x, INT y, DWORD priority) {
        CTaskInfo* task = nullptr;
        EXPECT_EQ(AddSprite7734(manager, &task, name, nullptr, priority), S_OK);
        EXPECT_EQ(LoadSprite7734Sequence(task, "cat"), S_OK);
        SetSprite7734Position(task, x, y);
        return task;
    }
    // Frames until every sprite of the manager is shown.
    bool UntilShown() {
        for (int i = 0; i < 2000; ++i) {
            bool all = true;
            for (auto& [name, task] : GetSprite7734Mg(manager)->sprites)
                all = all && task->IsVisible();
            if (all) return true;
            Frame(1);
            Sleep(1);
        }
        return false;
    }
    HRESULT Save() {
        HANDLE file = CreateFileA(platform::ToProgramPath(savePath).c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr = SaveSprites7734(manager, file);
        CloseHandle(file);
        return hr;
    }
    Bytes SavedBytes() {
        std::ifstream in(savePath, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    HRESULT Load(const Bytes& bytes) {
        std::ofstream(savePath, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        HANDLE file = CreateFileA(platform::ToProgramPath(savePath).c_str(), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr = LoadSprites7734(file);
        CloseHandle(file);
        return hr;
    }
    static CGW_Sprite7734Mg* Loaded() {
        return dynamic_cast<CGW_Sprite7734Mg*>(GlobalWorkTable::Find(CGW_Sprite7734Mg::kId));
    }

    std::string saved, temp, savePath;
    CTaskInfo* manager = nullptr;
    RecordingChannel channel;
};

TEST_F(SpriteManager, ThreeSpritesSavedLoadedAndRestoredLookTheSame) {
    ASSERT_EQ(CreateSprite7734MgTask(&manager, nullptr, &channel), S_OK);
    AddCat("left", 200, 200, 1000);
    CTaskInfo* bright = AddCat("mid", 500, 300, 1001);
    CTaskInfo* dark = AddCat("right", 800, 400, 1002);
    SetSprite7734Scale(bright, 200, 150);
    SetSprite7734Alpha(bright, 300);
    SetSprite7734Alpha(dark, static_cast<WORD>(-300));
    ASSERT_TRUE(UntilShown());
    Frame(1);
    const fxtest::Image before = Screen();
    EXPECT_EQ(GetSprite7734(bright)->alpha, 255);  // clamped and stored back by the draw
    EXPECT_NE(before.at(500, 300) & 0xFFFFFFu, 0u);
    // The dark mode draws the cells' colours at full strength over black, transparent parts
    // included; the normal mode lets the scene through there.
    EXPECT_EQ(before.at(800 + 20, 400 + 20) & 0xFFFFFFu, 0u);
    EXPECT_EQ(before.at(800 - 20, 400 + 20) & 0xFFFFFFu, 0xF03CDCu);
    EXPECT_NE(before.at(200 + 20, 200 + 20) & 0xFFFFFFu, 0u);
    ASSERT_EQ(Save(), S_OK);

    EXPECT_FALSE(RemoveSprite7734(manager, "left"));
    EXPECT_FALSE(RemoveSprite7734(manager, "mid"));
    EXPECT_TRUE(RemoveSprite7734(manager, "right"));
    EndTask(manager);
    Frame(1);
    EXPECT_NE(Screen().at(800 + 20, 400 + 20) & 0xFFFFFFu, 0u);

    ASSERT_EQ(Load(SavedBytes()), S_OK);
    ASSERT_NE(Loaded(), nullptr);
    ASSERT_EQ(Loaded()->records.size(), 3u);
    ASSERT_EQ(RestoreSprites7734(&manager, nullptr, &channel), S_OK);
    EXPECT_EQ(Loaded(), nullptr);
    bool pending = true;
    for (int i = 0; i < 2000 && pending; ++i) {
        pending = IsSprite7734RestorePending(manager) != FALSE;
        Frame(1);
        Sleep(1);
    }
    ASSERT_FALSE(pending);
    ASSERT_TRUE(UntilShown());
    Frame(1);
    const fxtest::Image after = Screen();
    int differing = 0;
    for (UINT y = 0; y < before.height; ++y)
        for (UINT x = 0; x < before.width; ++x)
            if (before.at(x, y) != after.at(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(SpriteManager, SectionBytesAndRefusals) {
    // No manager, no sprite: the count and its CRC only, and a load makes no global work.
    ASSERT_EQ(Save(), S_OK);
    Bytes empty;
    PutU16(&empty, 0);
    PutCrc(&empty, 0);
    EXPECT_EQ(SavedBytes(), empty);
    EXPECT_EQ(Load(empty), S_OK);
    EXPECT_EQ(Loaded(), nullptr);

    EXPECT_EQ(Load(Section({"a", "b"})), S_OK);
    ASSERT_NE(Loaded(), nullptr);
    EXPECT_STREQ(Loaded()->records[0].name, "b");  // the first record ends in the last slot
    EXPECT_EQ(Loaded()->records[1].voiceNumber, 9u);
    delete GlobalWorkTable::Erase(CGW_Sprite7734Mg::kId);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes brokenRecord = Section({"a"});
    brokenRecord[8] ^= 0x40;
    Bytes brokenCount = Section({"a"});
    brokenCount.back() ^= 1;
    const Case cases[] = {
        {"record CRC", brokenRecord},
        {"count CRC", brokenCount},
        {"name of 16 bytes", Section({"abcdefghijklmnop"})},
    };
    for (const Case& c : cases) {
        ReportRecorder log;
        EXPECT_EQ(Load(c.bytes), E_BAD_RECORD) << c.what;
        EXPECT_EQ(Loaded(), nullptr) << c.what;
    }
    EXPECT_EQ(Load(Bytes{1}), E_HANDLE_EOF) << "short file";
}

TEST_F(SpriteManager, NamesAreKeptOnce) {
    ASSERT_EQ(CreateSprite7734MgTask(&manager, nullptr, &channel), S_OK);
    CTaskInfo* first = AddCat("cat", 100, 100, 1000);
    CTaskInfo* second = nullptr;
    {
        ReportRecorder log;
        EXPECT_EQ(AddSprite7734(manager, &second, "cat", nullptr, 1000),
                  static_cast<HRESULT>(0x800700B7u));
    }
    EXPECT_EQ(second, nullptr);
    CTaskInfo* found = nullptr;
    EXPECT_EQ(FindSprite7734(manager, &found, "cat"), S_OK);
    EXPECT_EQ(found, first);
    EXPECT_EQ(FindSprite7734(manager, &found, "dog"), E_NOT_FOUND);
    EXPECT_FALSE(RemoveSprite7734(manager, "dog"));  // unknown: the cat stays
    EXPECT_EQ(FindSprite7734(manager, &found, "cat"), S_OK);
    EXPECT_TRUE(RemoveSprite7734(manager, "cat"));
    EXPECT_EQ(FindSprite7734(manager, &found, "cat"), E_NOT_FOUND);
}

TEST_F(SpriteManager, ClicksOnTheHitItemPlayTheVoice) {
    ASSERT_EQ(CreateSprite7734MgTask(&manager, nullptr, &channel), S_OK);
    CTaskInfo* cat = AddCat("cat", 300, 300, 1000);
    CTaskInfo* dog = AddCat("dog", 600, 300, 1000);
    ASSERT_EQ(CreateSprite7734Item(manager, cat, 268, 268, 64, 64, 7), S_OK);
    EXPECT_EQ(CreateSprite7734Item(manager, cat, 268, 268, 64, 64, 7), E_FAIL);
    // A second sprite gets its own item beside the first.
    ASSERT_EQ(CreateSprite7734Item(manager, dog, 568, 268, 64, 64, 8), S_OK);
    ASSERT_TRUE(UntilShown());
    TWork_CSprite7734Mg* mg = GetSprite7734Mg(manager);
    DuVUR::CItem* catItem = mg->hitItems.at("cat");
    auto notify = [&](DuVUR::CItem* item, DWORD code) {
        DuVUR::SNotify note{code, item};
        mg->rootItem->SendMessage(DuVUR::UIM_NOTIFY, &note);
    };
    notify(catItem, DuVUR::UIN_PRESSED);
    for (int i = 0; i < 60; ++i) Frame(17);  // about 1 s
    notify(catItem, DuVUR::UIN_CLICKED);
    EXPECT_EQ(channel.plays, (std::vector<Played>{{7, 1}}));

    notify(mg->hitItems.at("dog"), DuVUR::UIN_PRESSED);
    for (int i = 0; i < 130; ++i) Frame(17);  // past 2 s
    EXPECT_EQ(channel.plays, (std::vector<Played>{{7, 1}, {8, 3}}));
    notify(mg->hitItems.at("dog"), DuVUR::UIN_CLICKED);
    EXPECT_EQ(channel.plays.size(), 2u);

    // Removing the sprite takes its item out of the tree.
    RemoveSprite7734(manager, "cat");
    EXPECT_EQ(mg->hitItems.count("cat"), 0u);
    EXPECT_EQ(mg->rootItem->GetChildCount(), 1u);
}

}  // namespace

// The button title screen on the dialogs' frame with the live sound manager: skipping the
// opening at each phase, the picture and button fades, the page switch, the default focus, the
// codes its parent gets, the pop-up menu key, and pictures of both pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../../dialogs/dialog_fixture.h"
#include "../../sound/sound_fixture.h"
#include "../../text/text_test_support.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/cd3_reader.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/save_container.h"
#include "dialogs/popup_menu.h"
#include "dialogs/shortcut_menu_layout.h"
#include "formats/gaf4_writer.h"
#include "formats/menu_layout_writer.h"
#include "frontend/button_title.h"
#include "frontend/title_popup.h"
#include "image/gaf4_format.h"
#include "save/slot_operations.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/system_se.h"
#include "sound/voice_ducking.h"
#include "ui/ui_control.h"

namespace {

using DuVUR::CItem;

constexpr DWORD kPictureColour = 0x203050;
constexpr DWORD kLogoAColour = 0xE0C040;
constexpr DWORD kLogoBColour = 0x40C0E0;
// A button look's colour by its source place.
DWORD LookColour(LONG srcX, LONG srcY) {
    // Source places are taken as 153 pixels apart across and 28 down from row 603, and integer
    // division gives the column and row. (154, 687) is column 1, row 3: 0x101010 + 0x180000 + 3 *
    // 0x18 = 0x281058.
    return 0x101010u + 0x180000u * static_cast<DWORD>(srcX / 153) +
           0x000018u * static_cast<DWORD>((srcY - 603) / 28);
}

kqtools::RgbaImage TitleImage(DWORD picture) {
    kqtools::RgbaImage img{1024, 1024, std::vector<BYTE>(1024u * 1024u * 4u)};
    // Clips only at the right and bottom edges, so x0 and y0 must not be negative. Where areas
    // overlap, the one painted last shows.
    auto paint = [&img](LONG x0, LONG y0, LONG w, LONG h, DWORD rgb) {
        for (LONG y = y0; y < y0 + h && y < 1024; ++y)
            for (LONG x = x0; x < x0 + w && x < 1024; ++x) {
                BYTE* p = &img.rgba[(static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)) * 4];
                p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8),
                p[2] = static_cast<BYTE>(rgb);
                p[3] = 255;
            }
    };
    paint(1, 1, 800, 600, picture);
    paint(516, 721, 495, 303, kLogoAColour);
    paint(808, 4, 153, 599, kLogoBColour);
    for (DWORD page = 0; page < 2; ++page)
        for (DWORD b = 0; b < 4; ++b)
            for (const auto& look : GetTitleButtonLayout(page, b).looks)
                paint(look.srcX, look.srcY, look.width, look.height,
                      LookColour(look.srcX, look.srcY));
    return img;
}

// The parent: keeps the choice records it gets.
struct Choice {
    CTaskInfo* sender;
    DWORD code;
    std::uintptr_t value;
};
// At file scope because RecordChoice is a plain function with no fixture to write to. SetUp
// empties it, and a test with several cases must empty it between them.
std::vector<Choice> g_choices;
TaskMsgResult RecordChoice(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message == TASKMSG_REQUEST && param != 0) {
        const auto* r = reinterpret_cast<const TaskRequestRecord*>(param);
        g_choices.push_back({r->sender, r->kind, r->value});
    }
    return 0;
}

// How often the screen asked for BGM 17.
int g_musicStarts = 0;
void CountMusic(DWORD op, LONG number) {
    if (op == 1 && number == 17) ++g_musicStarts;
}

// The title images and the sound pack are built once for the suite, while the sound manager, save
// flags, parent and recorded choices are set up for each test. Tests drive the screen with Frame
// and read its state straight from work.
class ButtonTitleTest : public dlgtest::DialogTest {
public:
    static void SetUpTestSuite() {
        DialogTest::SetUpTestSuite();
        data = new texttest::Folder;
        std::filesystem::create_directories(data->Linux("gd"));
        std::filesystem::create_directories(data->Linux("saves"));
        kqtools::Gaf4File set;
        for (DWORD picture : {0x401010u, 0x104010u, kPictureColour}) {
            kqtools::Gaf4Image image;
            image.chunks = {
                kqtools::PictChunk(kqtools::EncodePng(TitleImage(picture), 6), kGaf4CodecPng)};
            set.images.push_back(image);
        }
        std::string error;
        ASSERT_TRUE(kqtools::WriteGaf4(data->Linux("gd/title.4ag"), set, &error)) << error;
        // BGM 17 a looping tone, the others short silences.
        std::vector<kqtools::SoundPackMember> members(
            17, sound_test::PcmMember(kqtools::SilencePcm(2205, 1), 22050, 1));
        members[16] = sound_test::ToneMember(22050, 22050, 1, 330.0);
        const std::vector<std::uint8_t> bytes = kqtools::BuildSoundPack(members);
        std::ofstream out(data->Linux("BM0000.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static void TearDownTestSuite() {
        delete data;
        data = nullptr;
        DialogTest::TearDownTestSuite();
    }
    // The base comes first, then the data folder is pointed at this suite's files. The sound stack
    // needs the manager, so it follows it. If an ASSERT fails here, gtest skips the test body but
    // still runs TearDown.
    void SetUp() override {
        DialogTest::SetUp();
        SetDataFolder(data->Win().c_str());
        SetApplicationTitleId(1);
        SetSaveFileLocations((data->Win() + "saves\\").c_str(), nullptr, nullptr);
        SetSlotFilePatterns("t-a-%04u.bin", "t-q-%04u.bin");
        GetGlobalSaveData()->SetCompletion(0);
        GetGameSystemInf()->SetBgmOn(true);
        GetGameSystemInf()->SetVolume(0, 100);
        ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
        ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
        ASSERT_TRUE(AdvSound::RegisterSoundKinds(&g_SndManager));
        ASSERT_TRUE(AdvSound::RegisterSoundBanks(&g_SndManager));
        ASSERT_EQ(InitVoiceDucking(), S_OK);
        ASSERT_EQ(g_SoundStack.Initialize(&g_SndManager), S_OK);
        g_choices.clear();
        g_musicStarts = 0;
        SetButtonTitleBgmHook(CountMusic);
        parent = CreateTask(SOURCE_POS, nullptr, "parent");
        ASSERT_NE(parent, nullptr);
        parent->SetStep(IdleStep, nullptr);
        parent->SetMessageProc(RecordChoice);
        LinkTask(nullptr, parent, 1);
    }
    // Settings, save flags and the sound manager outlive a test, so they are put back. The saves
    // folder is emptied because a leftover slot file would change the default focus in a later
    // test.
    void TearDown() override {
        SetButtonTitleBgmHook(nullptr);
        GetGameSystemInf()->SetBgmOn(false);
        GetGameSystemInf()->SetVolume(0, 0);
        GetGlobalSaveData()->SetCompletion(0);
        g_SoundStack.Clear();
        g_SndManager.Reset();
        g_SndManager.Initialize(nullptr, false);
        StopSoundDevice();
        std::error_code ignored;
        std::filesystem::remove_all(data->Linux("saves"), ignored);
        std::filesystem::create_directories(data->Linux("saves"));
        DialogTest::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the calling test. created keeps the task's
    // address for comparison after task has been cleared.
    void Create() {
        ASSERT_EQ(CreateButtonTitleTask(&task, parent, 100, 0x17000001), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Title>(task, &work), S_OK);
        created = task;
        EXPECT_EQ(work->phase, 1u);
    }
    // The phase is tested before each frame, so a screen already there runs none. The defaults
    // allow 200 * 16 = 3200 ms. A phase entered and left within one frame is missed, and the
    // ASSERT fails.
    void RunUntilPhase(DWORD phase, DWORD dt = 16, int limit = 200) {
        for (int i = 0; i < limit && work->phase != phase; ++i) Frame(0, dt);
        ASSERT_EQ(work->phase, phase);
    }
    // Skips the opening and waits for the page's input.
    void OpenSkipped() {
        Create();
        RunUntilPhase(6);
        // Phase 6 is the earliest at which the tests skip the opening; at phase 17 the page takes
        // input.
        Frame(0x80);
        RunUntilPhase(17);
        // Takes away a sound request left by the opening, so the next check sees only the sound of
        // the test's own action.
        TakeSystemSeRequest();
    }
    // Calls the screen's handler with a decided notification, without any focus, pointer or key
    // input. The id is the button's index on the current page.
    void Decide(WORD id) {
        CItem* button = work->form->FindChild(id);
        ASSERT_NE(button, nullptr) << id;
        DuVUR::SNotify record{DuVUR::UIN_DECIDED, button};
        work->ButtonProc(work->form, DuVUR::UIM_NOTIFY, &record);
    }
    // The name must match the first pattern given to SetSlotFilePatterns: slot 57 becomes
    // saves/t-a-0057.bin. One byte is enough for the slot to count as used.
    void WriteSlot(DWORD n) {
        char name[32];
        std::snprintf(name, sizeof name, "saves/t-a-%04u.bin", static_cast<unsigned>(n));
        std::ofstream(data->Linux(name)) << "x";
    }

    static texttest::Folder* data;
    CTaskInfo* parent = nullptr;
    CTaskInfo* task = nullptr;  // cleared when the task ends
    CTaskInfo* created = nullptr;
    CTWork_Title* work = nullptr;
};

texttest::Folder* ButtonTitleTest::data = nullptr;

TEST_F(ButtonTitleTest, ASkipAtAnyPhaseBeforeTheMenuShowsEverythingAndPlaysTheMusicOnce) {
    struct Case {
        DWORD phase;
        DWORD input;  // decide, fast-forward held, or a left click
        BYTE byPointer;
    };
    const Case cases[] = {{6, 0x80, 0}, {7, 0x100, 0}, {8, 0x1000, 0}, {9, 0x80, 0},
                          {10, 0x1, 1}, {11, 0x80, 0}, {12, 0x80, 0},  {14, 0x2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        g_musicStarts = 0;
        Create();
        RunUntilPhase(c.phase);
        Frame(c.input);
        // The input must reach phase 15 in its own frame. Five frames of 16 ms are 80 ms, less
        // than the buttons' 200 ms fade, so arriving at 17 in time shows that the fades were cut
        // short.
        EXPECT_EQ(work->phase, 15u);
        RunUntilPhase(17, 16, 5);
        EXPECT_EQ(work->pictureAlpha, 255);
        EXPECT_EQ(work->buttonAlpha, 255);
        EXPECT_EQ(work->logoVisible[0], 1u);
        EXPECT_EQ(work->logoVisible[1], 1u);
        EXPECT_FALSE(work->logoEaseA.IsMoving());
        EXPECT_FLOAT_EQ(work->logoEaseB.GetValue(), 1.0f);
        EXPECT_TRUE(task->IsVisible());
        EXPECT_EQ(work->byPointer, c.byPointer);
        EXPECT_EQ(g_musicStarts, 1);
        EXPECT_TRUE(IsBgmPlaying(17));
        EndTask(task);
        // The screen and its music have to be gone before the next case, or IsBgmPlaying(17) could
        // pass on a tone left looping by this one.
        Frame();
        task = nullptr;
        SoundCommandBgm(0, 17, false, 0, 256);
        Frame();
    }
}

TEST_F(ButtonTitleTest, ThePictureAndTheButtonsFadeInOnTheFrameClock) {
    Create();
    RunUntilPhase(10);
    // Ten frames of 50 ms make 500 of the picture's 1000 ms, and 500 * 255 / 1000 truncates to
    // 127. Time spent before phase 10 does not count.
    for (int i = 0; i < 10; ++i) Frame(0, 50);
    EXPECT_EQ(work->pictureAlpha, 500u * 255 / 1000);
    EXPECT_EQ(work->logoVisible[0], 0u);
    RunUntilPhase(14, 50);
    // The buttons wait for the second wipe, then take 200 ms.
    for (int i = 0; i < 40 && work->timerMs == 0; ++i) Frame(0, 50);
    EXPECT_FALSE(work->logoEaseB.IsMoving());
    EXPECT_EQ(work->timerMs, 50u);
    Frame(0, 50);
    EXPECT_EQ(work->buttonAlpha, 100u * 255 / 200);
    EXPECT_EQ(g_musicStarts, 1);
    RunUntilPhase(17, 50, 5);
    EXPECT_EQ(work->buttonAlpha, 255);
}

TEST_F(ButtonTitleTest, TheExtrasPageSwitchShrinksTheButtonsAndComesBackOnCancel) {
    GetGlobalSaveData()->SetCompletion(1);
    OpenSkipped();
    EXPECT_FALSE(work->form->FindChild(2)->IsDisabled()) << "the game is cleared";
    Decide(2);
    EXPECT_EQ(TakeSystemSeRequest(), 1);
    EXPECT_EQ(work->phase, 19u);
    // The first frame adds nothing to the fade. The second counts 50 of its 100 ms, so alpha is
    // 255 - 127 = 128, with the buttons widened and flattened.
    Frame();
    Frame(0, 50);
    EXPECT_EQ(work->phase, 20u);
    EXPECT_EQ(work->buttonAlpha, 255 - 50 * 255 / 100);
    EXPECT_FLOAT_EQ(work->buttonScaleX, 1.2f);
    EXPECT_FLOAT_EQ(work->buttonScaleY, 0.7f);
    RunUntilPhase(17);
    EXPECT_EQ(work->page, 1u);
    EXPECT_EQ(work->buttonScaleX, 1.0f);
    EXPECT_EQ(work->form->FindChild(0)->GetY(), 431);
    EXPECT_EQ(dlgtest::CompareWithReference("button_title_extras", Screen(), 3, "frontend"), "");

    // Input 0x100 acts as cancel here. It has to leave phase 17 within this frame, or
    // RunUntilPhase(17) would return at once with the extras page still up.
    Frame(0x100);
    EXPECT_EQ(TakeSystemSeRequest(), 2);
    RunUntilPhase(17);
    EXPECT_EQ(work->page, 0u);
}

TEST_F(ButtonTitleTest, TheDefaultFocusIsContinueOnceASlotIsUsed) {
    GetGameSystemInf()->SetAutoSelectDefault(true);
    OpenSkipped();
    EXPECT_EQ(g_UiControl.GetFocus(), work->form->FindChild(0)) << "no used slot: new game";
    EXPECT_TRUE(work->form->FindChild(2)->IsDisabled()) << "extras wait for a cleared game";
    EXPECT_EQ(work->buttons[2].look, 3u);
    EXPECT_EQ(work->buttons[0].look, 1u);
    EndTask(task);
    Frame();

    WriteSlot(57);
    OpenSkipped();
    EXPECT_EQ(g_UiControl.GetFocus(), work->form->FindChild(1));
}

TEST_F(ButtonTitleTest, ChoicesReachTheParentAfterTheFade) {
    struct Case {
        DWORD page;
        WORD button;
        DWORD code;
        LONG sound;
    };
    // Button 2 of the main page is not in the table because it switches the page instead of ending
    // the screen. Code 1 needs a slot and is checked after the loop.
    const Case cases[] = {{0, 0, 0, 3}, {0, 3, 2, 1}, {1, 0, 4, 3}, {1, 1, 5, 3}, {1, 2, 6, 3}};
    GetGlobalSaveData()->SetCompletion(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_choices.clear();
        OpenSkipped();
        if (c.page == 1) {
            Decide(2);
            RunUntilPhase(17);
            TakeSystemSeRequest();
        }
        Decide(c.button);
        EXPECT_EQ(TakeSystemSeRequest(), c.sound);
        EXPECT_TRUE(work->form->IsDisabled());
        EXPECT_EQ(work->phase, 30u);
        Frame();
        EXPECT_NE(work->fadeTask, nullptr);
        EXPECT_EQ(GetSoundStatus(17, AdvSound::kKindBgm), kSoundStatusFading);
        for (int i = 0; i < 30 && g_choices.empty(); ++i) Frame(0, 50);
        ASSERT_EQ(g_choices.size(), 1u);
        // task is cleared by now, so the sender is compared with the address saved by Create. work
        // still holds its old value and must not be read.
        EXPECT_EQ(g_choices[0].sender, created);
        EXPECT_EQ(g_choices[0].code, c.code);
        EXPECT_EQ(g_choices[0].value, 0u);
        EXPECT_EQ(task, nullptr) << "the screen has ended";
        Frame();
    }

    // A slot chosen on the load screen: code 1 with the slot; a skip cuts the fade.
    g_choices.clear();
    OpenSkipped();
    // A refused phase must not disturb the run. For phase 25 the slot is set first, and it comes
    // back as the record's value with code 1.
    EXPECT_EQ(work->SetPhase(32), E_INVALIDARG);
    work->slotOrChoice = 7;
    ASSERT_EQ(work->SetPhase(25), S_OK);
    Frame();
    Frame();
    Frame(0x80);
    ASSERT_EQ(g_choices.size(), 1u);
    EXPECT_EQ(g_choices[0].code, 1u);
    EXPECT_EQ(g_choices[0].value, 7u);
}

TEST_F(ButtonTitleTest, TheMenuKeyOpensThePopUpAndItsChoiceIsCarriedOut) {
    // The pop-up's layout and skin, from the dialogs' own data folder.
    kqtools::ShortcutMenuLayoutDesc d;
    d.rowW = 160;
    d.rowH = 20;
    d.rowSource = {POINT{0, 0}, POINT{0, 20}, POINT{0, 40}, POINT{0, 60}};
    d.separatorW = 160;
    d.separatorH = 4;
    d.separatorSource = {0, 100};
    d.top = {0, 104, 160, 8};
    d.bottom = {0, 104, 160, 8};
    const std::vector<BYTE> bytes = kqtools::BuildShortcutMenuLayout(d);
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    ASSERT_EQ(GsMenu::ReadShortcutMenuLayout(&reader), S_OK);
    // The skin is read from the current data folder, here the dialogs' one. The folder has to be
    // switched back before OpenSkipped, or the screen would not find gd/title.4ag.
    SetDataFolder(DataFolder().c_str());
    ASSERT_EQ(GsMenu::LoadShortcutMenuSkin(), S_OK);
    SetDataFolder(data->Win().c_str());
    OpenSkipped();
    Frame(0x200);
    EXPECT_EQ(TakeSystemSeRequest(), 1);
    EXPECT_EQ(work->phase, 26u);
    ASSERT_NE(work->popupTask, nullptr);
    Frame();
    EXPECT_EQ(work->phase, 27u);
    EXPECT_TRUE(GsMenu::IsPopupMenuOpen(work->popupTask));
    EXPECT_TRUE(work->form->IsDisabled());
    const bool seOn = GetGameSystemInf()->IsSeOn();
    // The closing message is made by hand, so no row is really picked. By the return to phase 17
    // the sound effect setting must be flipped and the form enabled again.
    GsMenu::SPopupMenuMessage closed{work->popupTask, GsMenu::POPUP_MENU_CLOSED, TITLE_POPUP_SE};
    work->OnMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&closed));
    EXPECT_EQ(work->phase, 28u);
    RunUntilPhase(17);
    EXPECT_NE(GetGameSystemInf()->IsSeOn(), seOn);
    EXPECT_FALSE(work->form->IsDisabled());
    GetGameSystemInf()->SetSeOn(seOn);
    EndTask(task);
    Frame();
    GsMenu::ReleaseShortcutMenuSkin();
    GsMenu::ReleaseShortcutMenuLayout();
}

TEST_F(ButtonTitleTest, PictureOfTheMainPage) {
    GetGameSystemInf()->SetAutoSelectDefault(true);
    OpenSkipped();
    Frame();
    const kqtest::Image screen = Screen();
    EXPECT_EQ(screen.at(300, 450) & 0xFFFFFFu, kPictureColour);
    EXPECT_EQ(screen.at(30 + 10, 25 + 10) & 0xFFFFFFu, kLogoAColour);
    EXPECT_EQ(screen.at(628 + 10, 300) & 0xFFFFFFu, kLogoBColour);
    // Each sample lies 70 by 14 pixels inside its button, near the middle of a 153 by 28 look. The
    // three colours are 0x101028, 0x281058 and 0x401040, so a wrong button or look shows.
    EXPECT_EQ(screen.at(630 + 70, 429 + 14) & 0xFFFFFFu, LookColour(1, 631)) << "new game focused";
    EXPECT_EQ(screen.at(630 + 70, 469 + 14) & 0xFFFFFFu, LookColour(154, 687));
    EXPECT_EQ(screen.at(630 + 70, 507 + 14) & 0xFFFFFFu, LookColour(307, 659)) << "extras disabled";
    EXPECT_EQ(dlgtest::CompareWithReference("button_title_main", screen, 3, "frontend"), "");
}

}  // namespace

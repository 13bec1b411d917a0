// The front end run whole, headless, on the virtual clock: the logo's timeline and its skip, the
// title part's hand-over, the title screen's fades, the title menu's keys, mouse and pages, and
// the title's pop-up menu.
#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <cstring>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "dialogs/popup_menu.h"
#include "frame_fixture.h"
#include "frontend/frontend_setup.h"
#include "frontend/game_start_placeholder.h"
#include "frontend/logo_part.h"
#include "frontend/title_menu.h"
#include "frontend/title_part.h"
#include "frontend/title_popup.h"
#include "frontend/title_screen.h"
#include "graphics/vfs.h"
#include "logo_probe.h"
#include "sound/ogg_sound.h"
#include "sound/sound_command.h"
#include "sound/system_se.h"
#include "sound/wave2.h"
#include "support/png_image.h"
#include "support/surface_pixels.h"

extern DWORD AdvStartSlot;

namespace frame_test {
namespace {

// The current part of the program is the controller's default root task. With no controller the
// answer is null, so a frame observer may ask in any frame.
CTaskInfo* TitlePartTask() {
    CTaskController* controller = GetTaskController();
    return controller != nullptr ? controller->GetDefaultRoot() : nullptr;
}

// The cast doubles as a test of which part is running: it gives null when the root's work is of
// another type. The tests use that both to reach a part's data and to notice the hand-over from
// logo to title.
template <class T>
T* TitlePartWork() {
    CTaskInfo* part = TitlePartTask();
    return part != nullptr ? dynamic_cast<T*>(part->GetWork()) : nullptr;
}

// Null in every frame where the logo part is not the root or has no logo task, so an observer just
// skips that frame.
CTWrok_Logo* TitleLogoWork() {
    auto* part = TitlePartWork<CTWork_LogoPart>();
    if (part == nullptr || part->logoTask == nullptr) return nullptr;
    return dynamic_cast<CTWrok_Logo*>(part->logoTask->GetWork());
}

// The task is handed out before its work is cast, so *task can be set even when the returned work
// is null. Callers have to test the return value, not the task.
TWork_CTitle7730* TitleScreenWork(CTaskInfo** task = nullptr) {
    auto* part = TitlePartWork<CTWork_TitlePart>();
    if (part == nullptr || part->screenTask == nullptr) return nullptr;
    if (task != nullptr) *task = part->screenTask;
    return dynamic_cast<TWork_CTitle7730*>(part->screenTask->GetWork());
}

// The screen keeps no direct pointer that is used here, so the menu is found by the type of its
// work among the screen's children. *task is written only when a menu is found.
TWork_CTitle7730Menu* TitleMenuWork(CTaskInfo** task = nullptr) {
    CTaskInfo* screen = nullptr;
    if (TitleScreenWork(&screen) == nullptr) return nullptr;
    CTaskNode* head = screen->GetChildren();
    // The child list is a ring closed by its head node, which belongs to no child: the walk starts
    // after the head and stops on coming back to it.
    for (CTaskNode* n = head->GetNext(); n != nullptr && n != head; n = n->GetNext()) {
        CTaskInfo* child = CTaskInfo::OwnerOf(n);
        auto* menu = child != nullptr ? dynamic_cast<TWork_CTitle7730Menu*>(child->GetWork()) : nullptr;
        if (menu != nullptr) {
            if (task != nullptr) *task = child;
            return menu;
        }
    }
    return nullptr;
}

// A menu that exists but has not finished appearing counts as not ready.
bool TitleMenuReady() {
    TWork_CTitle7730Menu* menu = TitleMenuWork();
    return menu != nullptr && menu->HasAppeared() != 0;
}

// Any copy of the cursor sound playing.
bool CursorSoundPlaying() {
    CWavelistOV* list = SystemSeList(0);
    if (list == nullptr) return false;
    for (LONG i = 0; i < list->count(); ++i)
        if (list->item(i)->IsPlaying()) return true;
    return false;
}

// The centre of item i of a page, in client pixels (the window shows the screen 1:1).
POINT TitleItemCentre(DWORD page, DWORD item) {
    // Half the item size is added to its top left corner. Page and item must name an existing
    // entry, since the result is read at once.
    const TitleMenuItem* at = GetTitleMenuItem(page, item);
    return POINT{at->x + TITLE_ITEM_WIDTH / 2, at->y + TITLE_ITEM_HEIGHT / 2};
}

// GetSurface hands over a reference, which is released once the pixels are copied. On failure the
// image has no pixels, which callers can test for.
kqtest::Image TitleScreenPicture() {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(g_VFS.GetSurface(&surface))) return {};
    kqtest::Image image = kqtest::ReadArgbSurface(surface);
    surface->Release();
    return image;
}

// "" when the picture matches tests/reference/frontend/<name>.png (KQ_UPDATE_REFERENCES=1
// writes it).
std::string TitleMatchesReference(const std::string& name, const kqtest::Image& image) {
    const std::string path = kqtest::ReferencePath("frontend", name);
    // In update mode the function returns right after writing, so such a run compares nothing.
    const char* update = std::getenv("KQ_UPDATE_REFERENCES");
    if (update != nullptr && std::strcmp(update, "1") == 0)
        return kqtest::WritePng(path, image) ? "" : "cannot write " + path;
    kqtest::Image ref;
    if (!kqtest::ReadPng(path, &ref)) return "no reference " + path;
    // The loop below indexes both pixel arrays by the reference's count, so the sizes have to
    // agree first.
    if (ref.width != image.width || ref.height != image.height) return "size differs from " + path;
    int bad = 0;
    // Compares the three low bytes of each pixel and leaves out the top one, alpha. A difference
    // of 2 passes, so 100 against 102 is equal and 100 against 103 is not; the break counts a
    // pixel once however many channels differ.
    for (size_t i = 0; i < ref.pixels.size(); ++i)
        for (int s = 0; s < 24; s += 8) {
            const int d = static_cast<int>((ref.pixels[i] >> s) & 0xFF) -
                          static_cast<int>((image.pixels[i] >> s) & 0xFF);
            if (d > 2 || d < -2) {
                ++bad;
                break;
            }
        }
    return bad == 0 ? "" : std::to_string(bad) + " pixels differ from " + path;
}

// ---- logo ----

TEST_F(FrameProgram, TheLogoFadesInHoldsThreeSecondsFadesOutAndTheTitleFollows) {
    // One sample is taken per frame in which the logo's work exists; they are judged after the
    // run, when the whole timeline is known.
    struct Sample {
        DWORD phase, alpha, timer;
    };
    std::vector<Sample> samples;
    bool titleSeen = false;
    kqtest::Image hold;
    int code = Run({}, [&](int frame) {
        if (frame == 1) FrameTimeOverride = 100;  // frames of the frame timer's 100 ms clamp
        if (CTWrok_Logo* logo = TitleLogoWork()) {
            samples.push_back({logo->GetPhase(), logo->GetAlpha(), logo->GetTimer()});
            // Only the first frame of the hold is kept, as later ones find the picture already
            // filled.
            if (logo->GetPhase() == static_cast<DWORD>(kLogoPhaseHold) && hold.pixels.empty())
                hold = TitleScreenPicture();
        }
        // The first sight of the title part closes the window, which ends Run; the flag keeps the
        // close from being sent again.
        if (!titleSeen && TitlePartWork<CTWork_TitlePart>() != nullptr) {
            titleSeen = true;
            hl::Close(g_MainWindow);
        }
    });
    // The override is global, so it is cleared before any assertion can leave the test.
    FrameTimeOverride = 0;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(titleSeen);
    ASSERT_FALSE(samples.empty());
    DWORD lastAlpha = 0, holdFrames = 0, fadeOutFrames = 0;
    bool reached255 = false, heldFull = false;
    for (const Sample& s : samples) {
        EXPECT_LE(s.alpha, 255u);
        if (s.phase == 3) {
            // At 255 per 1000 ms a frame of 100 ms adds 25.5, so whole steps are 25 or 26. The
            // difference is unsigned: a falling alpha would wrap to a huge value and fail the
            // second check too.
            EXPECT_GE(s.alpha, lastAlpha);
            EXPECT_LE(s.alpha - lastAlpha, 26u);
        }
        if (s.phase == 4) reached255 = s.alpha == 255;  // the fade in ends exactly at 255
        if (s.phase == 5) ++holdFrames;
        if (s.phase == 6) heldFull = s.timer == 3000;
        if (s.phase == 7) {
            // The first fade-out sample is still at 255, the same as the frame before it, so only
            // the later ones must be lower.
            if (fadeOutFrames++ > 0) EXPECT_LT(s.alpha, lastAlpha);
        }
        lastAlpha = s.alpha;
    }
    EXPECT_TRUE(reached255);
    EXPECT_TRUE(heldFull);
    EXPECT_EQ(holdFrames, 30u);  // from the frame that starts the hold: 30 frames of 100 ms
    // The tenth frame of the fade out reaches 0 and ends the logo's task in that frame: the last
    // frame it is seen in is the ninth, at 255 - 900 * 255 / 1000.
    EXPECT_EQ(fadeOutFrames, 10u);
    EXPECT_EQ(samples.back().phase, 7u);
    // In whole numbers 900 * 255 / 1000 is 229, which leaves 26.
    EXPECT_EQ(samples.back().alpha, 26u);
    ASSERT_FALSE(hold.pixels.empty());
    EXPECT_EQ(TitleMatchesReference("logo_hold", hold), "");
}

// Both inputs begin in phase 1, but the click is released one frame later while the key stays
// down. So the key is still held when the logo begins to accept input, and the click is already
// over.
TEST_F(FrameProgram, InputCutsTheLogoShortFromItsSecondFrameOn) {
    struct Case {
        const char* name;
        bool click;  // a click in the logo's first frame, else fast-forward held
        bool ended;  // the logo ends before it fades in
    } const cases[] = {
        {"a click in the first frame", true, false},
        {"fast-forward held", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left pressed, so each case starts with no input.
        hl::ResetInput();
        int pressedAt = 0;
        // 99 is no phase of the logo, so the check for phase 2 fails if the frame after the press
        // never comes.
        DWORD phaseAfterPress = 99, maxPhase = 0;
        bool titleSeen = false;
        int code = Run({}, [&](int frame) {
            const int phase = LogoPhase();
            // A negative phase means there is no logo; cast to DWORD it would become the largest
            // maximum, so it is kept out.
            if (phase >= 0 && static_cast<DWORD>(phase) > maxPhase) maxPhase = phase;
            if (pressedAt == 0 && phase == 1) {
                pressedAt = frame;
                if (c.click)
                    hl::MouseButton(SDL_BUTTON_LEFT, true);
                else
                    hl::KeyDown(SDL_SCANCODE_LCTRL);
                return;
            }
            if (pressedAt != 0 && frame == pressedAt + 1) {
                phaseAfterPress = static_cast<DWORD>(phase);
                if (c.click) hl::MouseButton(SDL_BUTTON_LEFT, false);
            }
            // Either outcome ends the run: phase 3 shows that the logo went on to fade in, the
            // title part that it was cut short.
            if (maxPhase >= 3 || TitlePartWork<CTWork_TitlePart>() != nullptr) {
                titleSeen = TitlePartWork<CTWork_TitlePart>() != nullptr;
                if (!c.click) hl::KeyUp(SDL_SCANCODE_LCTRL);
                hl::Close(g_MainWindow);
            }
        });
        EXPECT_EQ(code, 0);
        if (c.ended) {
            // The frame that shows the logo ends it; the title starts without a fade in.
            EXPECT_EQ(maxPhase, 2u);
            EXPECT_TRUE(titleSeen);
        } else {
            EXPECT_EQ(phaseAfterPress, 2u) << "the click came in the frame that hides the logo";
            EXPECT_GE(maxPhase, 3u);
            EXPECT_FALSE(titleSeen);
        }
    }
}

TEST_F(FrameProgram, ABrokenLogoPictureEndsThroughTheFatalExit) {
    std::filesystem::path data = root_ / "data";
    // Without the recursive option, copy takes the files directly inside data but none of its
    // subfolders, so gd is made separately and holds only the broken picture.
    std::filesystem::copy(platform::ProgramFolder() + "/data", data);
    std::filesystem::create_directories(data / "gd");
    { std::ofstream(data / "gd" / "logo.png", std::ios::binary) << "not a picture"; }
    std::string folder = platform::ToProgramPath(data.string()) + "\\";
    OverrideDataFoldersForTest(nullptr, folder.c_str());
    // The answer is queued before Run, because the error box opens inside it and nobody is there
    // to press a button.
    hl::QueueMessageBoxAnswer(IDOK);
    bool titleSeen = false;
    EXPECT_EQ(Run({}, [&](int) { titleSeen |= TitlePartWork<CTWork_TitlePart>() != nullptr; }), 1);
    // Put back before the first ASSERT, which could return early and leave later tests on this
    // folder.
    OverrideDataFoldersForTest(nullptr, nullptr);
    EXPECT_FALSE(titleSeen);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(LogHas("error : param=0x00000000, (0n0)"));
}

}  // namespace
}  // namespace frame_test

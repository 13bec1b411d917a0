// The second place selection screen inside the whole program, headless, on the virtual clock:
// booted from the playing adventure as its sub-part, 湊 and 駅前 chosen by clicks and by keys
// alone, the results in their cells and the adventure playing again; and the events' end run in
// the playing adventure.
#include <SDL_scancode.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/event_commands.h"
#include "adventure/place_select_v2.h"
#include "adventure_program_fixture.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "core/flag_file.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "effects/fade.h"
#include "graphics/vfs.h"
#include "platform/kernel/cp932_literal.h"
#include "program_picture.h"
#include "save/auto_save.h"
#include "save/text_record.h"
#include "support/png_image.h"
#include "support/surface_pixels.h"

namespace frame_test {
namespace {

using AdvPart::CSelectPlaceTaskV2;
using AdvPart::CTWork_Adventure;

// The middle of list row `row`'s label as drawn at its end place.
POINT PlaceLabelCentre(const CSelectPlaceTaskV2* t, LONG row) {
    const AdvPart::CSelectPlaceElement& l = t->label[row - 1];
    const float a = l.angleTo * 3.14159265f / 180.0f;
    return POINT{static_cast<LONG>(l.toX + 124 * std::cos(a) - 36 * std::sin(a)),
                 static_cast<LONG>(l.toY + 124 * std::sin(a) + 36 * std::cos(a))};
}

bool Near(std::uint32_t c, std::uint32_t rgb, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((c >> shift) & 0xFF) -
                     static_cast<int>((rgb >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The pixels of one colour in a screen picture: how many, and the rectangle around them.
struct Patch {
    int count = 0;
    LONG left = std::numeric_limits<LONG>::max(), top = left, right = -1, bottom = -1;
    void Add(UINT x, UINT y) {
        ++count;
        left = std::min<LONG>(left, x), top = std::min<LONG>(top, y);
        right = std::max<LONG>(right, x), bottom = std::max<LONG>(bottom, y);
    }
    // Whole on the screen: nothing of it touches an edge, where the screen would cut it.
    bool Inside(const kqtest::Image& img) const {
        return count > 0 && left > 0 && top > 0 && right + 1 < static_cast<LONG>(img.width) &&
               bottom + 1 < static_cast<LONG>(img.height);
    }
};

Patch PatchOf(const kqtest::Image& img, std::uint32_t rgb, int tolerance, UINT x0 = 0,
              UINT x1 = std::numeric_limits<UINT>::max()) {
    Patch p;
    for (UINT y = 0; y < img.height; ++y)
        for (UINT x = x0; x < std::min(x1, img.width); ++x)
            if (Near(img.at(x, y), rgb, tolerance)) p.Add(x, y);
    return p;
}

// The character screen as a player sees it: both figures' faces (skin with eyes in it) and both
// name plates (灯's in her colour, 湊's in his) whole on the screen.
void ExpectFacesAndNames(const kqtest::Image& img, const char* shown) {
    SCOPED_TRACE(shown);
    constexpr std::uint32_t kSkin = 0xF4D8C0, kEyes = 0x302020;
    constexpr std::uint32_t kPlates[2] = {0xE07050, 0x5070D0};
    // The faces: runs of columns holding skin, split where no skin is.
    std::vector<std::pair<UINT, UINT>> runs;
    for (UINT x = 0; x < img.width; ++x) {
        int skin = 0;
        for (UINT y = 0; y < img.height; ++y) skin += Near(img.at(x, y), kSkin, 14);
        if (skin < 4) continue;
        if (!runs.empty() && runs.back().second + 8 >= x)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    // (a face is far wider than what else on the screen comes near the skin's colour)
    std::erase_if(runs, [](const std::pair<UINT, UINT>& r) { return r.second - r.first < 40; });
    ASSERT_EQ(runs.size(), 2u) << "faces side by side";
    for (const auto& [from, to] : runs) {
        const Patch face = PatchOf(img, kSkin, 14, from, to + 1);
        EXPECT_TRUE(face.Inside(img)) << "the face in columns " << from << ".." << to;
        Patch eyes;
        for (LONG y = face.top; y <= face.bottom; ++y)
            for (LONG x = face.left; x <= face.right; ++x)
                if (Near(img.at(x, y), kEyes, 16)) eyes.Add(x, y);
        EXPECT_GE(eyes.count, 10) << "the eyes of the face in columns " << from << ".." << to;
    }
    for (int c = 0; c < 2; ++c) {
        const Patch plate = PatchOf(img, kPlates[c], 12);
        EXPECT_GE(plate.count, 800) << "name plate " << c + 1;
        EXPECT_TRUE(plate.Inside(img)) << "name plate " << c + 1;
    }
}

// The auto saves in the ring made at a choice.
DWORD AutoSavesOfChoices() {
    DWORD n = 0;
    for (DWORD i = 0; i < GetAutoSaveCount(); ++i) {
        AutoSaveEntry e{};
        if (SUCCEEDED(GetAutoSaveEntry(i, &e)) && e.situation == 1) ++n;
    }
    return n;
}

class PlaceSelectProgram : public AdventureProgramTest {
protected:
    // Plays a new game; once it plays, the screen is booted (places 1..4, both screens) and
    // `drive` sees each frame of the screen (its task, the frame's number on it) until the
    // adventure plays again.
    void ChooseWith(const std::function<void(AdvPart::CSelectPlaceTaskBase*, int)>& drive,
                    bool fromTheStory = false, const char* marker = nullptr) {
        int begun = 0, phase = 0, screenFrame = 0, clickAt = 0;
        bool initialRan = false;
        Run({}, [&](int) {
            if (begun == 0) {
                if (BeginAdventureAtHandOver(&initialRan, 0)) begun = 1;
                return;
            }
            if (begun < 0) return;
            if (++begun > 4000) {
                begun = -1;
                hl::Close(g_MainWindow);
                return;
            }
            CTWork_Adventure* adv = PlayingAdventure();
            if (phase == 0) {
                if (adv == nullptr) return;
                if (++settled < 30) return;  // the prologue's first line is out
                if (marker != nullptr) {
                    EXPECT_EQ(CreateMarkerFile(0, marker, nullptr), S_OK);
                }
                if (fromTheStory) {
                    // To branch B of the slope scene; clicks then take the lines on until the
                    // command starts the screen.
                    EXPECT_EQ(ScenarioJump(adv->scenarioTask, GetLocalSceneParam(), "main",
                                           "to_the_teacher"),
                              S_OK);
                    EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                    hl::MouseMove(600, 300);
                    phase = 5;
                    return;
                }
                auto* boot = new AdvPart::TBoot_CSelectPlaceV2;
                boot->value = {&chara, &place, 0, 0x1E >> 1, 3};
                adv->bootObject = boot;
                AdvPart::RequestSubPartBoot(adv);
                phase = 1;
                return;
            }
            if (phase == 5) {
                if (adv == nullptr || adv->busy) {
                    hl::MouseButton(1, false);
                    phase = 1;
                    return;
                }
                before = ProgramScreenPicture();
                hl::MouseButton(1, (++clickAt % 20) == 0);
                return;
            }
            if (phase == 1) {
                if (auto* t = dynamic_cast<AdvPart::CSelectPlaceTaskBase*>(ProgramRoot())) {
                    if (screenFrame == 0 && ready == 0) autoSavesAtStart = AutoSavesOfChoices();
                    auto* v2 = dynamic_cast<CSelectPlaceTaskV2*>(t);
                    // The screen takes input once its character screen runs.
                    if (t->IsVisible() && (v2 == nullptr || v2->fadeAlpha == 0) && t->state != 0 &&
                        ++ready > 3) {
                        if (screenFrame == 0) shownChara = t->shownChara;
                        drive(t, screenFrame++);
                    }
                    return;
                }
                if (adv == nullptr && screenFrame != 0 && onOtherRoot) onOtherRoot(begun);
                if (adv == nullptr || screenFrame == 0) return;
                phase = 2;
                resumedAt = begun;
                return;
            }
            if (fromTheStory) {
                // Clicks until the line of the chosen pair is in the history.
                const CTextRecord* history = GetTextRecord();
                const CTextLine* last =
                    history->GetCount() > 0 ? history->GetLine(history->GetCount() - 1) : nullptr;
                if (last != nullptr) lastLine = last->GetText();
                if (lastLine.find(expectedLine) == std::string::npos) {
                    hl::MouseButton(1, (++clickAt % 20) == 0);
                    return;
                }
                chara = *GetLocalVariables()->GetVariablePtrByName("chara");
                place = *GetLocalVariables()->GetVariablePtrByName("place");
            }
            if (begun < resumedAt + 120) return;
            after = ProgramScreenPicture();
            begun = -1;
            hl::Close(g_MainWindow);
        });
    }

    DWORD chara = 0, place = 0;
    std::string expectedLine, lastLine;
    DWORD autoSavesAtStart = 0;  // auto saves of a choice when the screen came up
    // Called each frame in which another root (a screen the place selection opened) runs.
    std::function<void(int)> onOtherRoot;
    LONG shownChara = 0;
    int settled = 0, resumedAt = 0, ready = 0;
    kqtest::Image after;  // the adventure's screen once it plays again
    // From the story: the adventure's screen in the frame before the command started the screen.
    kqtest::Image before;
};

TEST_F(PlaceSelectProgram, MinatoAndTheStationByClicks) {
    int step = 0, waitUntil = 0;
    ChooseWith([&](AdvPart::CSelectPlaceTaskBase* base, int frame) {
        auto* t = static_cast<CSelectPlaceTaskV2*>(base);
        if (frame < waitUntil) return;
        auto click = [&](POINT p) {
            hl::MouseMove(p.x, p.y);
            hl::MouseButton(1, true);
        };
        switch (step) {
            case 0:  // anywhere but the buttons switches to 湊
                click(POINT{500, 300});
                break;
            case 2:  // the decide button of 湊, on the right
                click(POINT{930, 94});
                break;
            case 4:  // the station, row 3 of places 1..4
                if (t->state != 4) return;
                click(PlaceLabelCentre(t, 3));
                break;
            default:
                hl::MouseButton(1, false);
                break;
        }
        ++step;
        waitUntil = frame + (step % 2 == 0 ? 40 : 1);
    });
    ASSERT_FALSE(after.pixels.empty()) << "the adventure never came back";
    EXPECT_EQ(shownChara, 1);
    EXPECT_EQ(chara, 2u);
    EXPECT_EQ(place, 3u);
    ASSERT_FALSE(after.pixels.empty()) << "the adventure never came back";
}

TEST_F(PlaceSelectProgram, MinatoAndTheStationByKeys) {
    const int keys[] = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN,
                        SDL_SCANCODE_DOWN,  SDL_SCANCODE_DOWN,   SDL_SCANCODE_RETURN};
    size_t next = 0;
    int waitUntil = 0;
    bool down = false;
    ChooseWith([&](AdvPart::CSelectPlaceTaskBase* t, int frame) {
        if (frame < waitUntil || next >= std::size(keys)) return;
        if (down) {
            hl::KeyUp(keys[next++]);
            down = false;
            waitUntil = frame + (next == 1 || next == 2 ? 40 : 4);
            return;
        }
        if (next == 2 && t->state != 4) return;
        hl::KeyDown(keys[next]);
        down = true;
    });
    EXPECT_EQ(chara, 2u);
    EXPECT_EQ(place, 3u);
    ASSERT_FALSE(after.pixels.empty()) << "the adventure never came back";
}

// The character screen in both layouts shows both companions' faces and names whole. Its "誰と？"
// badge (one of the shown character's decorations) switches the character where no button of the
// other layout lies: after the switch neither 次へ nor the save button is under the pointer, and
// a second click there switches back.
TEST_F(PlaceSelectProgram, BothLayoutsShowFacesAndNamesAndTheBadgeSwitchesBackAndForth) {
    int step = 0, waitUntil = 0;
    POINT badge{};
    LONG shownAfterFirst = 0, shownAfterSecond = 0, decideUnderPointer = -1, saveUnderPointer = -1;
    int badgeInk = 0;
    kqtest::Image akari, minato;
    ChooseWith([&](AdvPart::CSelectPlaceTaskBase* base, int frame) {
        auto* t = static_cast<CSelectPlaceTaskV2*>(base);
        if (frame < waitUntil) return;
        auto click = [&](POINT p) {
            hl::MouseMove(p.x, p.y);
            hl::MouseButton(1, true);
        };
        switch (step) {
            case 0:
                akari = ProgramScreenPicture();
                // The badge: the decoration of the shown character with the badge's dark face
                // around its middle.
                for (const AdvPart::CSelectPlaceElement& d : t->deco[t->shownChara - 1]) {
                    const POINT at{static_cast<LONG>(d.x), static_cast<LONG>(d.y)};
                    int ink = 0;
                    for (LONG y = at.y - 30; y < at.y + 30; ++y)
                        for (LONG x = at.x - 30; x < at.x + 30; ++x)
                            ink += Near(akari.at(x, y), 0x202838, 16);
                    if (ink > badgeInk) badgeInk = ink, badge = at;
                }
                click(badge);
                break;
            case 2:
                shownAfterFirst = t->shownChara;
                decideUnderPointer = t->decideHover;
                saveUnderPointer = t->saveHover;
                minato = ProgramScreenPicture();
                click(badge);  // the pointer has not moved
                break;
            case 4:
                shownAfterSecond = t->shownChara;
                click(POINT{32 + 62, 32 + 62});  // 灯's 次へ
                break;
            case 6:
                if (t->state != 4) return;
                click(PlaceLabelCentre(t, 1));
                break;
            default:
                hl::MouseButton(1, false);
                break;
        }
        ++step;
        waitUntil = frame + (step % 2 == 0 ? 40 : 1);
    });
    ASSERT_FALSE(after.pixels.empty()) << "the adventure never came back";
    EXPECT_EQ(shownChara, 1);
    EXPECT_GT(badgeInk, 60 * 60 / 2) << "the badge at " << badge.x << ", " << badge.y;
    EXPECT_EQ(shownAfterFirst, 2);
    EXPECT_EQ(decideUnderPointer, 0) << "次へ under the pointer after the switch";
    EXPECT_EQ(saveUnderPointer, 0) << "the save button under the pointer after the switch";
    EXPECT_EQ(shownAfterSecond, 1);
    ASSERT_FALSE(akari.pixels.empty());
    ASSERT_FALSE(minato.pixels.empty());
    ExpectFacesAndNames(akari, "灯 shown");
    ExpectFacesAndNames(minato, "湊 shown");
    EXPECT_EQ(chara, 1u);
    EXPECT_EQ(place, 1u);
    if (HasFailure()) {
        kqtest::WritePng(platform::ProgramFolder() + "/place_akari.png", akari);
        kqtest::WritePng(platform::ProgramFolder() + "/place_minato.png", minato);
    }
}

// The down key on the character screen opens the save screen over it; once that closes (a right
// click), the place selection goes on where it was.
TEST_F(PlaceSelectProgram, TheDownKeyOpensTheSaveScreenAndTheScreenResumes) {
    int step = 0, waitUntil = 0, otherFrames = 0;
    LONG stateAfter = 0;
    onOtherRoot = [&](int frame) {
        ++otherFrames;
        if (otherFrames == 60) hl::MouseButton(3, true);
        if (otherFrames == 62) hl::MouseButton(3, false);
        (void)frame;
    };
    ChooseWith([&](AdvPart::CSelectPlaceTaskBase* base, int frame) {
        auto* t = static_cast<CSelectPlaceTaskV2*>(base);
        if (frame < waitUntil) return;
        switch (step) {
            case 0:
                hl::KeyDown(SDL_SCANCODE_DOWN);
                break;
            case 1:
                hl::KeyUp(SDL_SCANCODE_DOWN);
                break;
            case 2:  // back from the save screen
                if (otherFrames == 0) return;
                stateAfter = t->state;
                hl::MouseMove(32 + 62, 32 + 62);  // 灯's decide button; then the list
                hl::MouseButton(1, true);
                break;
            case 3:
                hl::MouseButton(1, false);
                break;
            case 4: {
                if (t->state != 4) return;
                const POINT p = PlaceLabelCentre(t, 1);
                hl::MouseMove(p.x, p.y);
                hl::MouseButton(1, true);
                break;
            }
            default:
                hl::MouseButton(1, false);
                break;
        }
        ++step;
        waitUntil = frame + 2;
    });
    EXPECT_GT(otherFrames, 60);
    EXPECT_EQ(stateAfter, 1);
    EXPECT_EQ(chara, 1u);
    EXPECT_EQ(place, 1u);
}

// From branch B of the slope scene, command 402 starts the second screen after an auto save; the
// marker files in the save folder turn the auto save off, or start the first screen instead
// (which always saves). 湊 and 駅前 are chosen by clicks; the pair's line follows.
TEST_F(PlaceSelectProgram, TheStoryTakesMinatoToTheStation) {
    struct Case {
        const char* marker;
        bool firstScreen;
        bool autoSave;
    };
    const Case cases[] = {
        {nullptr, false, true},
        {"SelectPlace_DisableSave", false, false},
        {"SelectPlace2_Disable", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker != nullptr ? c.marker : "no marker");
        hl::ResetInput();
        chara = place = 0;
        lastLine.clear();
        settled = resumedAt = ready = 0;
        expectedLine = KQ_CP932("駅前の人混みの向こうに");
        int step = 0, waitUntil = 0;
        bool sawFirst = false, sawSecond = false;
        ChooseWith(
            [&](AdvPart::CSelectPlaceTaskBase* t, int frame) {
                auto* v2 = dynamic_cast<CSelectPlaceTaskV2*>(t);
                sawSecond |= v2 != nullptr;
                sawFirst |= v2 == nullptr;
                if (frame < waitUntil) return;
                // Second screen: anywhere switches, the decide button of 湊 on the right, row 3.
                // First screen: the switch button, the picture, row 3 of the list.
                POINT p{};
                switch (step) {
                    case 0:
                        p = v2 != nullptr ? POINT{500, 300} : POINT{60, 480};
                        break;
                    case 2:
                        p = v2 != nullptr ? POINT{930, 94} : POINT{300, 200};
                        break;
                    case 4:
                        if (t->state != 4) return;
                        if (v2 != nullptr) {
                            p = PlaceLabelCentre(v2, 3);
                        } else {
                            p = POINT{550, static_cast<LONG>(
                                               static_cast<AdvPart::CSelectPlaceTask*>(t)->listTop -
                                               9 + 2 * 68 + 30)};
                        }
                        break;
                    default:
                        hl::MouseButton(1, false);
                        ++step;
                        waitUntil = frame + (step % 2 == 0 ? 40 : 1);
                        return;
                }
                hl::MouseMove(p.x, p.y);
                hl::MouseButton(1, true);
                ++step;
                waitUntil = frame + 1;
            },
            true, c.marker);
        EXPECT_EQ(sawFirst, c.firstScreen);
        EXPECT_EQ(sawSecond, !c.firstScreen);
        EXPECT_EQ(autoSavesAtStart, c.autoSave ? 1u : 0u);
        EXPECT_EQ(chara, 2u);
        EXPECT_EQ(place, 3u);
        EXPECT_NE(lastLine.find(expectedLine), std::string::npos);
        // The pair's line over the picture the screen found: the background, 灯 on the left and
        // 湊 on the right above the message window (at the bottom).
        ASSERT_FALSE(before.pixels.empty());
        ASSERT_FALSE(after.pixels.empty());
        const struct {
            const char* what;
            UINT x, y, w, h;
        } regions[] = {{"the background", 0, 0, 140, 360},
                       {"the background", 884, 0, 140, 360},
                       {"灯", 150, 0, 300, 360},
                       {"湊", 574, 0, 300, 360}};
        for (const auto& r : regions) {
            EXPECT_LT(BlackPixels(before, r.x, r.y, r.w, r.h), int(r.w * r.h) / 10)
                << r.what << " before";
            const int changed =
                DifferingPixels(before.Crop(r.x, r.y, r.w, r.h), after.Crop(r.x, r.y, r.w, r.h));
            EXPECT_EQ(changed, 0) << r.what << " after the place selection: " << changed
                                  << " pixels changed, " << BlackPixels(after, r.x, r.y, r.w, r.h)
                                  << " black";
        }
    }
}

}  // namespace
}  // namespace frame_test

namespace frame_test {
namespace {

// The events' end inside the playing adventure: started with a registry, the end body fades to
// black over 800 ms, then the registry ends, the scene is rebuilt with its tray and the script
// moves on to its next command.
TEST_F(PlaceSelectProgram, TheEventsEndFadesRebuildsTheSceneAndMovesOn) {
    int phase = 0, at = 0, fadeFrames = 0;
    bool registryEnded = false, trayBack = false, windowBack = false, fadeGone = false;
    DWORD positionBefore = 0, positionAfter = 0;
    bool initialRan = false;
    Run({}, [&](int frame) {
        if (phase == 0) {
            if (BeginAdventureAtHandOver(&initialRan, 0)) phase = 1;
            return;
        }
        if (frame > 4000) {
            hl::Close(g_MainWindow);
            return;
        }
        CTWork_Adventure* adv = PlayingAdventure();
        if (phase == 1) {
            if (adv == nullptr || ++at < 30) return;
            CTaskInfo* script = adv->scenarioTask;
            EXPECT_EQ(AdvPart::EventStartBody(script, nullptr, 0, nullptr), S_OK);
            EXPECT_NE(adv->eventTask, nullptr);
            ScriptCommandHandler step = nullptr;
            EXPECT_EQ(AdvPart::EventEndBody(script, nullptr, 0, &step), S_OK);
            EXPECT_EQ(step, &AdvPart::EventEndWaitStep);
            positionBefore = GetLocalSceneParam()->GetScenarioPos();
            EXPECT_EQ(SetScenarioCommandStep(script, step, nullptr), S_OK);
            phase = 2;
            return;
        }
        if (phase == 2) {
            CTaskInfo* fade = adv != nullptr ? adv->commandTasks[AdvPart::SLOT_FADE] : nullptr;
            if (fade != nullptr && IsFadeRunning(fade)) {
                ++fadeFrames;
                return;
            }
            if (adv == nullptr || adv->eventTask != nullptr) return;
            registryEnded = true;
            phase = 3, at = frame;
            return;
        }
        if (frame < at + 5) return;
        trayBack = adv != nullptr && adv->trayTask != nullptr && adv->trayTask->IsVisible();
        windowBack = adv != nullptr && adv->windowTasks[0] != nullptr;
        fadeGone = adv != nullptr && adv->commandTasks[AdvPart::SLOT_FADE] == nullptr;
        positionAfter = GetLocalSceneParam()->GetScenarioPos();
        hl::Close(g_MainWindow);
    });
    // 800 ms in frames of at least 16 ms.
    EXPECT_GE(fadeFrames, 40);
    EXPECT_LE(fadeFrames, 52);
    EXPECT_TRUE(registryEnded);
    EXPECT_TRUE(trayBack);
    EXPECT_TRUE(windowBack);
    EXPECT_TRUE(fadeGone);
    EXPECT_NE(positionAfter, positionBefore);
}

}  // namespace
}  // namespace frame_test

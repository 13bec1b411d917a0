/*
 * Runs the title screen as a state machine: the move step calls one phase function per frame, and
 * a phase picks its successor with SetPhase. The opening phases load the images, fade the picture
 * in, wipe the two logos and fade the buttons in; a skip at most of these points jumps to phases
 * 15 and 16, which show the finished screen at once. Ready and Input then wait for the user, whose
 * choice arrives through the form's button notifications, the keys or the popup's closing message.
 * A final choice fades the screen out and is sent to the parent task as a code, with the slot if a
 * save was chosen. Draw only reads the alphas, scales and eases that the phases leave behind.
 */
#include "frontend/button_title.h"

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "dialogs/popup_menu.h"
#include "effects/fade.h"
#include "frontend/title_popup.h"
#include "graphics/graphics.h"
#include "platform/kernel/file_api.h"
#include "save/config_mode.h"
#include "save/save_load_screen.h"
#include "save/slot_operations.h"
#include "sound/sound_command.h"
#include "sound/system_se.h"
#include "ui/ui_control.h"

using DuVUR::CItem;

namespace {

const char kButtonTitleArchive[] = "gd.arc";
const char kButtonTitleImages[] = "title.4ag";
// The one track that StopBgmsExcept spares in phase 1, so music already playing under this number
// goes on without a break.
constexpr LONG kButtonTitleBgm = 17;
constexpr DWORD kButtonTitleMusicFadeMs = 1000;
constexpr DWORD kButtonTitleFadeMs = 1000;
constexpr DWORD kButtonTitleSpriteCapacity = 16;
// Slot numbers run from 1 to this value inclusive.
constexpr DWORD kButtonTitleLastSlot = 100;
// How long the logo wipes take (the phases only wait for them).
constexpr INT kButtonTitleWipeAMs = 600;
constexpr INT kButtonTitleWipeBMs = 400;

// The looks here share the button's size of 153 by 28 and have no offset, so only the place in the
// image differs.
constexpr TitleButtonLayout::Look ButtonTitleLook(LONG srcX, LONG srcY) {
    return TitleButtonLayout::Look{0, 0, srcX, srcY, 153, 28, 0};
}
// Puts a button at x 630. The four looks share one source column and differ in their source row;
// s0 to s3 are the rows for normal, focused, pressed and disabled, in the order that TitleButton's
// look index uses.
constexpr TitleButtonLayout ButtonTitleButtonAt(LONG y, LONG srcX, LONG s0, LONG s1, LONG s2,
                                                LONG s3) {
    return TitleButtonLayout{630,
                             y,
                             153,
                             28,
                             {ButtonTitleLook(srcX, s0), ButtonTitleLook(srcX, s1),
                              ButtonTitleLook(srcX, s2), ButtonTitleLook(srcX, s3)}};
}
// Indexed by page, then by button id. The rows of one button lie 28 apart, which is the height of
// a look: 603, 631, 659, 687. The last two buttons of page 1 use the next block, four rows lower,
// as 603 + 4 * 28 = 715.
const TitleButtonLayout kButtonTitleButtons[2][4] = {
    {ButtonTitleButtonAt(429, 1, 687, 631, 603, 659),
     ButtonTitleButtonAt(469, 154, 687, 631, 603, 659),
     ButtonTitleButtonAt(507, 307, 687, 631, 603, 659),
     ButtonTitleButtonAt(545, 460, 687, 631, 603, 659)},
    {ButtonTitleButtonAt(431, 613, 687, 631, 603, 659),
     ButtonTitleButtonAt(469, 766, 687, 631, 603, 659),
     ButtonTitleButtonAt(507, 1, 799, 743, 715, 771),
     ButtonTitleButtonAt(546, 154, 799, 743, 715, 771)},
};

// Right and bottom are exclusive, so this is an 800 by 600 picture that starts at pixel (1, 1) of
// the texture.
const RECT kButtonTitlePicture{1, 1, 801, 601};

ButtonTitleBgmHook g_buttonTitleBgmHook = nullptr;

// The hook sees the operation and number before the sound call and whatever its result. A failed
// sound command is only reported as a warning, so the title goes on without music.
void ButtonTitleMusic(DWORD op, LONG number, bool loop, DWORD fadeMs, DWORD volume) {
    if (g_buttonTitleBgmHook != nullptr) g_buttonTitleBgmHook(op, number);
    const HRESULT hr = SoundCommandBgm(op, number, loop, fadeMs, volume);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_WARNING, kTextWarning);
}

// Stops at the first slot whose path exists. Only the file's presence counts; its contents are not
// read, so a damaged save counts as used.
bool ButtonTitleAnySlotUsed() {
    char path[MAX_PATH];
    for (DWORD n = 1; n <= kButtonTitleLastSlot; ++n)
        if (GetSlotPath(path, n) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            return true;
    return false;
}

// The item system calls a plain function, so the work travels as the form pointer that BuildPage
// sets with SetForm.
DWORD ButtonTitleFormProc(CItem* item, DWORD message, void* param, void* form) {
    auto* w = static_cast<CTWork_Title*>(form);
    if (w == nullptr) return CItem::DefaultProc(item, message, param, form);
    return w->ButtonProc(item, message, param);
}

TaskMsgResult ButtonTitleMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    CTWork_Title* w = ButtonTitleWork(task);
    return w != nullptr ? w->OnMessage(message, param) : 0;
}

// Maps elapsed time to an alpha from 0 to 255, rounding down: 500 of 1000 ms gives 127. Callers
// must pass a time below the duration, which they ensure by handling the end of the fade first.
WORD ButtonTitleAlpha(DWORD t, DWORD duration) {
    return static_cast<WORD>(t * 255 / duration);
}

CTaskWorkAlloc<CTWork_Title> g_buttonTitleAlloc;

}  // namespace

// Out-of-range arguments are folded into the table: a page other than 0 means page 1, and the
// button number keeps its low two bits, so button 5 gives button 1.
const TitleButtonLayout& GetTitleButtonLayout(DWORD page, DWORD button) {
    return kButtonTitleButtons[page != 0 ? 1 : 0][button & 3];
}

void SetButtonTitleBgmHook(ButtonTitleBgmHook hook) {
    g_buttonTitleBgmHook = hook;
}

// The position in this table is the phase number that the SetPhase calls write as a literal.
// Inserting or moving an entry shifts the numbers after it, so those calls must change with it.
const CTWork_Title::PhaseFn CTWork_Title::kPhases[kPhaseCount] = {
    &CTWork_Title::PhaseIdle,        &CTWork_Title::PhaseStopMusic,
    &CTWork_Title::PhaseLoad,        &CTWork_Title::PhasePass3,
    &CTWork_Title::PhasePass4,       &CTWork_Title::PhasePass5,
    &CTWork_Title::PhaseShow,        &CTWork_Title::PhaseResetTimer,
    &CTWork_Title::PhaseBeforeMusic, &CTWork_Title::PhaseMusic,
    &CTWork_Title::PhasePictureIn,   &CTWork_Title::PhaseLogoA,
    &CTWork_Title::PhaseBuildMain,   &CTWork_Title::PhasePass13,
    &CTWork_Title::PhaseButtonsIn,   &CTWork_Title::PhaseSkipMusic,
    &CTWork_Title::PhaseSkipShow,    &CTWork_Title::PhaseInput,
    &CTWork_Title::PhaseReady,       &CTWork_Title::PhaseSwitchStart,
    &CTWork_Title::PhaseSwitchOut,   &CTWork_Title::PhaseSwitchBuild,
    &CTWork_Title::PhaseSwitchIn,    &CTWork_Title::PhaseBeforeLoad,
    &CTWork_Title::PhaseLoadScreen,  &CTWork_Title::PhaseAfterLoad,
    &CTWork_Title::PhaseBeforePopup, &CTWork_Title::PhasePopupOpen,
    &CTWork_Title::PhasePopupChoice, &CTWork_Title::PhaseConfig,
    &CTWork_Title::PhaseFadeOut,     &CTWork_Title::PhaseReport,
};

// The form goes first because it and its buttons hold pointers to this object, and its
// notifications would otherwise reach a work that is being destroyed.
CTWork_Title::~CTWork_Title() {
    DeleteForm();
    for (CVTexture*& t : textures) {
        if (t != nullptr) g_Graphics.ReleaseTexture(t);
        t = nullptr;
    }
    sprite.Release();
}

// The buttons were created under the form, so their pointers are only cleared here and not deleted
// one by one. With buttonCount at 0, ButtonProc ignores notifications and Draw leaves the buttons
// out until BuildPage has finished again.
void CTWork_Title::DeleteForm() {
    if (form != nullptr) g_UiControl.DeleteItem(form);
    form = nullptr;
    for (TitleButton& b : buttons) b.button = nullptr;
    buttonCount = 0;
}

// The range check keeps the table lookup in RunPhase within bounds; a bad number leaves the
// current phase in place. The new phase runs on the next call of RunPhase, not at once.
HRESULT CTWork_Title::SetPhase(DWORD n) {
    if (n >= kPhaseCount) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    phase = n;
    return S_OK;
}

// The eases move before the phase runs, so a phase that asks IsMoving sees this frame's state. A
// logo that is not visible yet does not advance.
HRESULT CTWork_Title::RunPhase(DWORD frameMs) {
    if (logoVisible[0] != 0) logoEaseA.UpdateMs(frameMs);
    if (logoVisible[1] != 0) logoEaseB.UpdateMs(frameMs);
    const PhaseFn fn = kPhases[phase];
    const HRESULT hr = (this->*fn)(frameMs);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// Besides telling whether to skip, this records the device in byPointer. PhaseReady reads it
// later: after a skip by pointer no button is given the focus.
bool CTWork_Title::SkipPressed() {
    if (g_Input.IsPush(0x180) != 0 || g_Input.IsHold(0x1000) != 0) {
        byPointer = 0;
        return true;
    }
    if (g_Input.IsPush(0x3) != 0) {
        byPointer = 1;
        return true;
    }
    return false;
}

// Each of the first three images gets its own video texture, filled from the system-memory image.
// They stay in textures until the destructor releases them, also when a later image fails.
HRESULT CTWork_Title::LoadImages() {
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, kButtonTitleArchive, kButtonTitleImages, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = images.Load4agFromHandle(reader.GetHandle(), kButtonTitleImages, nullptr, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The loop below takes images 0 to 2, so an image file with fewer is refused before anything
    // is created.
    if (images.GetCount() < 3)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    for (UINT i = 0; i < 3; ++i) {
        CSTexture* image = images.GetTexture(i);
        D3DSURFACE_DESC desc{};
        hr = image != nullptr ? image->GetDesc(&desc) : E_FAIL;
        if (SUCCEEDED(hr))
            hr = g_Graphics.CreateTexture(&textures[i], desc.Width, 1, D3DFMT_UNKNOWN, false, "");
        if (FAILED(hr)) {
            // The slot is cleared so that the destructor does not release a texture that was never
            // created.
            textures[i] = nullptr;
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        hr = textures[i]->AttachSTexture(image);
        if (SUCCEEDED(hr)) hr = textures[i]->UpdateFromSTexture(false);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Replaces the current form, if there is one, with the four buttons of a page. The form starts
// disabled and takes no input until PhaseReady enables it, so the buttons can fade in first. If a
// button cannot be created, the form stays for DeleteForm to remove and buttonCount stays 0.
HRESULT CTWork_Title::BuildPage(DWORD newPage) {
    DeleteForm();
    page = newPage != 0 ? 1 : 0;
    DuVUR::SItemDesc desc;
    desc.id = 0;
    desc.flags = 4;
    desc.w = 1024;
    desc.h = 576;
    desc.user = reinterpret_cast<std::uintptr_t>(this);
    form = g_UiControl.CreateItem(g_UiControl.GetRootItem(), DuVUR::kItemKindItem, &desc, nullptr);
    if (form == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    form->SetProc(ButtonTitleFormProc);
    form->SetForm(this);
    form->SetLayer(g_UiControl.GetLayer());
    form->Enable(false);
    const bool cleared = GetGlobalSaveData() != nullptr && GetGlobalSaveData()->IsGameCleared() > 0;
    for (DWORD i = 0; i < 4; ++i) {
        TitleButton& b = buttons[i];
        b.layout = &kButtonTitleButtons[page][i];
        // Only the third button of the main page, which leads to page 1, depends on a cleared
        // game. Missing global save data counts as not cleared.
        const bool disabled = page == 0 && i == 2 && !cleared;
        DuVUR::SItemDesc bd;
        bd.id = i;
        bd.flags = disabled ? DuVUR::kItemDisabled : 5;
        bd.x = b.layout->x;
        bd.y = b.layout->y;
        bd.w = b.layout->width;
        bd.h = b.layout->height;
        // Up and left go to the previous button, down and right to the next, so both key axes walk
        // the same column.
        bd.linkUp = DuVUR::kLinkPrev;
        bd.linkLeft = DuVUR::kLinkPrev;
        bd.linkDown = DuVUR::kLinkNext;
        bd.linkRight = DuVUR::kLinkNext;
        bd.owner = this;
        b.button = g_UiControl.CreateItem(form, DuVUR::kItemKindButton, &bd, nullptr);
        if (b.button == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        b.look = disabled ? 3 : 0;
    }
    // Set last, so that notifications sent while the buttons are being created are dropped by the
    // id check in ButtonProc.
    buttonCount = 4;
    return S_OK;
}

// Turns a button into the next phase and, for a final choice, the code for the parent. On page 0,
// button 0 ends with code 0 and button 3 with code 2, while button 1 opens the load screen and
// button 2 switches pages. On page 1, button 3 switches back and buttons 0 to 2 end with codes 4
// to 6. Code 1 is set in PhaseAfterLoad, once a slot is known.
void CTWork_Title::Choose(DWORD id) {
    // Every choice takes the buttons away until the next phase gives them back, as the keys of
    // the page do: a form left enabled would take a second click during the fade or before the
    // load screen opens, and that choice would replace the first one.
    if (form != nullptr) form->Enable(false);
    if (page == 0) {
        switch (id) {
            case 0:
                code = 0;
                RequestSystemSe(3);
                SetPhase(30);
                return;
            case 1:
                RequestSystemSe(1);
                SetPhase(23);
                return;
            case 2:
                RequestSystemSe(1);
                SetPhase(19);
                return;
            default:
                code = 2;
                RequestSystemSe(1);
                SetPhase(30);
                return;
        }
    }
    if (id == 3) {
        RequestSystemSe(1);
        SetPhase(19);
        return;
    }
    code = 4 + id;
    RequestSystemSe(3);
    SetPhase(30);
}

DWORD CTWork_Title::ButtonProc(CItem* item, DWORD message, void* param) {
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) {
        const auto* notify = static_cast<const DuVUR::SNotify*>(param);
        CItem* child = notify->item;
        const DWORD id = child != nullptr ? child->GetId() : 0xFFFFFFFFu;
        // The id alone is not enough: the item must be the one stored under that id, so a
        // notification from an item of another page or form cannot index the array.
        if (child == nullptr || id >= buttonCount || buttons[id].button != child) return 0;
        TitleButton& b = buttons[id];
        switch (notify->code) {
            case 1:
                b.look = 0;
                break;
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                byPointer = 0;
                b.look = 1;
                RequestSystemSe(0);
                break;
            case DuVUR::UIN_PRESSED:
                b.look = 2;
                break;
            case DuVUR::UIN_PRESS_LEFT:
            case DuVUR::UIN_FOCUS_LOST:
                b.look = 0;
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                // Remembered for the screens that open next, and for PhaseReady, which sets a
                // default focus only after a choice by key.
                byPointer = notify->code == DuVUR::UIN_CLICKED ? 1 : 0;
                b.look = 1;
                Choose(id);
                break;
            default:
                break;
        }
        return 0;
    }
    // When navigation enters the form, the first button receives the focus.
    if (message == DuVUR::UIM_NAVIGATED_INTO && param != nullptr && buttons[0].button != nullptr) {
        static_cast<DuVUR::SNavigatedInto*>(param)->target = buttons[0].button;
        return 0;
    }
    return CItem::DefaultProc(item, message, param, nullptr);
}

// The popup reports its closing here, outside the phase functions. The task comparison drops
// messages from a menu other than the one this title opened, and the null test keeps an unset
// popupTask from matching a message without a task.
TaskMsgResult CTWork_Title::OnMessage(UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST) return 0;
    if (param == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    const auto* m = reinterpret_cast<const GsMenu::SPopupMenuMessage*>(param);
    if (m->task != nullptr && m->task == popupTask && m->kind == GsMenu::POPUP_MENU_CLOSED) {
        slotOrChoice = m->value;
        SetPhase(28);
    }
    return 0;
}

// Brings the opening to its end state from whatever point the skip interrupted: full alphas,
// normal scale and both logos complete.
void CTWork_Title::ShowEverything() {
    pictureAlpha = 255;
    unusedAlpha = 0;
    buttonAlpha = 255;
    buttonScaleX = buttonScaleY = 1.0f;
    logoVisible[0] = logoVisible[1] = 1;
    // A wipe that has not started yet is started first, so that finishing it reveals its logo
    // picture.
    logoEaseA.StartMs(kButtonTitleWipeAMs, logoEaseA.GetValue(), 1.0f, -1);
    logoEaseB.StartMs(kButtonTitleWipeBMs, logoEaseB.GetValue(), 1.0f, -1);
    logoEaseA.Finish();
    logoEaseB.Finish();
}

// ---- phases ----

HRESULT CTWork_Title::PhaseIdle(DWORD) {
    return S_OK;
}

HRESULT CTWork_Title::PhaseStopMusic(DWORD) {
    // Other tracks fade out over a second while the images load.
    StopBgmsExcept(kButtonTitleBgm, kButtonTitleMusicFadeMs);
    return SetPhase(2);
}

HRESULT CTWork_Title::PhaseLoad(DWORD) {
    const HRESULT hr = LoadImages();
    if (FAILED(hr)) return hr;
    return SetPhase(3);
}

HRESULT CTWork_Title::PhasePass3(DWORD) {
    return SetPhase(4);
}
HRESULT CTWork_Title::PhasePass4(DWORD) {
    return SetPhase(5);
}
HRESULT CTWork_Title::PhasePass5(DWORD) {
    return SetPhase(6);
}

HRESULT CTWork_Title::PhaseShow(DWORD) {
    // Skipping before ShowTask is fine, since PhaseSkipShow shows the task itself.
    if (SkipPressed()) return SetPhase(15);
    ShowTask(task);
    return SetPhase(7);
}

HRESULT CTWork_Title::PhaseResetTimer(DWORD) {
    if (SkipPressed()) return SetPhase(15);
    timerMs = 0;
    return SetPhase(8);
}

HRESULT CTWork_Title::PhaseBeforeMusic(DWORD) {
    if (SkipPressed()) return SetPhase(15);
    return SetPhase(9);
}

HRESULT CTWork_Title::PhaseMusic(DWORD) {
    if (SkipPressed()) return SetPhase(15);
    ButtonTitleMusic(1, kButtonTitleBgm, true, 0, 255);
    return SetPhase(10);
}

HRESULT CTWork_Title::PhasePictureIn(DWORD frameMs) {
    if (SkipPressed()) return SetPhase(15);
    timerMs += frameMs;
    if (timerMs >= 1000) {
        timerMs = 0;
        pictureAlpha = 255;
        logoVisible[0] = logoVisible[1] = 1;
        logoEaseA.StartMs(kButtonTitleWipeAMs, 0.0f, 1.0f, -1);
        // The second logo is already marked visible but is held at 0, where Draw leaves it out,
        // until PhaseLogoA starts its real wipe.
        logoEaseB.StartMs(kButtonTitleWipeBMs, 0.0f, 0.0f, 0);
        return SetPhase(11);
    }
    pictureAlpha = ButtonTitleAlpha(timerMs, 1000);
    return S_OK;
}

HRESULT CTWork_Title::PhaseLogoA(DWORD) {
    if (SkipPressed()) return SetPhase(15);
    if (logoEaseA.IsMoving()) return S_OK;
    timerMs = 0;
    // The second wipe only starts here. The buttons are built while it runs, and PhaseButtonsIn
    // waits for it before fading them in.
    logoEaseB.StartMs(kButtonTitleWipeBMs, 0.0f, 1.0f, -1);
    return SetPhase(12);
}

HRESULT CTWork_Title::PhaseBuildMain(DWORD) {
    if (SkipPressed()) return SetPhase(15);
    timerMs = 0;
    // Alpha 0 keeps the new buttons off the screen until PhaseButtonsIn raises it.
    buttonAlpha = 0;
    buttonScaleX = buttonScaleY = 1.0f;
    const HRESULT hr = BuildPage(0);
    if (FAILED(hr)) return hr;
    return SetPhase(14);
}

HRESULT CTWork_Title::PhasePass13(DWORD) {
    if (SkipPressed()) return SetPhase(15);
    return SetPhase(14);
}

HRESULT CTWork_Title::PhaseButtonsIn(DWORD frameMs) {
    if (SkipPressed()) return SetPhase(15);
    if (logoEaseB.IsMoving()) return S_OK;
    timerMs += frameMs;
    if (timerMs >= 200) {
        buttonAlpha = 255;
        return SetPhase(18);
    }
    buttonAlpha = ButtonTitleAlpha(timerMs, 200);
    return S_OK;
}

HRESULT CTWork_Title::PhaseSkipMusic(DWORD) {
    // The skip can come before or after PhaseMusic, so the track is started only if it is not
    // playing; starting it again would restart it.
    if (!IsBgmPlaying(kButtonTitleBgm)) ButtonTitleMusic(1, kButtonTitleBgm, true, 0, 255);
    return SetPhase(16);
}

HRESULT CTWork_Title::PhaseSkipShow(DWORD) {
    ShowEverything();
    // A skip during the button fade finds the page already built; BuildPage deletes that form
    // first, so there are never two.
    const HRESULT hr = BuildPage(0);
    if (FAILED(hr)) return hr;
    ShowTask(task);
    return SetPhase(18);
}

// Handles the shortcuts that work without a button; clicks on buttons come through ButtonProc
// instead. Each shortcut disables the form before it leaves, so that no button can be chosen while
// the next phases run. On page 1 the only shortcut is the one back to the main page.
HRESULT CTWork_Title::PhaseInput(DWORD) {
    if (page == 1) {
        if (g_Input.IsPush(0x102) != 0) {
            byPointer = g_Input.IsPush(0x2) != 0 ? 1 : 0;
            form->Enable(false);
            RequestSystemSe(2);
            return SetPhase(19);
        }
        return S_OK;
    }
    if (g_Input.IsPush(0x202) != 0) {
        byPointer = g_Input.IsPush(0x2) != 0 ? 1 : 0;
        form->Enable(false);
        RequestSystemSe(1);
        // The phase is set before the popup opens, so a closing message that arrives during the
        // call is not overwritten by it.
        HRESULT hr = SetPhase(26);
        if (SUCCEEDED(hr))
            hr = OpenTitlePopup(&popupTask, task, &popupMenu, textures[1], byPointer);
        return hr;
    }
    if (g_Input.IsPush(0x200000) != 0) {
        byPointer = 0;
        form->Enable(false);
        RequestSystemSe(1);
        return SetPhase(23);
    }
    if (g_Input.IsPush(0x80000) != 0) {
        byPointer = 0;
        form->Enable(false);
        RequestSystemSe(1);
        g_FrameTimer.ResetDelta();
        return SetPhase(29);
    }
    return S_OK;
}

// The common return point after the opening, a page switch, a cancelled load, the popup and the
// config mode. It gives the form its input back and passes on to PhaseInput.
HRESULT CTWork_Title::PhaseReady(DWORD) {
    form->Enable(true);
    if (byPointer == 0 && GetGameSystemInf()->IsAutoSelectDefault()) {
        // With a save present the main page starts on button 1, which opens the load screen,
        // otherwise on button 0. Page 1 starts on button 0 either way.
        const DWORD id = page == 0 && ButtonTitleAnySlotUsed() ? 1 : 0;
        if (buttons[id].button != nullptr) buttons[id].button->SetFocus(false);
    }
    return SetPhase(17);
}

HRESULT CTWork_Title::PhaseSwitchStart(DWORD) {
    timerMs = 0;
    return SetPhase(20);
}

HRESULT CTWork_Title::PhaseSwitchOut(DWORD frameMs) {
    timerMs += frameMs;
    // Clamped so that a long frame cannot push the alpha below 0. At 50 ms the alpha is 255 - 127
    // = 128 and the scales are 1.2 and 0.7; at 100 ms they are 0, 1.4 and 0.4.
    const DWORD t = timerMs < 100 ? timerMs : 100;
    buttonAlpha = static_cast<WORD>(255 - t * 255 / 100);
    buttonScaleX = 1.0f + 0.4f * static_cast<float>(t) / 100.0f;
    buttonScaleY = 1.0f - 0.6f * static_cast<float>(t) / 100.0f;
    if (timerMs >= 100) return SetPhase(21);
    return S_OK;
}

HRESULT CTWork_Title::PhaseSwitchBuild(DWORD) {
    // BuildPage changes page itself, so the other page is worked out from the old value here.
    const HRESULT hr = BuildPage(page == 0 ? 1 : 0);
    if (FAILED(hr)) return hr;
    timerMs = 0;
    buttonAlpha = 0;
    // PhaseSwitchOut left the buttons stretched to 1.4 by 0.4; the new page fades in at its normal
    // size.
    buttonScaleX = buttonScaleY = 1.0f;
    return SetPhase(22);
}

HRESULT CTWork_Title::PhaseSwitchIn(DWORD frameMs) {
    timerMs += frameMs;
    if (timerMs >= 200) {
        buttonAlpha = 255;
        return SetPhase(18);
    }
    buttonAlpha = ButtonTitleAlpha(timerMs, 200);
    return S_OK;
}

HRESULT CTWork_Title::PhaseBeforeLoad(DWORD) {
    return SetPhase(24);
}

HRESULT CTWork_Title::PhaseLoadScreen(DWORD) {
    // Cleared first, so that an older slot or popup choice is not taken for the result if the
    // screen writes nothing.
    slotOrChoice = kNoSlot;
    // The screen writes the slot as a LONG (-1: nothing chosen).
    const HRESULT hr = OpenLoadScreen(nullptr, reinterpret_cast<LONG*>(&slotOrChoice), byPointer);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return SetPhase(25);
}

HRESULT CTWork_Title::PhaseAfterLoad(DWORD) {
    if (slotOrChoice != kNoSlot) {
        code = 1;
        return SetPhase(30);
    }
    // Nothing was chosen, so the title goes back to the page it showed and PhaseReady enables its
    // form again.
    return SetPhase(18);
}

HRESULT CTWork_Title::PhaseBeforePopup(DWORD) {
    return SetPhase(27);
}

// Stays here until the popup's closing message moves the title to phase 28. The 0x200 input closes
// the menu even with an item focused; the 0x2 input does so only when none is, because on an item
// it belongs to the menu.
HRESULT CTWork_Title::PhasePopupOpen(DWORD) {
    const bool menuKey = g_Input.IsPush(0x200) != 0;
    if ((g_Input.IsPush(0x2) != 0 || menuKey) && GsMenu::IsPopupMenuOpen(popupTask) &&
        (menuKey || !GsMenu::IsPopupMenuItemFocused(popupTask))) {
        byPointer = 0;
        GsMenu::ClosePopupMenu(popupTask);
    }
    // No phase is set after the close request, because OnMessage may already have set phase 28
    // during the call.
    return S_OK;
}

HRESULT CTWork_Title::PhasePopupChoice(DWORD) {
    popupTask = nullptr;
    const DWORD choice = slotOrChoice;
    // The field is shared with the load screen's slot, so the popup's value is taken out and the
    // field reset at once.
    slotOrChoice = kNoSlot;
    if (choice == TITLE_POPUP_CONFIG) {
        form->Enable(false);
        g_FrameTimer.ResetDelta();
        return SetPhase(29);
    }
    // A choice of 0 means there is nothing to carry out.
    if (choice != 0) HandleTitlePopupChoice(choice);
    return SetPhase(18);
}

HRESULT CTWork_Title::PhaseConfig(DWORD) {
    const HRESULT hr = OpenConfigMode(&byPointer);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Keeps the time spent in the config mode from being counted as one long frame by the phases
    // that follow.
    g_FrameTimer.ResetDelta();
    return SetPhase(18);
}

HRESULT CTWork_Title::PhaseFadeOut(DWORD) {
    // The music and the picture fade over the same 1000 ms, so they end together.
    ButtonTitleMusic(0, kButtonTitleBgm, false, kButtonTitleMusicFadeMs, 256);
    // The priority is set relative to the title's own, so the fade keeps its distance of 100
    // whatever value the creator passed.
    const HRESULT hr = CreateFadeTask(&fadeTask, task, kButtonTitleFadeMs, 0x000000, false, 0, 0,
                                      task->GetDrawPriority() + 100);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return SetPhase(31);
}

HRESULT CTWork_Title::PhaseReport(DWORD) {
    // A press during the fade cuts it short, and the result is sent in the same frame if no fade
    // is running any more.
    if (SkipPressed()) {
        EndTask(fadeTask);
        fadeTask = nullptr;
    }
    if (IsFadeRunning(fadeTask)) return S_OK;
    HideTask(task);
    task->Stop();
    // The record lives on this stack frame, so the receiver has to copy what it needs before the
    // call returns. The slot is filled in only for code 1; other codes send 0.
    TaskRequestRecord record{task, code, code == 1 ? slotOrChoice : 0};
    task->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
    // Phase 0 does nothing, so the choice is sent once even if the move step runs again.
    return SetPhase(0);
}

// ---- drawing ----

HRESULT CTWork_Title::Draw() {
    // There is no picture before PhaseLoad has run, and that is not an error.
    CVTexture* texture = PictureTexture();
    if (texture == nullptr) return S_OK;
    HRESULT hr = DrawSprite(&g_Graphics, nullptr, 0, 0, texture, &kButtonTitlePicture, 0.0f, 0.0f,
                            1.0f, 1.0f, 0.0f, 0xFFFFFF, pictureAlpha, 0);
    if (FAILED(hr)) return hr;
    if (logoVisible[0] != 0) {
        // The first logo is uncovered from left to right by widening the source: at 0.5 the first
        // 247 of its 495 columns are drawn. Width 0 is left out, as there is nothing to draw.
        const LONG w = static_cast<LONG>(495.0f * logoEaseA.GetValue());
        if (w > 0) {
            const RECT src{516, 721, 516 + w, 721 + 303};
            hr = DrawSprite(&g_Graphics, nullptr, 30, 25, texture, &src, 0.0f, 0.0f, 1.0f, 1.0f,
                            0.0f, 0xFFFFFF, 255, 0);
            if (FAILED(hr)) return hr;
        }
    }
    if (logoVisible[1] != 0) {
        const float b = logoEaseB.GetValue();
        // The second logo is uncovered downwards and fades in with the same value: at 0.5 it shows
        // 301 of 602 rows at alpha 127.
        const LONG h = static_cast<LONG>(602.0f * b);
        if (h > 0) {
            const RECT src{808, 4, 808 + 153, 4 + h};
            hr = DrawSprite(&g_Graphics, nullptr, 628, 0, texture, &src, 0.0f, 0.0f, 1.0f, 1.0f,
                            0.0f, 0xFFFFFF, static_cast<WORD>(255.0f * b), 0);
            if (FAILED(hr)) return hr;
        }
    }
    if (buttonAlpha == 0 || buttonCount == 0) return S_OK;
    sprite.Clear();
    sprite.SetBlend(0);
    sprite.SetTexture(texture);
    for (DWORD i = 0; i < buttonCount; ++i) {
        const TitleButton& b = buttons[i];
        if (b.layout == nullptr) continue;
        // A look number outside the table falls back to the normal look.
        const TitleButtonLayout::Look& look = b.layout->looks[b.look < 4 ? b.look : 0];
        const RECT src{look.srcX, look.srcY, look.srcX + look.width, look.srcY + look.height};
        // Scaled about its centre, which stays on the button's centre: at scale 1 the picture
        // covers the button's item, where the pointer finds it. With the origin at the centre
        // and the position left at the item's corner, the origin being the point of the picture
        // that lands on the position, every button would be drawn half its size up and left of
        // where the pointer hits it.
        const float ox = static_cast<float>(b.layout->width) / 2.0f;
        const float oy = static_cast<float>(b.layout->height) / 2.0f;
        // For button 0 of page 0 the position is (630 + 76, 429 + 14) = (706, 443) and the origin
        // (76.5, 14), so the scaling in PhaseSwitchOut spreads it evenly to both sides.
        sprite.AddSpriteEx(b.layout->x + look.offsetX + b.layout->width / 2,
                           b.layout->y + look.offsetY + b.layout->height / 2, &src, ox, oy,
                           buttonScaleX, buttonScaleY, 0.0f, 0xFFFFFF, buttonAlpha);
    }
    hr = sprite.Draw(&g_Graphics, nullptr);
    // The sprite lets go of the texture after each draw, so it does not keep a pointer to one that
    // the work releases.
    sprite.SetTexture(nullptr);
    return hr;
}

// ---- task ----

CTWork_Title* ButtonTitleWork(CTaskInfo* task) {
    CTWork_Title* w = nullptr;
    const HRESULT hr = CastTaskWork<CTWork_Title>(task, &w);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return nullptr;
    }
    return w;
}

// Resets the render state and viewport, since other drawing in the same frame may have changed
// them.
CTWork_Title* ButtonTitlePrepareDraw(CTaskInfo* task) {
    CTWork_Title* w = ButtonTitleWork(task);
    if (w == nullptr) return nullptr;
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    return w;
}

TaskResult* ButtonTitleMove(TaskResult* out, CTaskInfo* task) {
    CTWork_Title* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Title>(task, &w);
    if (SUCCEEDED(hr)) hr = w->RunPhase(g_FrameTimer.GetFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ButtonTitleDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_Title* w = ButtonTitlePrepareDraw(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // A scene that cannot begin only costs this frame; the step still counts as done and the task
    // goes on.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    const HRESULT hr = w->Draw();
    // Ends the scene before the result is checked, so a failed draw does not leave it open.
    g_Graphics.EndScene();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// Sets up the task completely before linking it to the parent. On failure the new task is released
// and the caller's slot cleared, so the caller is not left with a pointer to a dead task.
HRESULT CreateButtonTitleTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                              DWORD drawPriority) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, &DeleteWorkRelease, &g_buttonTitleAlloc, "CTWork_Title") == nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTWork_Title* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Title>(task, &w);
    if (SUCCEEDED(hr)) hr = w->sprite.Create(kButtonTitleSpriteCapacity);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    w->task = task;
    // Phase 1 starts the opening; phase 0 would leave the title idle.
    w->SetPhase(1);
    task->SetMessageProc(ButtonTitleMessageProc);
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(&ButtonTitleMove, nullptr);
    task->SetDrawStep(&ButtonTitleDraw, nullptr);
    // The title starts hidden and is shown by phase 6 or, after a skip, phase 16, when the images
    // are loaded.
    HideTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}

// The sheet's templates and its page procedures.
#include <cstdio>

#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "save/setting_sheet.h"
#include "sound/sound_manager.h"
#include "sound/system_se.h"

using platform::dialogs::DialogBuilder;

namespace {

CSettingWork* PageWork(HWND page) {
    return reinterpret_cast<CSettingWork*>(GetWindowLongPtrA(page, DWLP_USER));
}

// ---- サウンド ----

struct VolumeSlider {
    int slider;
    int text;
    DWORD bank;
    bool live;
};
constexpr VolumeSlider kVolumeSliders[] = {
    {1026, 1164, 0, true}, {1027, 1165, 1, true}, {1028, 1166, 2, true},
    {1029, 1167, 3, true}, {1030, 1163, 4, false}, {1032, 1169, 5, true},
};
struct SoundCheck {
    int id;
    DWORD bit;
    bool live;
};
constexpr SoundCheck kSoundChecks[] = {
    {1059, 0, true}, {1060, 1, true}, {1061, 2, false}, {1063, 3, false},
    {1160, 4, false}, {1188, 5, true}, {1189, 6, false},
};
constexpr int kSoundControls[] = {1049, 1052, 1055, 1062, 1026, 1027, 1028, 1029, 1032, 1164,
                                  1165, 1166, 1167, 1059, 1060, 1061, 1063, 1160, 1189};

void ShowVolume(HWND page, const VolumeSlider& s, LONG volume) {
    char text[32];
    if (s.bank == 4)
        std::snprintf(text, sizeof text, "%.1f%%", volume * 100.0 / 255.0);
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(volume));
    SetDlgItemTextA(page, s.text, text);
}

INT_PTR CALLBACK SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageWork(page);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    switch (message) {
    case WM_INITDIALOG: {
        for (const SoundCheck& c : kSoundChecks)
            CheckDlgButton(page, c.id, v.IsSoundBit(c.bit) ? BST_CHECKED : BST_UNCHECKED);
        if (!SettingSoundAvailable() && !work->standalone) {
            for (int id : kSoundControls) EnableWindow(GetDlgItem(page, id), FALSE);
            return TRUE;
        }
        for (const VolumeSlider& s : kVolumeSliders) {
            HWND bar = GetDlgItem(page, s.slider);
            InitVolumeTrackbar(bar);
            SendMessageA(bar, TBM_SETPOS, TRUE, v.GetVolume(s.bank));
            ShowVolume(page, s, v.GetVolume(s.bank));
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        for (const SoundCheck& c : kSoundChecks) {
            if (LOWORD(wParam) != c.id) continue;
            const bool on = IsDlgButtonChecked(page, c.id) == BST_CHECKED;
            v.SetSoundBit(c.bit, on);
            if (c.live) {
                GetGameSystemInf()->SetSoundBit(c.bit, on);
                if (auto* m = GetSettingSheetHost().soundManager) m->ReplayAll();
            }
            return TRUE;
        }
        return FALSE;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        for (const VolumeSlider& s : kVolumeSliders) {
            HWND bar = GetDlgItem(page, s.slider);
            const LONG pos = static_cast<LONG>(SendMessageA(bar, TBM_GETPOS, 0, 0));
            if (pos == v.GetVolume(s.bank)) continue;
            v.SetVolume(s.bank, pos);
            ShowVolume(page, s, pos);
            if (s.live) {
                GetGameSystemInf()->SetVolume(s.bank, pos);
                if (auto* m = GetSettingSheetHost().soundManager) m->UpdateAllVolumes();
            }
        }
        return TRUE;
    }
    }
    return FALSE;
}

INT_PTR CALLBACK PlainPageProc(HWND page, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG && PageWork(page) != nullptr ? TRUE : FALSE;
}

const SettingPageRow kPages[] = {
    {1, PROPSHEET_NO_PAGE, KQ_CP932("サウンド"), 138, SoundPageProc, 1, nullptr},
    {13, PROPSHEET_NO_PAGE, KQ_CP932("キャラクター"), 197, PlainPageProc, 1, nullptr},
    {2, PROPSHEET_NO_PAGE, KQ_CP932("テキスト"), 141, PlainPageProc, 1, nullptr},
    {5, PROPSHEET_NO_PAGE, KQ_CP932("キー"), 165, PlainPageProc, 1, nullptr},
    {8, PROPSHEET_NO_PAGE, KQ_CP932("マウス"), 174, PlainPageProc, 1, nullptr},
    {14, PROPSHEET_NO_PAGE, KQ_CP932("画面"), 206, PlainPageProc, 1, nullptr},
    {6, PROPSHEET_NO_PAGE, KQ_CP932("確認メッセージ"), 172, PlainPageProc, 1, nullptr},
    {3, PROPSHEET_NO_PAGE, KQ_CP932("その他"), 151, PlainPageProc, 1, nullptr},
    {PROPSHEET_NO_PAGE, 0, nullptr, 0, nullptr, 0, nullptr},
};

DialogBuilder Page(int height) {
    DialogBuilder b(300, height);
    b.Style(WS_CHILD | DS_CONTROL | DS_SETFONT).Font(KQ_CP932("ＭＳ Ｐゴシック"), 9);
    return b;
}

platform::dialogs::DialogTemplate SoundPage() {
    DialogBuilder b = Page(201);
    const char* play = KQ_CP932("再生");
    struct Row {
        const char* label;
        int labelId, check, slider, text;
    };
    const Row rows[] = {
        {"BGM", 1049, 1059, 1026, 1164},
        {KQ_CP932("効果音"), 1052, 1060, 1027, 1165},
        {KQ_CP932("音声"), 1055, 1061, 1028, 1166},
        {KQ_CP932("システム音"), 1062, 1063, 1029, 1167},
        {"BGV", 1056, 1188, 1032, 1169},
    };
    int y = 8;
    for (const Row& r : rows) {
        b.Label(r.labelId, r.label, 8, y + 3, 50, 10)
            .CheckBox(r.check, play, 60, y + 2, 40, 12)
            .Control(TRACKBAR_CLASSA, r.slider, "", 104, y, 150, 16,
                     TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP | WS_VISIBLE)
            .Label(r.text, "0", 260, y + 3, 30, 10);
        y += 24;
    }
    b.CheckBox(1160, KQ_CP932("音声再生時に BGM の音量を抑える(&F)"), 8, y, 180, 12)
        .Control(TRACKBAR_CLASSA, 1030, "", 190, y - 2, 64, 16,
                 TBS_HORZ | WS_TABSTOP | WS_VISIBLE)
        .Label(1163, "", 260, y + 1, 36, 10);
    y += 16;
    b.CheckBox(1189, KQ_CP932("音声再生時に BGV を消音にする"), 8, y, 180, 12);
    return b.Build();
}

platform::dialogs::DialogTemplate EmptyPage(int height) {
    return Page(height).Build();
}

}  // namespace

const SettingPageRow* SettingPageTable() {
    return kPages;
}

void RegisterSettingTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    using platform::dialogs::RegisterDialogTemplate;
    RegisterDialogTemplate(
        kSheetDialog,
        DialogBuilder(420, 250)
            .Caption(KQ_CP932("環境設定"))
            .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)
            .Font(KQ_CP932("ＭＳ Ｐゴシック"), 9)
            .Control(WC_TREEVIEWA, kSheetTree, "", 7, 7, 100, 210,
                     WS_BORDER | WS_TABSTOP | WS_VISIBLE)
            .Label(kSheetHeading, "", 113, 7, 300, 12)
            .Label(kSheetPageArea, "", 113, 22, 300, 201)
            .Button(IDOK, "OK", 250, 229, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP)
            .Button(IDCANCEL, KQ_CP932("キャンセル"), 305, 229, 50, 14)
            .Button(kSheetResetAll, KQ_CP932("全て初期化(&X)"), 7, 229, 70, 14)
            .Button(kSheetResetPage, KQ_CP932("現在のページを初期化(&U)"), 80, 229, 100, 14,
                    BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED)
            .Build());
    RegisterDialogTemplate(kSheetPageFrame, EmptyPage(201));
    RegisterDialogTemplate(138, SoundPage());
    for (int id : {197, 165, 174, 206, 172, 151}) RegisterDialogTemplate(id, EmptyPage(201));
    RegisterDialogTemplate(141, EmptyPage(283));
}

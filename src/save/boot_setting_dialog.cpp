/*
 * Runs the start-up settings dialog over a CBootSettingDlg and turns its controls into a
 * BootSettingParam. InitBootDialog enumerates devices and loads the saved values. The lists depend
 * on each other, so they are filled in the order type, mode, format, filter, and a change in one
 * refills those after it. The chosen adapter, type, mode and format are kept in the dialog object,
 * while the filter and the checks live only in their controls. ModeCheck decides whether starting
 * is possible, and StartGame writes the result back. CheckDeviceCaps stands apart and judges a
 * device's capabilities.
 */
#include "save/boot_setting_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/dialog_helpers.h"
#include "core/report.h"
#include "data/game_system_inf.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"
#include "save/setting_sheet.h"

namespace {

// A null title becomes an empty string here because InitBootDialog builds a std::string from the
// result, which must not be done from a null pointer.
const char* BootGameTitle() {
    const char* title = GetSettingSheetHost().gameTitle;
    return title != nullptr ? title : "";
}

// Pairs a control id with its tooltip text; InitBootDialog walks the table and attaches each one.
struct BootTip {
    int control;
    const char* text;
};

const BootTip kBootTips[] = {
    {kBootAdapter, KQ_CP932("使用するデバイスです。")},
    {kBootType,
     KQ_CP932(
         "デバイスの基本動作タイプです。\n\n【HAL】\nハードウェアを使用して描画（レンダリング）"
         "します。高速に描画できます。\n\n【REF】\nソフトウェアを使用して描画（レンダリング）"
         "します。非常に低速に動作します。")},
    {kBootMode, KQ_CP932("ゲーム画面の表示方法です。")},
    {kBootFormat, KQ_CP932("テクスチャの色数です。")},
    {kBootFilter,
     KQ_CP932("テクスチャを滑らかに表示する方法です。\n\n【なし】\n何もせずにそのまま表示します。"
              "最も高速です。\n\n【バイリニア】\n綺麗に表示します。\n\n【異方性フィルタ】\n"
              "更に綺麗に表示します。倍率が大きいほど精度が増します。")},
    {kBootTnL,
     KQ_CP932("ハードウェアを使用して頂点処理と光源処理を行います。\nこの機能を使用すると描画速度"
              "が向上します。\n※正常に描画できない場合はこのチェックをはずしてください。")},
    {kBootPixelShader, KQ_CP932("ピクセルシェーダを使用します。\n※正常に描画できない場合はこのチェ"
                                "ックをはずしてください。")},
    {kBootVertexShader, KQ_CP932("バーテックスシェーダを使用します。\n※正常に描画できない場合はこの"
                                 "チェックをはずしてください。")},
    {kBootMipmap,
     KQ_CP932("テクスチャミップマップを使用します。\nこの機能を使用すると、テクスチャの見た目が"
              "滑らかになります。\n※より多くのビデオメモリが必要になります。\n※正常に描画"
              "できない場合はこのチェックをはずしてください。")},
    {kBootVSync,
     KQ_CP932("垂直同期を行って描画します。\nちらつきが抑えられますが、フレームレートがモニタの\n"
              "リフレッシュレートに依存することになります。")},
    {kBootIgnoreCaps,
     KQ_CP932("デバッグ用です。\nデバイス能力を無視して、強制的にゲームを動作させます。")},
    {kBootDontShow,
     KQ_CP932("次回の起動時から、起動設定を表示せずに同じ設定でゲームを起動するようにします。")},
};

// Null until WM_INITDIALOG has stored the pointer, so a message handler has to test the result
// before using it.
CBootSettingDlg* DialogObject(HWND dialog) {
    return reinterpret_cast<CBootSettingDlg*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The adapter field is an index into the enumerated devices, not a Direct3D adapter number;
// ReadControls converts it with GetAdapter. Callers handle a null result as "no device": lists get
// no device entries and capability checks are turned off.
CDeviceInfo* CurrentDevice(CBootSettingDlg* d) {
    return d->devices.GetDeviceInfo(d->adapter);
}

D3DDEVTYPE DevType(DWORD type) {
    return static_cast<D3DDEVTYPE>(type);
}

// Enables the list again as well as emptying it, which undoes the disabling NothingSelectable may
// have done on an earlier fill.
void ClearCombo(HWND dialog, int id) {
    SendDlgItemMessageA(dialog, id, CB_RESETCONTENT, 0, 0);
    EnableWindow(GetDlgItem(dialog, id), TRUE);
}

// The value travels as item data, so selection and reading work by value and do not depend on an
// item's position or wording.
void AddComboItem(HWND dialog, int id, const char* text, DWORD data) {
    const LRESULT index =
        SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // CB_ADDSTRING returns a negative code on failure; used as an index it would address no item.
    if (index >= 0)
        SendDlgItemMessageA(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

// A list with nothing to offer shows "選択不可" (data 0) and is disabled.
void NothingSelectable(HWND dialog, int id) {
    // The 0 stored here matters for the format list: ModeCheck refuses a texture format of 0, so a
    // device without formats keeps the start button disabled.
    AddComboItem(dialog, id, KQ_CP932("選択不可"), 0);
    EnableWindow(GetDlgItem(dialog, id), FALSE);
}

// Returns 0 when nothing is selected, the same value the windowed mode and the "選択不可" item carry,
// so callers cannot tell these cases apart by the result alone.
DWORD SelectedData(HWND dialog, int id) {
    const LRESULT index = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    if (index < 0) return 0;
    return static_cast<DWORD>(
        SendDlgItemMessageA(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// Selects the first item carrying value, else item 0; false when the value was not offered.
bool SelectByValue(HWND dialog, int id, DWORD value) {
    // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so selecting from code does not re-enter
    // OnBootCommand. The callers must refill dependent lists themselves.
    const LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (static_cast<DWORD>(SendDlgItemMessageA(dialog, id, CB_GETITEMDATA,
                                                   static_cast<WPARAM>(i), 0)) == value) {
            SendDlgItemMessageA(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return true;
        }
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, 0, 0);
    return false;
}

// The adapter format of a screen mode: the mode's own format, or the current desktop format in
// a window.
D3DFORMAT AdapterFormatOf(CDeviceInfo* info, DWORD screenMode) {
    // A windowed mode is stored as 0, which is D3DFMT_UNKNOWN, so it can never be confused with a
    // real full-screen format.
    return screenMode != 0 ? static_cast<D3DFORMAT>(screenMode) : info->GetDisplayFormat();
}

// Offers the types the current device can use and stores the one that ends up selected, which may
// differ from value. The modes, formats, filters and capability checks read deviceType, so this
// has to run before they are refreshed.
bool FillTypes(CBootSettingDlg* d, DWORD value) {
    ClearCombo(d->dialog, kBootType);
    if (CDeviceInfo* info = CurrentDevice(d)) {
        if (info->IsHalUsable()) AddComboItem(d->dialog, kBootType, "HAL", D3DDEVTYPE_HAL);
        if (info->IsRefUsable()) AddComboItem(d->dialog, kBootType, "REF", D3DDEVTYPE_REF);
    }
    const bool found = SelectByValue(d->dialog, kBootType, value);
    d->deviceType = SelectedData(d->dialog, kBootType);
    return found;
}

// Uses the deviceType left by FillTypes. Example: if value is 22 (X8R8G8B8) but the device offers
// only 23 (R5G6B5) besides the window, no item matches, item 0 is selected, screenMode becomes 0
// and the result is false.
bool FillModes(CBootSettingDlg* d, DWORD value) {
    ClearCombo(d->dialog, kBootMode);
    if (d->param->windowedNotAllowed == 0)
        AddComboItem(d->dialog, kBootMode, KQ_CP932("ウィンドウ"), 0);
    if (CDeviceInfo* info = CurrentDevice(d)) {
        const UINT count = info->GetModeInfoCount(DevType(d->deviceType));
        for (UINT i = 0; i < count; ++i) {
            const D3DFORMAT format =
                info->GetModeInfo(DevType(d->deviceType), i)->GetDisplayFormat();
            char text[128];
            std::snprintf(text, sizeof text, KQ_CP932("フルスクリーン %s"), GetFormatName(format));
            // The display format itself is the item's data, so the selected value can be used
            // directly as screenMode and later as the back buffer format.
            AddComboItem(d->dialog, kBootMode, text, static_cast<DWORD>(format));
        }
    }
    const bool found = SelectByValue(d->dialog, kBootMode, value);
    d->screenMode = SelectedData(d->dialog, kBootMode);
    return found;
}

// Looks up the mode entry for the chosen type and screen mode, then lists that entry's formats. It
// reads both deviceType and screenMode, so FillTypes and FillModes must have settled them first.
bool FillFormats(CBootSettingDlg* d, DWORD value) {
    ClearCombo(d->dialog, kBootFormat);
    CDeviceInfo* info = CurrentDevice(d);
    CDeviceModeInfo* mode = nullptr;
    if (info != nullptr) {
        const D3DDEVTYPE type = DevType(d->deviceType);
        // A window has no format of its own, so the lookup uses the desktop's format. A negative
        // index means the device has no entry for that format, and mode stays null.
        const int index = info->FindModeInfo(type, AdapterFormatOf(info, d->screenMode));
        if (index >= 0) mode = info->GetModeInfo(type, static_cast<UINT>(index));
    }
    if (mode == nullptr || mode->GetFormatCount() == 0) {
        NothingSelectable(d->dialog, kBootFormat);
    } else {
        for (UINT i = 0; i < mode->GetFormatCount(); ++i)
            AddComboItem(d->dialog, kBootFormat, GetFormatName(mode->GetFormat(i)),
                         static_cast<DWORD>(mode->GetFormat(i)));
    }
    const bool found = SelectByValue(d->dialog, kBootFormat, value);
    d->textureFormat = SelectedData(d->dialog, kBootFormat);
    return found;
}

// Unlike the other fills, this one stores nothing in the dialog object. The selected filter exists
// only in the list, so a caller that wants to keep it must read it before this function clears the
// list.
bool FillFilters(CBootSettingDlg* d, DWORD value) {
    ClearCombo(d->dialog, kBootFilter);
    bool any = false;
    if (CDeviceInfo* info = CurrentDevice(d)) {
        for (int i = 0; i <= 6; ++i) {
            // Each type has its own support query; whatever is not HAL is asked as REF. The filter
            // number serves both as the argument for GetFilterName and as the item's data.
            const bool on = d->deviceType == D3DDEVTYPE_HAL ? info->IsHalFilterSupported(i)
                                                            : info->IsRefFilterSupported(i);
            if (!on) continue;
            AddComboItem(d->dialog, kBootFilter, GetFilterName(i), static_cast<DWORD>(i));
            any = true;
        }
    }
    if (!any) NothingSelectable(d->dialog, kBootFilter);
    return SelectByValue(d->dialog, kBootFilter, value);
}

// A check that is turned off is also cleared, so ReadControls reports 0 for a feature the device
// lacks. Turning it on again does not bring the tick back: going from HAL to REF and back to HAL
// leaves HardwareT&L unticked.
void EnableCheck(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
    if (!on) SetDlgCheck(dialog, id, false);
}

// Must follow any change of adapter or deviceType, since every answer depends on both. Hardware
// T&L additionally requires the HAL type.
void UpdateCapabilities(CBootSettingDlg* d) {
    CDeviceInfo* info = CurrentDevice(d);
    const D3DDEVTYPE type = DevType(d->deviceType);
    EnableCheck(d->dialog, kBootTnL,
                info != nullptr && type == D3DDEVTYPE_HAL && info->IsHardwareTnL());
    EnableCheck(d->dialog, kBootPixelShader, info != nullptr && info->IsPixelShaderSupported(type));
    EnableCheck(d->dialog, kBootVertexShader,
                info != nullptr && info->IsVertexShaderSupported(type));
    EnableCheck(d->dialog, kBootMipmap, info != nullptr && info->IsMipmapSupported(type));
}

// Fills only the fields that have a control here; the rest of out is left as it was, so callers
// pass a parameter block that is already filled.
void ReadControls(CBootSettingDlg* d, BootSettingParam* out) {
    HWND dialog = d->dialog;
    CDeviceInfo* info = CurrentDevice(d);
    out->adapter = info != nullptr ? info->GetAdapter() : 0;
    out->deviceType = SelectedData(dialog, kBootType);
    out->screenMode = SelectedData(dialog, kBootMode);
    out->textureFormat = SelectedData(dialog, kBootFormat);
    out->textureFilter = SelectedData(dialog, kBootFilter);
    out->hardwareTnL = IsDlgItemChecked(dialog, kBootTnL) ? 1 : 0;
    out->verticalSync = IsDlgItemChecked(dialog, kBootVSync) ? 1 : 0;
    out->pixelShader = IsDlgItemChecked(dialog, kBootPixelShader) ? 1 : 0;
    out->vertexShader = IsDlgItemChecked(dialog, kBootVertexShader) ? 1 : 0;
    out->mipmap = IsDlgItemChecked(dialog, kBootMipmap) ? 1 : 0;
}

// Whether the chosen device can run in the chosen mode.
bool ModeCheck(CBootSettingDlg* d) {
    // Works on a copy, so testing a choice leaves the caller's parameters untouched until
    // StartGame commits them.
    BootSettingParam chosen = *d->param;
    ReadControls(d, &chosen);
    if (chosen.textureFormat == 0 || d->d3d == nullptr) return false;
    D3DFORMAT adapterFormat = static_cast<D3DFORMAT>(chosen.screenMode);
    if (chosen.screenMode == 0) {
        D3DDISPLAYMODE mode{};
        const HRESULT hr = d->d3d->GetAdapterDisplayMode(chosen.adapter, &mode);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorHr, hr);
            return false;
        }
        // In a window the adapter format comes from the live desktop mode, and the back buffer
        // format below stays D3DFMT_UNKNOWN, which Direct3D accepts for windowed checks. For full
        // screen 22, both formats are 22 and the windowed argument is FALSE.
        adapterFormat = mode.Format;
    }
    return SUCCEEDED(d->d3d->CheckDeviceType(
        chosen.adapter, DevType(chosen.deviceType), adapterFormat,
        static_cast<D3DFORMAT>(chosen.screenMode), chosen.screenMode == 0 ? TRUE : FALSE));
}

void UpdateStartButton(CBootSettingDlg* d) {
    EnableWindow(GetDlgItem(d->dialog, IDOK), ModeCheck(d) ? TRUE : FALSE);
}

// Returns false when no device can be offered, and the dialog procedure then ends the dialog with
// kBootQuit. It may also end the dialog itself through StartGame and still return true.
bool InitBootDialog(HWND dialog, CBootSettingDlg* d) {
    // Stored before anything else because the WM_COMMAND sent at the end of this function finds
    // the dialog object through it.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
    d->dialog = dialog;
    CenterWindowInParent(dialog);
    if (d->icon != nullptr)
        SendDlgItemMessageA(dialog, kBootIcon, STM_SETICON, reinterpret_cast<WPARAM>(d->icon), 0);
    // Hiding the vertical sync check does not drop its setting: it is still loaded from the
    // parameters below and read back by ReadControls.
    ShowWindow(GetDlgItem(dialog, kBootVSync), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, kBootNote), SW_HIDE);
    EnableWindow(GetDlgItem(dialog, kBootAdapter), FALSE);
    EnableWindow(GetDlgItem(dialog, kBootAdapterLabel), FALSE);

    d->tooltip = CreateTooltipWindow(nullptr, dialog);
    for (const BootTip& tip : kBootTips)
        AddTooltipTool(d->tooltip, GetDlgItem(dialog, tip.control), tip.text);

    const BootSettingParam& p = *d->param;
    const HRESULT hr = d->devices.Enumerate(d->d3d, p.enumFirst, p.enumSecond, p.enumThird,
                                            p.enumFourth, d->accept, d->acceptParam);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorHr, hr);
    // A failed enumeration is only reported; the number of devices found decides whether to go on.
    if (d->devices.GetCount() == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        MessageBoxA(nullptr,
                    KQ_CP932("利用可能な３Ｄデバイスが無いためゲームを起動することができません。\n"
                             "アプリケーションを終了します。"),
                    BootGameTitle(), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        return false;
    }

    d->adapter = 0;
    d->deviceType = p.deviceType;
    d->screenMode = p.screenMode;
    d->textureFormat = p.textureFormat;
    for (UINT i = 0; i < d->devices.GetCount(); ++i) {
        D3DADAPTER_IDENTIFIER9 id{};
        if (d->d3d == nullptr ||
            FAILED(d->d3d->GetAdapterIdentifier(d->devices.GetDeviceInfo(i)->GetAdapter(), 0, &id)))
            break;
        // The index is stored as item data, so a selection can be assigned straight to the adapter
        // field.
        AddComboItem(dialog, kBootAdapter, id.Description, i);
    }
    SendDlgItemMessageA(dialog, kBootAdapter, CB_SETCURSEL, 0, 0);

    // Stays true only if the saved device is present and each list still offers its saved value.
    // It affects only the report below.
    bool same = false;
    if (CDeviceInfo* saved = d->devices.FindByIdentifier(&p.deviceIdentifier)) {
        for (UINT i = 0; i < d->devices.GetCount(); ++i)
            if (d->devices.GetDeviceInfo(i) == saved) d->adapter = i;
        SelectByValue(dialog, kBootAdapter, d->adapter);
        same = true;
    }
    // The saved ticks go in before UpdateCapabilities, which then clears those the device cannot
    // honour; in the reverse order, unsupported features would stay ticked.
    SetDlgCheck(dialog, kBootTnL, p.hardwareTnL != 0);
    SetDlgCheck(dialog, kBootVSync, p.verticalSync != 0);
    SetDlgCheck(dialog, kBootPixelShader, p.pixelShader != 0);
    SetDlgCheck(dialog, kBootVertexShader, p.vertexShader != 0);
    SetDlgCheck(dialog, kBootMipmap, p.mipmap != 0);
    // The call stands to the left of && so that it runs even when same is already false. Swapped
    // round, a new device would short-circuit the fills and leave the lists empty.
    same = FillTypes(d, p.deviceType) && same;
    same = FillModes(d, p.screenMode) && same;
    same = FillFormats(d, p.textureFormat) && same;
    same = FillFilters(d, p.textureFilter) && same;
    UpdateCapabilities(d);
    Report(SOURCE_POS, REPORT_INFO,
           same ? KQ_CP932("前回と同じ設定を選択しました。\n")
                : KQ_CP932("新しい設定を選択しました。\n"));

    std::string caption = std::string(BootGameTitle()) + KQ_CP932(" - 起動設定");
    SetWindowTextA(dialog, caption.c_str());

    UpdateStartButton(d);
    d->requested = GetGameSystemInf()->IsShowBootDialog();
    // When the dialog is not wanted, the start click is sent at once, while WM_INITDIALOG is still
    // being handled, so a successful start ends the dialog before it appears. If the mode is
    // refused, the dialog stays open for the user to choose another.
    if (!d->requested) SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
}

// Commits the choice and ends the dialog with kBootStart. The mode is checked first, so a refused
// start leaves the parameters unchanged.
void StartGame(CBootSettingDlg* d) {
    HWND dialog = d->dialog;
    if (!ModeCheck(d)) {
        MessageBoxA(dialog, KQ_CP932("指定されたモードで起動することはできません。"), nullptr,
                    MB_ICONEXCLAMATION);
        // Makes the next launch show the dialog, even if this one was meant to start silently.
        GetGameSystemInf()->SetShowBootDialog(true);
        return;
    }
    ReadControls(d, d->param);
    // The identifier is what InitBootDialog uses to find the same device again on the next run.
    if (CDeviceInfo* info = CurrentDevice(d))
        d->param->deviceIdentifier = info->GetIdentifier().DeviceIdentifier;
    if (d->centre != nullptr) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (GetWindowPlacement(dialog, &placement)) {
            const RECT& r = placement.rcNormalPosition;
            // Rounds the size up to an even number before halving. Example: left 100 and right 501
            // give 402, so the centre lies at 100 + 201 = 301.
            const LONG w = (r.right - r.left + 1) & ~1, h = (r.bottom - r.top + 1) & ~1;
            *d->centre = {r.left + w / 2, r.top + h / 2};
        }
    }
    // The tick is consulted only when the dialog was asked for. After a silent start that was
    // refused, the flag set to true above therefore survives a later successful start.
    if (d->requested)
        GetGameSystemInf()->SetShowBootDialog(!IsDlgItemChecked(dialog, kBootDontShow));
    EndDialog(dialog, kBootStart);
}

void OnBootCommand(CBootSettingDlg* d, WPARAM wParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == CBN_SELCHANGE) {
        HWND dialog = d->dialog;
        switch (id) {
            // Refills everything below the adapter. Each fill is given the previous value, so a
            // choice survives wherever the new device still offers it.
            case kBootAdapter:
                d->adapter = SelectedData(dialog, kBootAdapter);
                FillTypes(d, d->deviceType);
                UpdateCapabilities(d);
                FillModes(d, d->screenMode);
                FillFormats(d, d->textureFormat);
                // The argument is evaluated before the call, so the current filter is read before
                // FillFilters empties the list.
                FillFilters(d, SelectedData(dialog, kBootFilter));
                break;
            case kBootType:
                d->deviceType = SelectedData(dialog, kBootType);
                UpdateCapabilities(d);
                FillModes(d, d->screenMode);
                FillFormats(d, d->textureFormat);
                FillFilters(d, SelectedData(dialog, kBootFilter));
                break;
            case kBootMode:
                d->screenMode = SelectedData(dialog, kBootMode);
                FillFormats(d, d->textureFormat);
                FillFilters(d, SelectedData(dialog, kBootFilter));
                break;
            case kBootFormat:
                d->textureFormat = SelectedData(dialog, kBootFormat);
                FillFilters(d, SelectedData(dialog, kBootFilter));
                break;
            case kBootFilter:
                break;
            default:
                // Other lists do not influence the mode, so the start button needs no new check.
                return;
        }
        UpdateStartButton(d);
        return;
    }
    if (HIWORD(wParam) != BN_CLICKED) return;
    if (id == IDOK) StartGame(d);
    if (id == IDCANCEL) EndDialog(d->dialog, kBootQuit);
    if (id == kBootSettings) ShowSettingListProp(d->dialog, nullptr, nullptr, true, true);
}

// Builds either layout with y as a running position in dialog units. The normal one puts its
// buttons at 8 + 5 * 18 + 14 + 60 = 172 of 210. The tall one reaches 192 for the extra list and
// 238 of 260 for the buttons.
platform::dialogs::DialogTemplate BootTemplate(bool tall) {
    using platform::dialogs::DialogBuilder;
    const int step = tall ? 22 : 18;
    DialogBuilder b(260, tall ? 260 : 210);
    b.Caption(KQ_CP932("起動設定"))
        .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)
        .Font(KQ_CP932("ＭＳ Ｐゴシック"), 9)
        .Control("Static", kBootIcon, "", 7, 7, 20, 20, SS_ICON | WS_VISIBLE);
    struct Row {
        int label;
        const char* text;
        int combo;
    };
    // Only the adapter's label has an id of its own, because InitBootDialog disables it together
    // with its list; the others share -1.
    const Row rows[] = {
        {kBootAdapterLabel, KQ_CP932("デバイス(&D) :"), kBootAdapter},
        {-1, KQ_CP932("タイプ(&T) :"), kBootType},
        {-1, KQ_CP932("スクリーンモード(&S)"), kBootMode},
        {-1, KQ_CP932("画像の色数(&C)"), kBootFormat},
        {-1, KQ_CP932("テクスチャフィルタ(&X)"), kBootFilter},
    };
    int y = 8;
    for (const Row& r : rows) {
        b.Label(r.label, r.text, 34, y + 2, 76, 10).Combo(r.combo, 112, y, 140, 100);
        y += step;
    }
    b.Label(kBootNote, KQ_CP932("※現状ではマルチモニタ環境に正しく対応していません"), 34, y, 218,
            10);
    y += 14;
    // Four checks share the place at y + 28. InitBootDialog hides the vertical sync one, and the
    // styles given for the other three do not include WS_VISIBLE. A doubled && shows a single &
    // instead of marking a shortcut key.
    b.CheckBox(kBootTnL, KQ_CP932("HardwareT&&Lを使用する(&H)"), 34, y, 218, 12)
        .CheckBox(kBootMipmap, KQ_CP932("ミップマップを使用する(&M)"), 34, y + 14, 218, 12)
        .CheckBox(kBootVSync, KQ_CP932("垂直同期する(&Y)"), 34, y + 28, 218, 12)
        .Control("Button", kBootPixelShader, KQ_CP932("ピクセルシェーダを使用する(&P)"), 34, y + 28,
                 218, 12, BS_AUTOCHECKBOX | WS_TABSTOP)
        .Control("Button", kBootVertexShader, KQ_CP932("バーテックスシェーダを使用する(&V)"), 34,
                 y + 28, 218, 12, BS_AUTOCHECKBOX | WS_TABSTOP)
        .Control("Button", kBootIgnoreCaps, KQ_CP932("デバイス能力を無視(&N)"), 34, y + 28, 218, 12,
                 BS_AUTOCHECKBOX | WS_TABSTOP)
        .CheckBox(kBootDontShow, KQ_CP932("次回からこのダイアログを表示しない(&W)"), 34, y + 42,
                  218, 12);
    y += 60;
    if (tall) {
        b.Control("ListBox", kBootSpareList, "", 34, y, 218, 40,
                  WS_BORDER | WS_VSCROLL | WS_VISIBLE);
        y += 46;
    }
    b.Button(kBootSettings, KQ_CP932("環境設定(&E)"), 7, y, 64, 14)
        .Button(IDOK, KQ_CP932("ゲームを起動"), 120, y, 64, 14, BS_DEFPUSHBUTTON | WS_TABSTOP)
        .Button(IDCANCEL, KQ_CP932("終了する"), 188, y, 64, 14);
    return b.Build();
}

}  // namespace

// WM_INITDIALOG brings the dialog object in lParam; later commands fetch it from the window. A
// missing object or parameter block ends the dialog with kBootQuit.
INT_PTR CALLBACK BootSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* d = reinterpret_cast<CBootSettingDlg*>(lParam);
        if (d == nullptr || d->param == nullptr || !InitBootDialog(dialog, d))
            EndDialog(dialog, kBootQuit);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        CBootSettingDlg* d = DialogObject(dialog);
        if (d == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            EndDialog(dialog, kBootQuit);
            return TRUE;
        }
        OnBootCommand(d, wParam);
        return TRUE;
    }
    return FALSE;
}

// Registers both layouts the first time and does nothing afterwards, so Run can call it before
// every dialog.
void RegisterBootSettingTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    platform::dialogs::RegisterDialogTemplate(kBootDialog, BootTemplate(false));
    platform::dialogs::RegisterDialogTemplate(kBootDialogTall, BootTemplate(true));
}

// Blocks until the dialog ends, so this object stays alive while the window holds a pointer to it.
// The result is kBootStart or kBootQuit once the dialog has run.
INT_PTR CBootSettingDlg::Run(HINSTANCE instance, HWND parent, int dialogId) {
    RegisterBootSettingTemplates();
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(dialogId), parent, BootSettingDlgProc,
                           reinterpret_cast<LPARAM>(this));
}

// Reports every unmet need instead of stopping at the first, but only a fatal one makes the result
// false. A device with one texture blend stage is reported and still passes; one limited to
// 512-pixel textures fails.
bool CheckDeviceCaps(const D3DCAPS9& caps) {
    struct Need {
        bool met;
        const char* text;
        bool fatal;
        const char* hint;  // reported after text
    };
    const Need needs[] = {
        {(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0, "no support : D3DPMISCCAPS_BLENDOP",
         true, nullptr},
        {caps.MaxTextureWidth >= 1024, "no support : MaxTextureWidth 1024", true, nullptr},
        {caps.MaxTextureHeight >= 1024, "no support : MaxTextureHeight 1024", true, nullptr},
        {caps.MaxTextureBlendStages >= 2, "no support : MaxTextureBlendStages 2", false, nullptr},
        {caps.MaxStreams >= 1, "no support : MaxStreams 1", true,
         KQ_CP932("ディスプレイアダプタのドライバが DirectX9 に対応していない可能性があります。")},
        {caps.MaxStreamStride >= 128, "no support : MaxStreamStride 128", false, nullptr},
        {caps.NumSimultaneousRTs >= 1, "no support : NumSimultaneousRTs 1", true, nullptr},
        {(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0,
         "no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES", false, nullptr},
    };
    bool ok = true;
    for (const Need& n : needs) {
        if (n.met) continue;
        Report(SOURCE_POS, REPORT_ERROR, "%s", n.text);
        if (n.hint != nullptr) Report(SOURCE_POS, REPORT_ERROR, "%s", n.hint);
        if (n.fatal) ok = false;
    }
    return ok;
}

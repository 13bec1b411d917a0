/*
 * Lets the player pick a Direct3D setup in a modal dialog and turns the picks into checked start
 * values. RunBootCfgDialog creates the Direct3D object, builds the template in memory and runs the
 * dialog, whose Proc hands messages to a BootCfgDialog. The controls themselves hold the current
 * picks: the Fill methods rebuild the combo boxes, and Read gathers everything into a Choice.
 * Refills must follow the dependencies, adapter before type before screen mode before texture
 * format. Start writes the choice to the block only after CheckChoice has accepted it.
 */
#include "main/outside/boot_cfg_dialog.h"

#include <cstdio>
#include <memory>

#include "main/outside/boot_cfg_host.h"
#include "main/outside/boot_cfg_texts.h"
#include "platform/user/cursor.h"

namespace bootcfg {
namespace {

// The display formats a full screen may use and the texture formats offered, best first.
constexpr D3DFORMAT kDisplayFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
// The order decides the default: SelectData falls back to the first entry of a box, so the first
// format here that the device supports is selected when the wanted one is not offered.
constexpr D3DFORMAT kTextureFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4,
                                         D3DFMT_A1R5G5B5, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5};
constexpr LONG kFilterCount = 7;  // none, bilinear, anisotropic x2 .. x32

// unique_ptr does not call its deleter for a null pointer, so a failed Direct3DCreate9 needs no
// test here.
struct ReleaseDirect3D {
    void operator()(IDirect3D9* d3d) const { d3d->Release(); }
};
using Direct3DPtr = std::unique_ptr<IDirect3D9, ReleaseDirect3D>;

// What the controls hold.
struct Choice {
    UINT adapter = 0;
    DWORD deviceType = 0;
    bool windowed = true;
    // D3DFMT_UNKNOWN is 0, which is also the item data of the window entry, so one value carries
    // both the format and the window choice.
    D3DFORMAT modeFormat = D3DFMT_UNKNOWN;  // full screen only
    UINT resolution = 0;                    // index into the block's three
    D3DFORMAT textureFormat = D3DFMT_UNKNOWN;
    LONG textureFilter = 0;
    DWORD switches = 0;
    bool dontShowAgain = false;
};

class BootCfgDialog {
public:
    // Both pointers are borrowed and must outlive the dialog; RunBootCfgDialog keeps them alive
    // across the modal call.
    BootCfgDialog(BootCfgParam* param, IDirect3D9* d3d) : param_(param), d3d_(d3d) {}

    static INT_PTR Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void OnInit(HWND hwnd);
    void OnCommand(int id, int code);

    // Each refill keeps the current value when it is still offered, else selects the first.
    void FillAdapters();
    void FillTypes();
    void FillScreenModes();
    void FillResolutions();
    void FillTextureFormats();
    void FillFilters();
    void UpdateSwitches();

    void AddItem(int id, const char* text, LPARAM data);
    // Returns false when no item carries the data and the first one was selected instead.
    bool SelectData(int id, LPARAM data);
    // Gives 0 when nothing is selected, so 0 must be a harmless or refused value for each box that
    // is read through it.
    LPARAM CurrentData(int id) const;
    void SetCheck(int id, bool enabled, bool checked);

    Choice Read() const;
    D3DFORMAT AdapterFormat(const Choice& c) const;
    bool Caps(UINT adapter, DWORD type, D3DCAPS9* caps) const;
    // True when the choice can run; *mode receives the display mode it runs in.
    bool CheckChoice(const Choice& c, BootCfgDisplayMode* mode, const char** why) const;
    void Start();
    void Report(HRESULT hr, const char* what) const;

    BootCfgParam* param_;
    IDirect3D9* d3d_;
    HWND hwnd_ = nullptr;
    // False until UpdateSwitches has run once; it tells whether the check boxes or the block's
    // options are the source of the marks.
    bool switchesShown_ = false;
};

// Filters 0 and 1 are not anisotropic and give 0. From 2 on the degree doubles: filter 2 gives 1
// << 1 = 2, filter 4 gives 8, filter 6 gives 32.
LONG AnisotropyOf(LONG filter) {
    return filter >= 2 ? 1L << (filter - 1) : 0;
}

// ---- the template (dialog units) ----

void Add(platform::dialogs::DialogTemplate* t, const char* className, int id, const char* text,
         int x, int y, int cx, int cy, DWORD style) {
    platform::dialogs::DialogItem item;
    item.className = className;
    item.id = id;
    item.text = text;
    item.style = style | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    t->items.push_back(item);
}

// The picture band above the choices (the program's bitmap, 320 x 80 pixels, takes 214 x 54
// dialog units of the default font; the control takes the bitmap's own size when it gets it).
constexpr int kPictureWidth = 214, kPictureHeight = 54;

platform::dialogs::DialogTemplate MakeTemplate(const char* title, bool picture) {
    platform::dialogs::DialogTemplate t;
    char caption[512];
    // A null title becomes an empty one, and snprintf cuts a title too long for the buffer.
    std::snprintf(caption, sizeof caption, kTextCaption, title != nullptr ? title : "");
    t.caption = caption;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
    t.cx = 270;
    t.cy = 196;
    // y is the top edge of the next row and runs down the dialog. Without a picture the six combo
    // rows take it from 7 to 109, and the gaps and check boxes to 177, where the buttons end at
    // 193 of the 196 units. A picture moves everything down by 60 and makes the dialog 60 taller,
    // so a new row needs a larger t.cy as well.
    int y = 7;
    if (picture) {
        Add(&t, "Static", IDC_BOOTCFG_PICTURE, "", (t.cx - kPictureWidth) / 2, y, kPictureWidth,
            kPictureHeight, SS_BITMAP);
        y += kPictureHeight + 6;
        t.cy += kPictureHeight + 6;
    }
    constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
    // Each combo box with its label on the left (labels have no id).
    struct Row {
        const char* label;
        int comboId;
        int comboWidth;
    };
    const Row rows[] = {{kTextAdapterLabel, IDC_BOOTCFG_ADAPTER, 165},
                        {kTextTypeLabel, IDC_BOOTCFG_TYPE, 60},
                        {kTextScreenModeLabel, IDC_BOOTCFG_SCREEN_MODE, 130},
                        {kTextResolutionLabel, IDC_BOOTCFG_RESOLUTION, 80},
                        {kTextTextureFormatLabel, IDC_BOOTCFG_TEXTURE_FORMAT, 130},
                        {kTextFilterLabel, IDC_BOOTCFG_FILTER, 130}};
    for (const Row& r : rows) {
        // In a Win32 dialog the & key of a label moves the focus to the next control that can take
        // it, so each label has to be added directly before its combo box.
        Add(&t, "Static", -1, r.label, 7, y + 2, 88, 10, SS_LEFT);
        // The height of 90 includes the dropped list, not just the closed box, which is why it can
        // exceed the row step of 17.
        Add(&t, "ComboBox", r.comboId, "", 98, y, r.comboWidth, 90, kCombo);
        y += 17;
    }
    y += 4;
    Add(&t, "Button", IDC_BOOTCFG_HARDWARE_TNL, kTextHardwareTnL, 7, y, 120, 10, kCheck);
    Add(&t, "Button", IDC_BOOTCFG_MIPMAP, kTextMipMap, 130, y, 135, 10, kCheck);
    y += 14;
    Add(&t, "Button", IDC_BOOTCFG_PIXEL_SHADER, kTextPixelShader, 7, y, 120, 10, kCheck);
    Add(&t, "Button", IDC_BOOTCFG_VERTEX_SHADER, kTextVertexShader, 130, y, 135, 10, kCheck);
    y += 14;
    Add(&t, "Button", IDC_BOOTCFG_VSYNC, kTextVSync, 7, y, 120, 10, kCheck);
    y += 18;
    Add(&t, "Button", IDC_BOOTCFG_DONT_SHOW, kTextDontShowAgain, 7, y, 200, 10, kCheck);
    y += 18;
    Add(&t, "Button", IDC_BOOTCFG_SETTINGS, kTextSettings, 7, y, 64, 16,
        BS_PUSHBUTTON | WS_TABSTOP);
    Add(&t, "Button", IDC_BOOTCFG_START, kTextStart, 134, y, 64, 16, BS_DEFPUSHBUTTON | WS_TABSTOP);
    Add(&t, "Button", IDC_BOOTCFG_QUIT, kTextQuit, 201, y, 62, 16, BS_PUSHBUTTON | WS_TABSTOP);
    return t;
}

// ---- the dialog ----

INT_PTR BootCfgDialog::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the object; messages that arrive earlier are left to the
    // default handling below.
    auto* self = reinterpret_cast<BootCfgDialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (msg == WM_INITDIALOG) {
        // lParam is the BootCfgDialog that RunBootCfgDialog passes along. It is stored before
        // OnInit runs, so a message sent while the controls are being filled already finds its
        // object.
        self = reinterpret_cast<BootCfgDialog*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, lParam);
        self->OnInit(hwnd);
        return TRUE;
    }
    if (self == nullptr) return FALSE;
    if (msg == WM_COMMAND) {
        self->OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void BootCfgDialog::OnInit(HWND hwnd) {
    // Needed before any fill, as all the helpers reach the controls through hwnd_.
    hwnd_ = hwnd;
    if (param_->bitmap != nullptr)
        SendDlgItemMessageA(hwnd, IDC_BOOTCFG_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(param_->bitmap));
    // The boxes are still empty here, so the fills start from the block's values. Each one reads
    // the boxes filled before it: types need the adapter, screen modes need both, and texture
    // formats need the screen mode too.
    FillAdapters();
    FillTypes();
    FillScreenModes();
    FillResolutions();
    FillTextureFormats();
    FillFilters();
    UpdateSwitches();
}

void BootCfgDialog::OnCommand(int id, int code) {
    switch (id) {
        // The three buttons act whatever the notification code is; only the combo boxes below
        // depend on it.
        case IDC_BOOTCFG_START:
            Start();
            return;
        case IDC_BOOTCFG_QUIT:  // 終了する, Escape and the close box
            EndDialog(hwnd_, kResultQuit);
            return;
        case IDC_BOOTCFG_SETTINGS:
            if (param_->command != nullptr) param_->command(0, kCommandSettings, hwnd_);
            return;
        default:
            break;
    }
    // Clicks on the check boxes end here as well: they keep their own state, and Read picks it up
    // later.
    if (code != CBN_SELCHANGE) return;
    // A change refills what depends on it.
    switch (id) {
        case IDC_BOOTCFG_ADAPTER:
            // The type list must be renewed first, because the switches, screen modes, texture
            // formats and filters all read the selected type. The resolutions come from the block,
            // not from the adapter, so they are not refilled.
            FillTypes();
            [[fallthrough]];
        case IDC_BOOTCFG_TYPE:
            UpdateSwitches();
            FillScreenModes();
            [[fallthrough]];
        case IDC_BOOTCFG_SCREEN_MODE:
            // The screen mode decides the adapter format that texture formats are tested against,
            // so this list has to be asked for again even when the device stays the same.
            FillTextureFormats();
            FillFilters();
            break;
        default:
            break;
    }
}

void BootCfgDialog::AddItem(int id, const char* text, LPARAM data) {
    LRESULT index = SendDlgItemMessageA(hwnd_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // A negative index means the item was not added, so there is nothing to attach the data to.
    if (index >= 0)
        SendDlgItemMessageA(hwnd_, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

bool BootCfgDialog::SelectData(int id, LPARAM data) {
    LRESULT count = SendDlgItemMessageA(hwnd_, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendDlgItemMessageA(hwnd_, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
            SendDlgItemMessageA(hwnd_, id, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return true;
        }
    }
    // In an empty box this selects nothing, and CurrentData then gives 0.
    SendDlgItemMessageA(hwnd_, id, CB_SETCURSEL, 0, 0);
    return false;
}

LPARAM BootCfgDialog::CurrentData(int id) const {
    LRESULT index = SendDlgItemMessageA(hwnd_, id, CB_GETCURSEL, 0, 0);
    if (index < 0) return 0;
    LRESULT data = SendDlgItemMessageA(hwnd_, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    // CB_ERR is -1 and would otherwise be taken for a real value by the casts in the callers.
    return data == CB_ERR ? 0 : data;
}

bool BootCfgDialog::Caps(UINT adapter, DWORD type, D3DCAPS9* caps) const {
    return d3d_->GetDeviceCaps(adapter, static_cast<D3DDEVTYPE>(type), caps) >= 0;
}

void BootCfgDialog::FillAdapters() {
    SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_ADAPTER, CB_RESETCONTENT, 0, 0);
    UINT count = d3d_->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) {
        D3DADAPTER_IDENTIFIER9 id{};
        // Stops at the first adapter that cannot be identified; those listed so far stay
        // selectable. The item data is the adapter's Direct3D number, not its text.
        if (d3d_->GetAdapterIdentifier(i, 0, &id) < 0) break;
        id.Description[sizeof id.Description - 1] = '\0';
        AddItem(IDC_BOOTCFG_ADAPTER, id.Description, static_cast<LPARAM>(i));
    }
    SelectData(IDC_BOOTCFG_ADAPTER, static_cast<LPARAM>(param_->adapter));
}

void BootCfgDialog::FillTypes() {
    // The selection has to be read before the reset below empties the box. An empty box means the
    // first fill, or an earlier adapter that offered no type, and then the block's type is used.
    DWORD keep = SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_TYPE, CB_GETCOUNT, 0, 0) > 0
                     ? static_cast<DWORD>(CurrentData(IDC_BOOTCFG_TYPE))
                     : param_->deviceType;
    SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_TYPE, CB_RESETCONTENT, 0, 0);
    const UINT adapter = static_cast<UINT>(CurrentData(IDC_BOOTCFG_ADAPTER));
    D3DCAPS9 caps{};
    // When neither type is available the box stays empty, CurrentData gives 0 for it, and
    // CheckChoice refuses that as no device.
    if (Caps(adapter, D3DDEVTYPE_HAL, &caps)) AddItem(IDC_BOOTCFG_TYPE, "HAL", D3DDEVTYPE_HAL);
    if (Caps(adapter, D3DDEVTYPE_REF, &caps)) AddItem(IDC_BOOTCFG_TYPE, "REF", D3DDEVTYPE_REF);
    SelectData(IDC_BOOTCFG_TYPE, static_cast<LPARAM>(keep));
}

void BootCfgDialog::FillScreenModes() {
    LPARAM keep = SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_SCREEN_MODE, CB_GETCOUNT, 0, 0) > 0
                      ? CurrentData(IDC_BOOTCFG_SCREEN_MODE)
                      : (param_->windowed != 0 ? 0 : static_cast<LPARAM>(param_->mode->Format));
    SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_SCREEN_MODE, CB_RESETCONTENT, 0, 0);
    // The window entry is always offered and comes first, so it is the fallback when a full-screen
    // format is lost by changing the adapter or type. Its data 0 is what Read recognises as
    // windowed.
    AddItem(IDC_BOOTCFG_SCREEN_MODE, kTextWindow, 0);
    const UINT adapter = static_cast<UINT>(CurrentData(IDC_BOOTCFG_ADAPTER));
    const auto type = static_cast<D3DDEVTYPE>(CurrentData(IDC_BOOTCFG_TYPE));
    for (D3DFORMAT f : kDisplayFormats) {
        if (d3d_->GetAdapterModeCount(adapter, f) == 0) continue;
        // Display and back buffer share one format here, and FALSE asks about full screen; a
        // format the adapter has modes for can still be refused for this device type.
        if (d3d_->CheckDeviceType(adapter, type, f, f, FALSE) < 0) continue;
        char text[128];
        std::snprintf(text, sizeof text, kTextFullScreen, FormatName(f));
        AddItem(IDC_BOOTCFG_SCREEN_MODE, text, static_cast<LPARAM>(f));
    }
    SelectData(IDC_BOOTCFG_SCREEN_MODE, keep);
}

void BootCfgDialog::FillResolutions() {
    SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_RESOLUTION, CB_RESETCONTENT, 0, 0);
    LPARAM keep = 0;
    for (UINT i = 0; i < 3; ++i) {
        const DWORD w = param_->resolutions[i][0], h = param_->resolutions[i][1];
        char text[64];
        std::snprintf(text, sizeof text, "%u x %u", static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
        AddItem(IDC_BOOTCFG_RESOLUTION, text, static_cast<LPARAM>(i));
        // Matches the block's size to an offered entry. Without a match keep stays 0, the first
        // resolution; if two entries have the same size, the later one is selected.
        if (w == param_->mode->Width && h == param_->mode->Height) keep = static_cast<LPARAM>(i);
    }
    SelectData(IDC_BOOTCFG_RESOLUTION, keep);
}

void BootCfgDialog::FillTextureFormats() {
    const HWND box = GetDlgItem(hwnd_, IDC_BOOTCFG_TEXTURE_FORMAT);
    LPARAM keep = SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_TEXTURE_FORMAT, CB_GETCOUNT, 0, 0) > 0
                      ? CurrentData(IDC_BOOTCFG_TEXTURE_FORMAT)
                      : static_cast<LPARAM>(param_->textureFormat);
    SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_TEXTURE_FORMAT, CB_RESETCONTENT, 0, 0);
    // The texture box was just emptied, so c.textureFormat is 0 at this point; only the adapter,
    // type and screen mode of this Choice are used.
    const Choice c = Read();
    const D3DFORMAT adapterFormat = AdapterFormat(c);
    int offered = 0;
    for (D3DFORMAT f : kTextureFormats) {
        // Without a known adapter format nothing can be tested, so every format is skipped and the
        // box ends up disabled.
        if (adapterFormat == D3DFMT_UNKNOWN ||
            d3d_->CheckDeviceFormat(c.adapter, static_cast<D3DDEVTYPE>(c.deviceType), adapterFormat,
                                    0, D3DRTYPE_TEXTURE, f) < 0)
            continue;
        AddItem(IDC_BOOTCFG_TEXTURE_FORMAT, FormatName(f), static_cast<LPARAM>(f));
        ++offered;
    }
    // The placeholder's data 0 equals D3DFMT_UNKNOWN, which CheckChoice refuses. If formats are
    // offered again after a later change, 0 matches none of them and the first one is selected.
    if (offered == 0) AddItem(IDC_BOOTCFG_TEXTURE_FORMAT, kTextNotSelectable, 0);
    SelectData(IDC_BOOTCFG_TEXTURE_FORMAT, keep);
    EnableWindow(box, offered > 0);
}

void BootCfgDialog::FillFilters() {
    const HWND box = GetDlgItem(hwnd_, IDC_BOOTCFG_FILTER);
    LPARAM keep = SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_FILTER, CB_GETCOUNT, 0, 0) > 0
                      ? CurrentData(IDC_BOOTCFG_FILTER)
                      : static_cast<LPARAM>(param_->textureFilter);
    SendDlgItemMessageA(hwnd_, IDC_BOOTCFG_FILTER, CB_RESETCONTENT, 0, 0);
    const Choice c = Read();
    D3DCAPS9 caps{};
    int offered = 0;
    if (Caps(c.adapter, c.deviceType, &caps)) {
        AddItem(IDC_BOOTCFG_FILTER, kTextFilterNone, 0);
        ++offered;
        const DWORD linear = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
        // Bilinear needs linear filtering for both shrinking and enlarging, so both bits must be
        // set.
        if ((caps.TextureFilterCaps & linear) == linear) {
            AddItem(IDC_BOOTCFG_FILTER, kTextFilterBilinear, 1);
            ++offered;
        }
        // The degrees rise with f, so the first one beyond the device's limit ends the list. With
        // MaxAnisotropy 16, filters 2 to 5 (x2 to x16) are added and filter 6 (x32) stops the
        // loop.
        for (LONG f = 2; f < kFilterCount; ++f) {
            if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) == 0) break;
            if (static_cast<LONG>(caps.MaxAnisotropy) < AnisotropyOf(f)) break;
            char text[64];
            std::snprintf(text, sizeof text, kTextFilterAnisotropic,
                          static_cast<unsigned>(AnisotropyOf(f)));
            AddItem(IDC_BOOTCFG_FILTER, text, f);
            ++offered;
        }
    }
    // Here the placeholder's data 0 is the same as no filter, so Read gives filter 0 for a
    // disabled box.
    if (offered == 0) AddItem(IDC_BOOTCFG_FILTER, kTextNotSelectable, 0);
    SelectData(IDC_BOOTCFG_FILTER, keep);
    EnableWindow(box, offered > 0);
}

// A box the device does not allow is disabled and unchecked.
void BootCfgDialog::SetCheck(int id, bool enabled, bool checked) {
    EnableWindow(GetDlgItem(hwnd_, id), enabled);
    // Disabling also clears the mark, so Read cannot return a switch that the device does not
    // allow.
    CheckDlgButton(hwnd_, id, enabled && checked ? BST_CHECKED : BST_UNCHECKED);
}

void BootCfgDialog::UpdateSwitches() {
    // The first time the boxes show the block's switches; later they keep what the player set
    // where the device type still allows it.
    static constexpr struct {
        int id;
        DWORD bit;
    } kBoxes[] = {{IDC_BOOTCFG_VSYNC, BOOTCFG_OPT_VSYNC},
                  {IDC_BOOTCFG_HARDWARE_TNL, BOOTCFG_OPT_HARDWARE_TNL},
                  {IDC_BOOTCFG_MIPMAP, BOOTCFG_OPT_MIPMAP},
                  {IDC_BOOTCFG_VERTEX_SHADER, BOOTCFG_OPT_VERTEX_SHADER},
                  {IDC_BOOTCFG_PIXEL_SHADER, BOOTCFG_OPT_PIXEL_SHADER}};
    // The flag is kept in first before it is set, since the loop below still has to know whether
    // this is the first run.
    const bool first = !switchesShown_;
    switchesShown_ = true;
    const Choice c = Read();
    D3DCAPS9 caps{};
    // If the capabilities cannot be read, every box is disabled and unchecked.
    const bool known = Caps(c.adapter, c.deviceType, &caps);
    for (const auto& box : kBoxes) {
        bool allowed = false;
        if (known) {
            switch (box.bit) {
                case BOOTCFG_OPT_VSYNC:
                    allowed = (caps.PresentationIntervals & D3DPRESENT_INTERVAL_ONE) != 0;
                    break;
                case BOOTCFG_OPT_HARDWARE_TNL:
                    // Only a HAL device can have this switch, whatever capability bits the
                    // reference device reports.
                    allowed = c.deviceType == D3DDEVTYPE_HAL &&
                              (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
                    break;
                case BOOTCFG_OPT_MIPMAP:
                    allowed = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
                    break;
                case BOOTCFG_OPT_VERTEX_SHADER:
                    allowed = caps.VertexShaderVersion >= D3DVS_VERSION(1, 1);
                    break;
                // Reached by the one remaining box, the pixel shader's; a new entry in kBoxes
                // needs its own case above.
                default:
                    allowed = caps.PixelShaderVersion >= D3DPS_VERSION(1, 1);
                    break;
            }
        }
        // Later runs read the box itself, so a mark lost to a device that forbids it does not come
        // back: going from HAL to REF and back leaves hardware T&L unchecked.
        const bool checked = first ? (param_->options & box.bit) != 0
                                   : IsDlgButtonChecked(hwnd_, box.id) == BST_CHECKED;
        SetCheck(box.id, allowed, checked);
    }
}

Choice BootCfgDialog::Read() const {
    Choice c;
    c.adapter = static_cast<UINT>(CurrentData(IDC_BOOTCFG_ADAPTER));
    c.deviceType = static_cast<DWORD>(CurrentData(IDC_BOOTCFG_TYPE));
    c.modeFormat = static_cast<D3DFORMAT>(CurrentData(IDC_BOOTCFG_SCREEN_MODE));
    c.windowed = c.modeFormat == D3DFMT_UNKNOWN;
    c.resolution = static_cast<UINT>(CurrentData(IDC_BOOTCFG_RESOLUTION));
    // Keeps the index within the block's three resolutions, as CheckChoice uses it without a
    // further test.
    if (c.resolution > 2) c.resolution = 0;
    c.textureFormat = static_cast<D3DFORMAT>(CurrentData(IDC_BOOTCFG_TEXTURE_FORMAT));
    c.textureFilter = static_cast<LONG>(CurrentData(IDC_BOOTCFG_FILTER));
    auto on = [&](int id) { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; };
    // Only bits of kSwitchBits can be set here, which lets Start merge them into the options with
    // a plain OR.
    c.switches = (on(IDC_BOOTCFG_VSYNC) ? BOOTCFG_OPT_VSYNC : 0) |
                 (on(IDC_BOOTCFG_HARDWARE_TNL) ? BOOTCFG_OPT_HARDWARE_TNL : 0) |
                 (on(IDC_BOOTCFG_MIPMAP) ? BOOTCFG_OPT_MIPMAP : 0) |
                 (on(IDC_BOOTCFG_VERTEX_SHADER) ? BOOTCFG_OPT_VERTEX_SHADER : 0) |
                 (on(IDC_BOOTCFG_PIXEL_SHADER) ? BOOTCFG_OPT_PIXEL_SHADER : 0);
    c.dontShowAgain = on(IDC_BOOTCFG_DONT_SHOW);
    return c;
}

// In a window the adapter keeps its desktop format; in full screen it takes the mode's.
D3DFORMAT BootCfgDialog::AdapterFormat(const Choice& c) const {
    if (!c.windowed) return c.modeFormat;
    D3DDISPLAYMODE desktop{};
    // D3DFMT_UNKNOWN stands for failure; FillTextureFormats then offers nothing and CheckChoice
    // refuses the choice.
    if (d3d_->GetAdapterDisplayMode(c.adapter, &desktop) < 0) return D3DFMT_UNKNOWN;
    return desktop.Format;
}

bool BootCfgDialog::CheckChoice(const Choice& c, BootCfgDisplayMode* mode, const char** why) const {
    const auto type = static_cast<D3DDEVTYPE>(c.deviceType);
    // An empty type box reads as 0, which is neither HAL nor REF, and is caught here before
    // Direct3D is asked about it.
    if (c.adapter >= d3d_->GetAdapterCount() ||
        (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) {
        *why = "no device";
        return false;
    }
    if (c.textureFormat == D3DFMT_UNKNOWN) {
        *why = "no texture format";
        return false;
    }
    const D3DFORMAT adapterFormat = AdapterFormat(c);
    if (adapterFormat == D3DFMT_UNKNOWN) {
        *why = "the desktop's display mode is unknown";
        return false;
    }
    // In a window D3DFMT_UNKNOWN makes the back buffer take the display's current format. The
    // checks are repeated although the lists were filtered, because AdapterFormat has just read
    // the desktop again and it may have changed since.
    if (d3d_->CheckDeviceType(c.adapter, type, adapterFormat,
                              c.windowed ? D3DFMT_UNKNOWN : c.modeFormat, c.windowed) < 0) {
        *why = "CheckDeviceType failed";
        return false;
    }
    if (d3d_->CheckDeviceFormat(c.adapter, type, adapterFormat, 0, D3DRTYPE_TEXTURE,
                                c.textureFormat) < 0) {
        *why = "CheckDeviceFormat failed";
        return false;
    }
    // The resolution is the full screen's, also in a window (the game switches to full screen
    // in it): the adapter needs a display mode of that size in the adapter format.
    mode->Width = param_->resolutions[c.resolution][0];
    // These fields are set before the search, so *mode is complete only when the method returns
    // true; Start passes a local one and drops it on failure.
    mode->Height = param_->resolutions[c.resolution][1];
    mode->Format = adapterFormat;
    const UINT count = d3d_->GetAdapterModeCount(c.adapter, adapterFormat);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE m{};
        if (d3d_->EnumAdapterModes(c.adapter, adapterFormat, i, &m) < 0) continue;
        if (m.Width == mode->Width && m.Height == mode->Height) {
            // The first mode of the right size wins, so the refresh rate follows the adapter's
            // enumeration order. The rate is not a choice in the dialog.
            mode->RefreshRate = m.RefreshRate;
            return true;
        }
    }
    *why = "the adapter has no display mode of that size";
    return false;
}

void BootCfgDialog::Start() {
    const Choice c = Read();
    BootCfgDisplayMode mode{};
    const char* why = "";
    // A refused choice leaves the dialog open and the block untouched, so the player can pick
    // something else and try again.
    if (!CheckChoice(c, &mode, &why)) {
        Report(E_FAIL, why);
        MessageBoxA(hwnd_, kTextCannotStart, nullptr, MB_ICONEXCLAMATION);
        return;
    }
    param_->adapter = c.adapter;
    param_->deviceType = c.deviceType;
    param_->windowed = c.windowed ? 1 : 0;
    *param_->mode = mode;
    param_->textureFormat = static_cast<DWORD>(c.textureFormat);
    param_->textureFilter = c.textureFilter;
    // The five switches and the chosen-off bit are cleared first, so unchecking a box really
    // removes its bit; all other option bits pass through unchanged.
    param_->options = (param_->options & ~(kSwitchBits | BOOTCFG_OPT_DIALOG_OFF_CHOSEN)) |
                      c.switches | (c.dontShowAgain ? BOOTCFG_OPT_DIALOG_OFF_CHOSEN : 0);
    EndDialog(hwnd_, kResultStart);
}

void BootCfgDialog::Report(HRESULT hr, const char* what) const {
    // The report callback is optional, and every use of it in this dialog tests for null first.
    if (param_->report != nullptr)
        param_->report(__FILE__, __LINE__, hr,
                       "boot configuration: the chosen mode cannot run (%s)\n", what);
}

}  // namespace

void FillEmptyFields(BootCfgParam* param) {
    // One zero side is enough to replace both, so a half-filled size never mixes with an offered
    // one. The adapter is not touched, since 0 is a valid number there.
    if (param->mode->Width == 0 || param->mode->Height == 0) {
        param->mode->Width = param->resolutions[0][0];
        param->mode->Height = param->resolutions[0][1];
    }
    if (param->mode->Format == 0) param->mode->Format = D3DFMT_X8R8G8B8;
    if (param->deviceType == 0) param->deviceType = D3DDEVTYPE_HAL;
    if (param->textureFormat == 0) param->textureFormat = D3DFMT_A8R8G8B8;
}

HRESULT RunBootCfgDialog(BootCfgParam* param, UINT* result) {
    Direct3DPtr d3d(Direct3DCreate9(D3D_SDK_VERSION));
    // Having no usable adapter counts as an answer, not as an error: the player is told, and the
    // caller gets quit with S_OK.
    if (d3d == nullptr || d3d->GetAdapterCount() == 0) {
        if (param->report != nullptr)
            param->report(__FILE__, __LINE__, E_FAIL, "boot configuration: no Direct3D device\n");
        MessageBoxA(nullptr, kTextNoDevice, param->title, MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        *result = kResultQuit;
        return S_OK;
    }
    // The object can live on the stack because the modal call below returns only once the dialog
    // has ended. d3d is declared earlier and so is released after it.
    BootCfgDialog dialog(param, d3d.get());
    INT_PTR answer = platform::dialogs::DialogBoxTemplate(
        param->instance, MakeTemplate(param->title, param->bitmap != nullptr), nullptr,
        &BootCfgDialog::Proc, reinterpret_cast<LPARAM>(&dialog));
    // -1 means the dialog could not be shown; *result is left as it was in that case.
    if (answer == -1) {
        if (param->report != nullptr)
            param->report(__FILE__, __LINE__, E_FAIL, "boot configuration: the dialog failed\n");
        return E_FAIL;
    }
    *result = answer == static_cast<INT_PTR>(kResultStart) ? kResultStart : kResultQuit;
    return S_OK;
}

void ReportAnswer(const BootCfgParam* param, UINT result) {
    if (param->report == nullptr) return;
    // After quit the block holds no choice of the player's, so its values are not printed.
    if (result == kResultQuit) {
        param->report(__FILE__, __LINE__, S_OK, "boot configuration: quit\n");
        return;
    }
    const BootCfgDisplayMode& m = *param->mode;
    // Any device type other than REF is printed as HAL.
    param->report(__FILE__, __LINE__, S_OK,
                  "boot configuration: adapter %u, %s, %s %ux%u %uHz %s, texture %s, filter %d, "
                  "options 0x%08X\n",
                  static_cast<unsigned>(param->adapter),
                  param->deviceType == D3DDEVTYPE_REF ? "REF" : "HAL",
                  param->windowed != 0 ? "window" : "full screen", m.Width, m.Height, m.RefreshRate,
                  FormatName(static_cast<D3DFORMAT>(m.Format)),
                  FormatName(static_cast<D3DFORMAT>(param->textureFormat)),
                  static_cast<int>(param->textureFilter), static_cast<unsigned>(param->options));
}

// The strings are literals, so callers may keep the pointer. A format added to either table at the
// top needs a case here, or the dialog will list it as unknown.
const char* FormatName(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
            return "32 bit (A8R8G8B8)";
        case D3DFMT_X8R8G8B8:
            return "32 bit (X8R8G8B8)";
        case D3DFMT_R5G6B5:
            return "16 bit (R5G6B5)";
        case D3DFMT_X1R5G5B5:
            return "16 bit (X1R5G5B5)";
        case D3DFMT_A1R5G5B5:
            return "16 bit (A1R5G5B5)";
        case D3DFMT_A4R4G4B4:
            return "16 bit (A4R4G4B4)";
        default:
            return "unknown";
    }
}

}  // namespace bootcfg

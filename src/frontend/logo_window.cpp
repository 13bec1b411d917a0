/*
 * Builds a message window from one skin, puts a named two-line text into it and adds a wait icon
 * once the text has been revealed. StartLogoWindow does the building once, StepLogoWindow is
 * polled until the icon is up, and ReleaseLogoWindow clears the flags so that a later start builds
 * again. All of it works on a single global record.
 */
#include "frontend/logo_window.h"

#include <string>
#include <vector>

#include "core/report.h"
#include "data/local_scene_param.h"
#include "graphics/texture.h"
#include "platform/kernel/cp932_literal.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "text/text_setup.h"
#include "text/wait_icon.h"

namespace {

constexpr char kLogoSkin[] = "Normal";
constexpr DWORD kWindowPriority = 100;
constexpr DWORD kIconPriority = 101;

// The tasks keep pointers to their slots and the window borrows the pack, so all three live as
// long as the program.
struct LogoWindow {
    CAdvTextInfoPack pack;
    CTaskInfo* window = nullptr;
    CTaskInfo* icon = nullptr;
    bool started = false;
    // Makes StepLogoWindow place the icon once per start.
    bool iconShown = false;
};
LogoWindow g_logoWindow;

// u32 length and bytes, a record each.
void AppendRecord(std::vector<BYTE>* out, const std::string& text) {
    const DWORD n = static_cast<DWORD>(text.size());
    // The length goes out lowest byte first: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(n >> (8 * i)));
    out->insert(out->end(), text.begin(), text.end());
}

// Returns at the first failure and leaves tasks already made in their slots; StartLogoWindow stops
// them.
HRESULT MakeLogoWindow(LogoWindow* w, CTaskInfo* parent) {
    // The scene's text size and colours as a new game starts them.
    GetLocalSceneParam()->Reset();
    AdvWindow::CSkinDatabase::CSkinData* skin = FindWindowSkin(kLogoSkin);
    if (skin == nullptr) return E_FAIL;
    AdvWindow::CSkinImageList* images = GetWindowSkinImageList(skin->GetImageSetName());
    if (images == nullptr) return E_FAIL;
    // One texture per image of the set, each as large as its picture's texture.
    std::vector<UINT> sizes(images->GetCount());
    for (UINT i = 0; i < images->GetCount(); ++i) {
        CSTexture* picture = nullptr;
        HRESULT hr = images->GetImage(i, &picture);
        if (FAILED(hr)) return hr;
        sizes[i] = picture->GetSize();
    }
    // The window description needs at least one texture size, so an empty image set is refused.
    if (sizes.empty()) return E_FAIL;
    const SAdvWindowDesc desc{kWindowPriority, kWindowPriority, static_cast<DWORD>(sizes.size()),
                              sizes.data(), nullptr, 0, 0, 8, &w->pack};
    HRESULT hr = CreateAdvWindowTask(&w->window, parent, &desc);
    if (FAILED(hr)) return hr;
    SAdvWindowSkinSet set{};
    set.messageSkin = skin->GetMessageWindow();
    set.nameSkin = skin->GetNameWindow();
    skin->GetNamePosition(&set.namePositionX, &set.namePositionY);
    set.nameLeftMargin = skin->GetNameLeftMargin();
    set.nameRightMargin = skin->GetNameRightMargin();
    set.nameWidthMin = skin->GetNameWidthMin();
    set.nameWidthMax = skin->GetNameWidthMax();
    set.nameHeight = skin->GetNameHeight();
    set.waitIconsShown = skin->GetWaitIcons(true);
    set.waitIconsHidden = skin->GetWaitIcons(false);
    set.images = images;
    hr = SetAdvWindowSkin(w->window, FindWindowSkinIndex(kLogoSkin), &set);
    if (FAILED(hr)) return hr;
    const SIZE defaultSize{-1, -1};
    SkinOffset size{};
    set.messageSkin->GetDefaultSize(&size);
    // Centred across the 1024-wide screen and 24 pixels above its bottom edge: an 800 by 150
    // window lands at (112, 402).
    const POINT at{(1024 - size.x) / 2, 576 - size.y - 24};
    hr = SetAdvWindowRect(w->window, &at, &defaultSize);
    if (FAILED(hr)) return hr;
    hr = ShowAdvWindow(w->window, true);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> records;
    // The speaker's name comes first, then the text lines. The 3 passed to PutAdvWindowText
    // matches these three records, so the two must change together.
    AppendRecord(&records, KQ_CP932("案内役"));
    // The window's text field spans the screen: its lines are broken by the records.
    AppendRecord(&records, KQ_CP932("ようこそ。この窓は外枠の画像を九つに分けて描き、"));
    AppendRecord(&records, KQ_CP932("文字を一つずつ表示しています。"));
    hr = PutAdvWindowText(w->window, 1, 0, 0, true, 3, records.data(), nullptr, nullptr, nullptr,
                          nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    const DWORD iconDesc[2] = {kIconPriority, kIconPriority};
    return CreateWaitIconTask(&w->icon, parent, iconDesc);
}

}  // namespace

HRESULT StartLogoWindow(CTaskInfo* parent) {
    LogoWindow* w = &g_logoWindow;
    if (w->started) return S_OK;
    // Set before the attempt, so a failed build is not tried again until ReleaseLogoWindow has
    // been called.
    w->started = true;
    const HRESULT hr = MakeLogoWindow(w, parent);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The build may have failed between the two tasks, so each is stopped only if it exists.
        if (w->icon != nullptr) w->icon->Stop();
        if (w->window != nullptr) w->window->Stop();
        return hr;
    }
    return S_OK;
}

void StepLogoWindow() {
    LogoWindow* w = &g_logoWindow;
    // Waits for both the text and the window's motion to finish, because the icon is placed at the
    // point where the text ends.
    if (w->window == nullptr || w->icon == nullptr || w->iconShown || !IsAdvWindowTextDone(w->window) ||
        IsAdvWindowMotionRunning(w->window))
        return;
    const SkinWaitIconDef* record = nullptr;
    AdvWindow::CSkinVTextureList* list = nullptr;
    RECT end{};
    HRESULT hr = GetAdvWindowWaitIcon(w->window, &record, &list, true, kWaitIconPageEnd);
    if (SUCCEEDED(hr)) hr = GetAdvWindowTextEndRect(w->window, &end);
    // The right and top of the end rectangle put the icon just behind the last character. On
    // failure iconShown stays false, so the next call tries again.
    if (SUCCEEDED(hr)) hr = SetWaitIconImage(w->icon, record, list, end.right, end.top);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    w->icon->Show();
    w->iconShown = true;
}

bool IsLogoWindowAtPageEnd() {
    return g_logoWindow.iconShown;
}

void ReleaseLogoWindow() {
    // Only the flags are reset here; the pack and the task slots keep their contents.
    g_logoWindow.started = false;
    g_logoWindow.iconShown = false;
}

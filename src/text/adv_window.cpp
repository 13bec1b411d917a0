/*
 * Runs the message window as a task. Each frame the move step advances the open or close fade and
 * the revealing text, and the draw step paints the message box and then the name box.
 * CreateAdvWindowTask makes the task and its work; the other free functions find that work from
 * the task and forward to it. After creation a skin has to be set before text is put, since the
 * text styles are read from the skin, and then the box is placed and shown. Drawing follows the
 * content flags and alpha, while the shown flag records only what was last requested.
 */
#include "text/adv_window.h"

#include <new>

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "graphics/graphics.h"
#include "text/adv_text_info_pack.h"
#include "ui/ui_control.h"

namespace {

constexpr DWORD kOpenMs = 400;
constexpr DWORD kCloseMs = 200;
// A longer frame counts as this much, so a stall cannot swallow an animation: a 250 ms frame
// advances the window by 100 ms, and 400 ms of opening spans at least four frames.
constexpr DWORD kClampedFrameMs = 100;

// Reports at once and hands the code back, so a guard can refuse in a single return statement.
HRESULT RefuseAdvWindow(HRESULT hr = E_INVALIDARG) {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// The context is the this pointer that Setup hands to both texts. It has to be passed as exactly
// this type, because a cast back from void* does not adjust for a base class.
CTWork_AdvWindow* WindowOf(void* context) {
    return static_cast<CTWork_AdvWindow*>(context);
}

// Fills both structures from the skin. Callers then change only the style, so the base keeps the
// skin's own face and sizes for comparison with the effective ones.
HRESULT StyleFrom(const SkinTextLayout& t, STextBaseStyle* base, STextStyle* style) {
    base->faceId = t.fontFace;
    base->textSize = t.textFontSize;
    base->charSpace = t.charSpace;
    base->lineSpace = t.lineSpace;
    base->colour = 0xFFFFFF;
    base->subColour = 0;
    style->faceId = t.fontFace;
    style->textSize = t.textFontSize;
    style->rubySize = t.rubyFontSize;
    style->textWeight = t.textFontWeight;
    style->rubyWeight = t.rubyFontWeight;
    style->charSpace = t.charSpace;
    style->lineSpace = t.lineSpace;
    style->lineHeight = t.lineHeight;
    style->charAlign = t.charAlign;
    style->colour = 0xFFFFFF;
    style->subColour = 0;
    style->decoration = GetGameSystemInf()->IsTextDecoration() ? 1 : 0;
    style->quality = static_cast<BYTE>(GetGameSystemInf()->GetAntiAliasFormat());
    return S_OK;
}

// Starts from the skin's style and lays the pack's font face and the scene's text size and colours
// over it. It fails until a message skin is set, so SetSkin has to come before any text that asks
// for its style.
HRESULT GetMessageTextStyle(STextBaseStyle* base, STextStyle* style, void* context) {
    CTWork_AdvWindow* w = WindowOf(context);
    if (w == nullptr || w->GetInfoPack() == nullptr || w->GetMessageSkin() == nullptr)
        return RefuseAdvWindow(E_FAIL);
    const SkinTextLayout& t = *w->GetMessageSkin()->GetText();
    StyleFrom(t, base, style);
    const LONG face = w->GetInfoPack()->GetFontFace();
    // -1 is the pack's default and means no override; the skin's face then stays.
    if (face != -1) style->faceId = static_cast<DWORD>(face);
    const CLocalSceneParam* scene = GetLocalSceneParam();
    // The scene's size is a percentage, multiplied before dividing so that little is lost: 24 at
    // 150 gives 36, and 25 at 150 gives 37 with the fraction dropped. The ruby size and line
    // height stay as the skin has them.
    style->textSize = static_cast<WORD>(t.textFontSize * scene->GetTextSize() / 100);
    style->colour = ColourRefFromRgb(scene->GetTextColor());
    style->subColour = ColourRefFromRgb(scene->GetTextSubColor());
    return S_OK;
}

// The name keeps the skin's face, size and white colour whatever the pack or scene overrides, and
// has no ruby. The pack is required here as well, although nothing is read from it.
HRESULT GetNameTextStyle(STextBaseStyle* base, STextStyle* style, void* context) {
    CTWork_AdvWindow* w = WindowOf(context);
    if (w == nullptr || w->GetInfoPack() == nullptr || w->GetNameSkin() == nullptr)
        return RefuseAdvWindow(E_FAIL);
    StyleFrom(*w->GetNameSkin()->GetText(), base, style);
    style->rubySize = 0;
    style->rubyWeight = 0;
    style->lineHeight = 0;
    return S_OK;
}

// With character colours switched off the answer is 0xFFFFFFFF, which lies outside the 24-bit
// colours and so cannot be mistaken for white, 0xFFFFFF.
DWORD GetCharacterTextColour(DWORD character, void*) {
    const CGameSystemInf* inf = GetGameSystemInf();
    return inf->IsCharacterColorOn() ? inf->GetCharacterColor(character, false) : 0xFFFFFFFF;
}

TaskResult* AdvWindowMoveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_AdvWindow>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    DWORD t = g_FrameTimer.GetFrameTime();
    if (t > kClampedFrameMs) t = kClampedFrameMs;
    hr = work->Move(t);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// EndScene must only follow a BeginScene that succeeded, so a refused scene skips this frame's
// drawing and the step still counts as done.
TaskResult* AdvWindowDrawStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_AdvWindow>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->Draw(&g_Graphics);
        g_Graphics.EndScene();
    }
    return SetTaskResult(out, TASK_DONE);
}

CTaskWorkAlloc<CTWork_AdvWindow> g_advWindowAlloc;

}  // namespace

// Turns a finished style into the attributes of one character. The base is checked but not read.
// The decoration bit is added to whatever flags the caller already has, so these must be
// initialised beforehand.
HRESULT MakeCharAttributes(SCharAttr* a, const STextBaseStyle* base, const STextStyle* style,
                           void*) {
    if (a == nullptr || base == nullptr || style == nullptr) return RefuseAdvWindow();
    a->bodyColour = style->colour;
    a->quality = style->quality;
    if (style->decoration) a->flags |= 0x10000;
    a->shadowX = 2;
    a->shadowY = 2;
    a->shadowColour = style->subColour;
    a->shadowAlpha = 200;
    a->outlineX = 1;
    a->outlineY = 1;
    a->outlineColour = style->subColour;
    a->outlineAlpha = 256;
    // The cell follows the effective text size, so message text scaled by the scene gets cells
    // scaled with it.
    a->fixedCellHeight = style->textSize;
    return S_OK;
}

// ---- the work ----

CTWork_AdvWindow::~CTWork_AdvWindow() {
    Reset();
}

// Takes everything down in order of dependence, and can run on a half-built or already reset
// window. The motion goes first because it points at the frames and texts, the texts go before the
// link item that parents their links, and the frames drop their layers before the skin textures
// they were built from are released.
void CTWork_AdvWindow::Reset() {
    motion_.reset();
    nameText_.Release();
    messageText_.Release();
    // Both pointers are cleared after the deletion, so a second Reset does not delete the item
    // again.
    if (linkControl_ != nullptr && linkItem_ != nullptr) linkControl_->DeleteItem(linkItem_);
    linkItem_ = nullptr;
    linkControl_ = nullptr;
    messageFrame_.ClearLayers();
    nameFrame_.ClearLayers();
    skinTextures_.DetachAll();
    skinId_ = 0xFFFFFFFF;
    // Setup stores the task only once all parts exist, so a Reset during a failed Setup hides
    // nothing. From the destructor the task is still called, so it has to outlive its work.
    if (task_ != nullptr) task_->Hide();
    skinTextures_.Release();
    messageSkin_ = nullptr;
    nameSkin_ = nullptr;
    waitIconsShown_ = nullptr;
    waitIconsHidden_ = nullptr;
    task_ = nullptr;
}

// Builds the parts in the order they need each other: the link item and glyph pages come before
// the two texts that receive them. It begins with Reset, so a window can be set up again. The
// window ends up transparent with its links off, and stays so until it is shown. The description's
// pack is kept by pointer and must outlive the window.
HRESULT CTWork_AdvWindow::Setup(CTaskInfo* task, const SAdvWindowDesc* d) {
    if (task == nullptr || d == nullptr || d->skinTextureCount == 0 ||
        d->skinTextureSizes == nullptr || d->lineCapacity == 0 || d->infoPack == nullptr)
        return RefuseAdvWindow();
    Reset();
    HRESULT hr = skinTextures_.Create(&g_Graphics, d->skinTextureCount, d->skinTextureSizes);
    if (FAILED(hr)) {
        Reset();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // With a link control, one screen-sized item holds the link items of both texts.
    if (d->linkControl != nullptr) {
        linkControl_ = d->linkControl;
        DuVUR::SItemDesc item;
        item.id = d->linkItemId;
        item.w = 1024;
        item.h = 576;
        item.owner = this;
        linkItem_ = linkControl_->CreateItem(nullptr, DuVUR::kItemKindItem, &item, nullptr);
        if (linkItem_ == nullptr) {
            Reset();
            return RefuseAdvWindow(E_FAIL);
        }
        linkItem_->SetLayer(0);
    }
    // One size for each page; the count passed below has to match this array.
    const DWORD pageSizes[2] = {512, 512};
    hr = glyphPages_.Create(&g_Graphics, 2, pageSizes);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The texts keep this work as the context of their style callbacks, so it must stay at the
    // same address while they exist.
    hr = messageText_.Create(d->lineCapacity, d->vertical, linkControl_, linkItem_, 100,
                             &glyphPages_, GetMessageTextStyle, MakeCharAttributes,
                             GetCharacterTextColour, this);
    // The name has room for one line and shares the message's glyph pages, link item and colour
    // callback; only the style callback differs.
    if (SUCCEEDED(hr))
        hr = nameText_.Create(1, d->vertical, linkControl_, linkItem_, 200, &glyphPages_,
                              GetNameTextStyle, MakeCharAttributes, GetCharacterTextColour, this);
    if (FAILED(hr)) {
        Reset();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Both fields start at the size of the link item. Layout later narrows the name's field to its
    // box, while the message keeps this one.
    messageText_.SetFieldSize(1024, 576);
    nameText_.SetFieldSize(1024, 576);
    task_ = task;
    infoPack_ = d->infoPack;
    // The message box counts as present from the start, so an empty box can be shown before any
    // text arrives.
    flags_ |= kFlagMessage;
    SetAllAlpha(0);
    EnableAllLinks(false);
    state_ = 0;
    return S_OK;
}

// The frames take an unsigned alpha and the texts a signed one, so a negative value would turn
// into a huge one for the frames. The callers here pass 0 or 255.
void CTWork_AdvWindow::SetAllAlpha(LONG alpha) {
    messageFrame_.SetAlpha(static_cast<DWORD>(alpha));
    nameFrame_.SetAlpha(static_cast<DWORD>(alpha));
    messageText_.SetAlpha(alpha);
    nameText_.SetAlpha(alpha);
}

// Alpha does not touch the links, so whoever hides or shows the window has to switch them as well.
void CTWork_AdvWindow::EnableAllLinks(bool enable) {
    messageText_.EnableLinks(enable);
    nameText_.EnableLinks(enable);
}

// Also drops a pending new page and the name box. The message flag stays, so the empty message box
// goes on being drawn.
void CTWork_AdvWindow::ClearText() {
    messageText_.Clear();
    nameText_.Clear();
    flags_ &= ~(kFlagNewPage | kFlagName);
}

// Puts a page given as consecutive records, each a 4-byte little-endian length followed by that
// many bytes. With a name, the first record goes to the name box and the rest to the message;
// without one, the name box disappears. The caller vouches for the record count and lengths, as no
// buffer end is passed.
HRESULT CTWork_AdvWindow::PutText(DWORD messageId, DWORD shownRecord, DWORD shownBytes,
                                  bool hasName, DWORD recordCount, const BYTE* firstRecord,
                                  const SAdvTextBuffers& buffers, BYTE displayMode) {
    // RequestNewPage only sets the flag, so the old page stays readable until the next text
    // arrives and is cleared here.
    if (flags_ & kFlagNewPage) ClearText();
    const BYTE* records = firstRecord;
    if (hasName && recordCount > 0 && firstRecord != nullptr) {
        flags_ |= kFlagName;
        nameText_.Clear();
        nameText_.SetAlignFlags(1);
        // Of the message's attribute buffers the name uses only the character colours; fonts,
        // ruby, links and indents are left out.
        const SAdvTextBuffers nameBuffers{nullptr, nullptr, nullptr, nullptr, buffers.charColour};
        HRESULT hr = nameText_.SetText(0xFFFFFFFF, 1, firstRecord, 0, 0, 0, nameBuffers);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // Steps over the name record: with a length of 6 the message starts 10 bytes after the
        // first record, and a count of 3 becomes 2.
        const DWORD length = ReadLE32(firstRecord);
        records = firstRecord + 4 + length;
        --recordCount;
    } else {
        flags_ &= ~kFlagName;
    }
    flags_ |= kFlagMessage;
    // Set before the text is put, and even when no message record follows.
    HRESULT hr = messageText_.SetDisplayMode(displayMode);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // A page holding nothing but a name has a count of 0 by now and leaves the message text alone.
    if (recordCount > 0 && records != nullptr) {
        messageText_.SetAlignFlags(0);
        const DWORD speed = GetGameSystemInf()->GetTextSpeed();
        hr = messageText_.SetText(messageId, recordCount, records, shownRecord, shownBytes, speed,
                                  buffers);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// For the two fades, kind 0 opens and kind 2 closes, and params[0] is the duration. A motion still
// under way is brought to its end first, so the new one starts from a settled window.
HRESULT CTWork_AdvWindow::StartMotion(DWORD kind, const DWORD* params) {
    if (kind >= 4) return RefuseAdvWindow();
    FinishMotion();
    if (kind == 1 || kind == 3) {
        if (kind == 1) {
            flags_ |= kFlagShown;
            state_ = 3;
        } else {
            flags_ &= ~kFlagShown;
            state_ = 4;
        }
        return E_NOTIMPL;
    }
    if (params == nullptr) return RefuseAdvWindow();
    auto fade = std::unique_ptr<AdvWindow::CAdvWindowMotion_Fade>(
        new (std::nothrow) AdvWindow::CAdvWindowMotion_Fade);
    if (fade == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The first value is 1 for opening and 0 for closing. The fade works on the frames and texts
    // through these pointers, which is why Reset drops the motion before them.
    const AdvWindow::AdvWindowFadeParams p{static_cast<BYTE>(kind == 0 ? 1 : 0),
                                           params[0],
                                           &nameFrame_,
                                           &messageFrame_,
                                           &nameText_,
                                           &messageText_};
    HRESULT hr = fade->Init(&p);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Taken over only after Init succeeded, so a failed start changes neither the shown flag nor
    // the state.
    motion_ = std::move(fade);
    // The flag flips when the fade starts, not when it ends: IsShown is already false while a
    // closing window is still visible. A hide request during the opening fade is therefore
    // accepted and turns it round.
    if (kind == 0)
        flags_ |= kFlagShown;
    else
        flags_ &= ~kFlagShown;
    state_ = 3;
    return S_OK;
}

// Returns S_OK when a running motion had to be forced to its end, and S_FALSE when there was none
// or it had already finished. Both pass SUCCEEDED, so callers must not compare with S_OK to detect
// an error. If Finish fails, the motion is kept.
HRESULT CTWork_AdvWindow::FinishMotion() {
    if (motion_ == nullptr) return S_FALSE;
    const bool forced = !motion_->IsFinished();
    if (forced) {
        HRESULT hr = motion_->Finish();
        if (FAILED(hr)) return hr;
    }
    motion_.reset();
    return forced ? S_OK : S_FALSE;
}

// Ends a running fade first, so that the alpha set afterwards is the one that stays. The links
// come on only after Layout has put the texts in place.
HRESULT CTWork_AdvWindow::ShowNow() {
    HRESULT hr = FinishMotion();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SetAllAlpha(255);
    hr = Layout();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    EnableAllLinks(true);
    flags_ |= kFlagShown;
    return S_OK;
}

// Only alpha, links and the flag change; the page is kept and appears again with the next show.
HRESULT CTWork_AdvWindow::HideNow() {
    HRESULT hr = FinishMotion();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SetAllAlpha(0);
    EnableAllLinks(false);
    flags_ &= ~kFlagShown;
    return S_OK;
}

// Does nothing when the window is shown or already opening. The fade needs both the caller's wish
// and the player's interface animation setting; otherwise the window appears at once.
HRESULT CTWork_AdvWindow::RequestShow(bool animate) {
    if (IsShown()) return S_OK;
    if (animate && GetGameSystemInf()->IsInterfaceAnimation()) {
        const DWORD params[1] = {kOpenMs};
        return StartMotion(0, params);
    }
    return ShowNow();
}

// The counterpart of RequestShow, with half the duration: 200 ms against 400.
HRESULT CTWork_AdvWindow::RequestHide(bool animate) {
    if (!IsShown()) return S_OK;
    if (animate && GetGameSystemInf()->IsInterfaceAnimation()) {
        const DWORD params[1] = {kCloseMs};
        return StartMotion(2, params);
    }
    return HideNow();
}

// Derives the places of both frames and texts from the stored position, size and skin. Nothing
// else here moves them, so a change to any of these values takes effect only through this method.
// Without a skin the message text starts at the corner of the box and the name text is left as it
// was.
HRESULT CTWork_AdvWindow::Layout() {
    HRESULT hr = messageFrame_.SetPosition(&position_);
    if (SUCCEEDED(hr)) hr = messageFrame_.SetSize(&size_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const SkinTextLayout* mt = messageSkin_ != nullptr ? messageSkin_->GetText() : nullptr;
    messageText_.SetOrigin(position_.x + (mt ? mt->areaLeft : 0),
                           position_.y + (mt ? mt->areaTop : 0));
    // The name is anchored to the edges of the message box and so travels with it: at x 67 and
    // width 800, the horizontal anchor is resolved between 67 and 867.
    const POINT name{ResolveAnchor(position_.x, position_.x + size_.cx, &namePositionX_),
                     ResolveAnchor(position_.y, position_.y + size_.cy, &namePositionY_)};
    hr = nameFrame_.SetPosition(&name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const SkinTextLayout* nt = nameSkin_ != nullptr ? nameSkin_->GetText() : nullptr;
    // The text area is the name box less its margins: a maximum width of 300 with 20 on each side
    // leaves 260 for the text.
    if (nt != nullptr) {
        nameText_.SetOrigin(name.x + nt->areaLeft, name.y + nt->areaTop);
        // A resized name box marks its glyphs dirty, so its text is broken again.
        nameText_.SetFieldSize(nameWidthMax_ - (nt->areaLeft + nt->areaRight),
                               nameHeight_ - (nt->areaTop + nt->areaBottom));
    }
    hr = nameFrame_.SetSize(&size_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CTWork_AdvWindow::SetPosition(const POINT* position) {
    if (position == nullptr) return RefuseAdvWindow();
    position_ = *position;
    return Layout();
}

// A null size or one negative side selects the skin's default for both sides, so the pack's
// initial -1 by -1 means the skin's own size. This needs a message skin.
HRESULT CTWork_AdvWindow::SetSize(const SIZE* size) {
    if (size != nullptr && size->cx >= 0 && size->cy >= 0) {
        size_ = *size;
    } else {
        if (messageSkin_ == nullptr) return RefuseAdvWindow(E_FAIL);
        SkinOffset d{};
        messageSkin_->GetDefaultSize(&d);
        size_ = SIZE{d.x, d.y};
    }
    return Layout();
}

HRESULT CTWork_AdvWindow::GetPosition(POINT* out) const {
    if (out == nullptr) return RefuseAdvWindow();
    *out = position_;
    return S_OK;
}

HRESULT CTWork_AdvWindow::GetSize(SIZE* out) const {
    if (out == nullptr) return RefuseAdvWindow();
    *out = size_;
    return S_OK;
}

// Uploads the images before the frames are built from them, and remembers the skin only when every
// step succeeded. The skins and wait icon tables are kept by pointer and must live until the next
// skin or Reset; the set itself may go. Neither Layout nor a new text layout happens here, so the
// caller has to position or show the window and refresh its text afterwards.
HRESULT CTWork_AdvWindow::SetSkin(DWORD skinId, const SAdvWindowSkinSet* set) {
    if (set == nullptr || set->messageSkin == nullptr || set->nameSkin == nullptr ||
        set->waitIconsShown == nullptr || set->waitIconsHidden == nullptr ||
        set->images == nullptr || set->namePositionX.anchor > kAnchorEnd ||
        set->namePositionY.anchor > kAnchorEnd)
        return RefuseAdvWindow();
    // Only Setup creates the texture list, so a count of 0 means it has not run or was undone.
    if (skinTextures_.GetCount() == 0) return RefuseAdvWindow(E_NOT_READY);
    HRESULT hr = skinTextures_.Attach(set->images);
    if (SUCCEEDED(hr)) hr = skinTextures_.Upload(false);
    if (SUCCEEDED(hr)) hr = messageFrame_.Build(set->messageSkin, &skinTextures_);
    if (SUCCEEDED(hr)) hr = messageFrame_.Update();
    if (SUCCEEDED(hr)) hr = nameFrame_.Build(set->nameSkin, &skinTextures_);
    if (SUCCEEDED(hr)) hr = nameFrame_.Update();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    skinId_ = skinId;
    messageSkin_ = set->messageSkin;
    nameSkin_ = set->nameSkin;
    waitIconsShown_ = set->waitIconsShown;
    waitIconsHidden_ = set->waitIconsHidden;
    namePositionX_ = set->namePositionX;
    namePositionY_ = set->namePositionY;
    nameLeftMargin_ = set->nameLeftMargin;
    nameRightMargin_ = set->nameRightMargin;
    nameWidthMin_ = set->nameWidthMin;
    nameWidthMax_ = set->nameWidthMax;
    nameHeight_ = set->nameHeight;
    return S_OK;
}

HRESULT CTWork_AdvWindow::GetTextEndRect(RECT* out) {
    HRESULT hr = out == nullptr ? E_INVALIDARG : messageText_.GetEndRect(out);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Lays out only the texts in use; without a name, the name text is not touched.
HRESULT CTWork_AdvWindow::RefreshText() {
    HRESULT hr = S_OK;
    if (flags_ & kFlagMessage) hr = messageText_.Relayout(true);
    if (SUCCEEDED(hr) && (flags_ & kFlagName)) hr = nameText_.Relayout(true);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CTWork_AdvWindow::SetPlainText(bool plain, bool relayout) {
    for (CAdvText* t : {&messageText_, &nameText_}) {
        t->SetPlain(plain);
        // A text whose last layout already had the wanted form is skipped, so repeating the same
        // setting costs no new layout.
        if (relayout && t->IsLastLayoutPlain() != plain) t->Relayout(false);
    }
    return S_OK;
}

// The kind indexes the skin's icon table, hence the range check. Both results point into data held
// by the skin and this window, so they must not be kept beyond the next SetSkin or Reset.
HRESULT CTWork_AdvWindow::GetWaitIcon(bool shownSet, DWORD kind, const SkinWaitIconDef** record,
                                      AdvWindow::CSkinVTextureList** list) {
    if (kind >= kWaitIconKindCount || record == nullptr || list == nullptr)
        return RefuseAdvWindow();
    if (waitIconsShown_ == nullptr || waitIconsHidden_ == nullptr)
        return RefuseAdvWindow(E_NOT_READY);
    *record = &(shownSet ? waitIconsShown_ : waitIconsHidden_)[kind];
    *list = &skinTextures_;
    return S_OK;
}

// Gives up the skin textures and glyph pages for a while; RestoreTextures has to bring them back
// before the window is drawn again.
HRESULT CTWork_AdvWindow::ReleaseTextures() {
    HRESULT hr = skinTextures_.TempRelease();
    if (SUCCEEDED(hr)) hr = glyphPages_.ReleaseTemporarily();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CTWork_AdvWindow::RestoreTextures() {
    HRESULT hr = skinTextures_.TempRestore();
    if (SUCCEEDED(hr)) hr = glyphPages_.Restore();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CTWork_AdvWindow::GetNameFontFace(DWORD* face) const {
    if (face == nullptr) return RefuseAdvWindow();
    if (nameSkin_ == nullptr) return RefuseAdvWindow(E_FAIL);
    *face = nameSkin_->GetText()->fontFace;
    return S_OK;
}

// Tells the skin's face, even while the pack's override makes the message use another one.
HRESULT CTWork_AdvWindow::GetMessageFontFace(DWORD* face) const {
    if (face == nullptr) return RefuseAdvWindow();
    if (messageSkin_ == nullptr) return RefuseAdvWindow(E_FAIL);
    *face = messageSkin_->GetText()->fontFace;
    return S_OK;
}

// Accepts 0 to 5. Move acts on 3, 4 and 5 only; the others leave the window at rest.
HRESULT CTWork_AdvWindow::SetState(DWORD state) {
    if (state >= 6) return RefuseAdvWindow();
    state_ = state;
    return S_OK;
}

// Advances one frame. A motion start sets state 3, the first Move only turns it into 5, and the
// following ones update the fade until it ends in state 1. The fade thus begins a frame late and
// does not lose the time of the frame that started it. The texts are stepped in every state, even
// while the window is hidden.
HRESULT CTWork_AdvWindow::Move(DWORD t) {
    if (state_ == 3 || state_ == 4) {
        state_ = 5;
    } else if (state_ == 5) {
        if (motion_ != nullptr) {
            HRESULT hr = motion_->Update(t);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            if (motion_->IsFinished()) {
                state_ = 1;
                // The motion is already finished, so this merely frees it.
                FinishMotion();
            }
        } else {
            // The motion was ended from outside, for instance by ShowNow, so only the state is
            // left to settle.
            state_ = 1;
        }
    }
    HRESULT hr = messageText_.Step(t);
    if (SUCCEEDED(hr)) hr = nameText_.Step(t);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Each frame goes under its text, and the name box over the message box. The shown flag is
// deliberately not tested: it is already off during the closing fade, and a hidden window is
// invisible through its alpha.
HRESULT CTWork_AdvWindow::Draw(CGraphics* graphics) {
    if (flags_ & kFlagMessage) {
        messageFrame_.Draw(graphics, nullptr);
        messageText_.Draw();
    }
    if (flags_ & kFlagName) {
        nameFrame_.Draw(graphics, nullptr);
        nameText_.Draw();
    }
    return S_OK;
}

// ---- the interface ----

namespace {

HRESULT Cast(CTaskInfo* task, CTWork_AdvWindow** out) {
    HRESULT hr = CastTaskWork<CTWork_AdvWindow>(task, out);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// For the yes or no queries, where a missing window is an ordinary answer and not worth a report.
CTWork_AdvWindow* QuietCast(CTaskInfo* task) {
    CTWork_AdvWindow* w = nullptr;
    if (task == nullptr || FAILED(CastTaskWork<CTWork_AdvWindow>(task, &w))) return nullptr;
    return w;
}

// Finds the work and runs f on it. Success codes pass through unchanged, so FinishMotion's S_FALSE
// reaches the caller. A failure of f is reported again here, in addition to the report where it
// arose.
template <class F>
HRESULT WithWindow(CTaskInfo* task, F f) {
    CTWork_AdvWindow* w = nullptr;
    HRESULT hr = Cast(task, &w);
    if (FAILED(hr)) return hr;
    hr = f(w);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

}  // namespace

// The line capacity is not checked here but in Setup, which runs last; a 0 there fails only after
// the task has been made and linked.
HRESULT CreateAdvWindowTask(CTaskInfo** slot, CTaskInfo* parent, const SAdvWindowDesc* d) {
    if (d == nullptr || d->skinTextureCount == 0 || d->skinTextureSizes == nullptr ||
        d->infoPack == nullptr)
        return RefuseAdvWindow();
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return RefuseAdvWindow(E_FAIL);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_advWindowAlloc, "CTWork_AdvWindow") == nullptr) {
        // The task is not linked to its parent yet, so it can be released directly.
        ReleaseTask(task, __FILE__, __LINE__);
        return RefuseAdvWindow(E_FAIL);
    }
    task->SetStep(AdvWindowMoveStep, nullptr);
    task->SetDrawStep(AdvWindowDrawStep, nullptr);
    task->SetPriority(d->movePriority);
    task->SetDrawPriority(d->drawPriority);
    task->Show();
    LinkTask(parent, task, 1);
    CTWork_AdvWindow* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_AdvWindow>(task, &w);
    if (SUCCEEDED(hr)) hr = w->Setup(task, d);
    if (FAILED(hr)) {
        // By now the task is linked and has its steps, so it is stopped instead of released on the
        // spot.
        task->Stop();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT PutAdvWindowText(CTaskInfo* task, DWORD messageId, DWORD shownRecord, DWORD shownBytes,
                         bool hasName, DWORD recordCount, const BYTE* firstRecord,
                         const CTextFontInfoBuffer* font, const CTextRubyInfoBuffer* ruby,
                         const CTextHyperlinkInfoBuffer* hyperlink,
                         const CTextIndentInfoBuffer* indent,
                         const CTextCharDefColorInfoBuffer* charColour, BYTE displayMode) {
    // The values have to follow the member order of SAdvTextBuffers. The struct lasts only for
    // this call, while the buffers it points to belong to the caller.
    const SAdvTextBuffers buffers{font, ruby, hyperlink, indent, charColour};
    return WithWindow(task, [&](CTWork_AdvWindow* w) {
        return w->PutText(messageId, shownRecord, shownBytes, hasName, recordCount, firstRecord,
                          buffers, displayMode);
    });
}

// A task that has ended counts as success, since there is nothing left to restore. The page comes
// from the pack the window was created with, using the first font, ruby and link buffers and not
// the second set.
HRESULT RestoreAdvWindowText(CTaskInfo* task) {
    if (task != nullptr && !task->IsAlive()) return S_OK;
    CAdvTextInfoPack* pack = GetAdvWindowTextInfoPack(task);
    if (pack == nullptr) return RefuseAdvWindow(E_FAIL);
    CSbtsStream& text = pack->Text();
    HRESULT hr = PutAdvWindowText(
        task, pack->GetMessagePosition(), pack->GetShownRecord(), pack->GetShownBytes(),
        pack->HasName(), text.GetRecordCount(), text.GetFirstRecord(), &pack->Fonts(),
        &pack->Ruby(), &pack->Links(), &pack->Indents(), &pack->Colours(), pack->GetDisplayMode());
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!task->IsVisible()) HideTask(task);
    return S_OK;
}

HRESULT RequestAdvWindowNewPage(CTaskInfo* task) {
    return WithWindow(task, [](CTWork_AdvWindow* w) {
        w->RequestNewPage();
        return S_OK;
    });
}

// A task that has ended is let off quietly, so clearing during shutdown is no error.
HRESULT ClearAdvWindow(CTaskInfo* task) {
    if (task != nullptr && !task->IsAlive()) return S_OK;
    return WithWindow(task, [](CTWork_AdvWindow* w) {
        w->ClearText();
        return S_OK;
    });
}

HRESULT ShowAllAdvWindowText(CTaskInfo* task) {
    return WithWindow(task, [](CTWork_AdvWindow* w) {
        w->ShowAllText();
        return S_OK;
    });
}

HRESULT RefreshAdvWindowText(CTaskInfo* task) {
    return WithWindow(task, [](CTWork_AdvWindow* w) { return w->RefreshText(); });
}

HRESULT SetAdvWindowPlainText(CTaskInfo* task, bool plain) {
    return WithWindow(task, [plain](CTWork_AdvWindow* w) { return w->SetPlainText(plain, true); });
}

HRESULT ShowAdvWindow(CTaskInfo* task, bool animate) {
    if (task == nullptr) return RefuseAdvWindow();
    return WithWindow(task, [animate](CTWork_AdvWindow* w) { return w->RequestShow(animate); });
}

HRESULT HideAdvWindow(CTaskInfo* task, bool animate) {
    if (task == nullptr) return RefuseAdvWindow();
    return WithWindow(task, [animate](CTWork_AdvWindow* w) { return w->RequestHide(animate); });
}

// Having no window is fine here, and the result is dropped because S_FALSE, meaning nothing was
// running, is a normal outcome.
void FinishAdvWindowMotion(CTaskInfo* task) {
    if (task == nullptr) return;
    WithWindow(task, [](CTWork_AdvWindow* w) { return w->FinishMotion(); });
}

bool IsAdvWindowMotionRunning(CTaskInfo* task) {
    CTWork_AdvWindow* w = QuietCast(task);
    return w != nullptr && w->IsMotionRunning();
}

// Tells the requested state, not what is on screen. To know that the window has fully closed,
// IsAdvWindowMotionRunning must be false as well.
bool IsAdvWindowShown(CTaskInfo* task) {
    CTWork_AdvWindow* w = QuietCast(task);
    return w != nullptr && w->IsShown();
}

// Asks about the task alone: a window faded out by HideNow still counts as active while its task
// is alive and visible.
bool IsAdvWindowActive(CTaskInfo* task) {
    if (task == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return task->IsAlive() && task->IsVisible();
}

// Without a window the answer is false, as it is during the reveal, so a loop waiting for true has
// to check separately that the window exists. The name text is not considered.
bool IsAdvWindowTextDone(CTaskInfo* task) {
    CTWork_AdvWindow* w = QuietCast(task);
    return w != nullptr && !w->IsMessageRevealing();
}

// A null part keeps its present value, and two nulls succeed without effect. Each given part runs
// its own Layout, and a failed position leaves the size untouched.
HRESULT SetAdvWindowRect(CTaskInfo* task, const POINT* pos, const SIZE* size) {
    return WithWindow(task, [&](CTWork_AdvWindow* w) {
        HRESULT hr = S_OK;
        if (pos != nullptr) hr = w->SetPosition(pos);
        if (SUCCEEDED(hr) && size != nullptr) hr = w->SetSize(size);
        return hr;
    });
}

HRESULT SetAdvWindowRectChecked(CTaskInfo* task, const POINT* pos, const SIZE* size) {
    if (task == nullptr || (pos == nullptr && size == nullptr)) return RefuseAdvWindow();
    return SetAdvWindowRect(task, pos, size);
}

// Both outputs are required, since the getters refuse null; a null size is noticed only after the
// position has been written.
HRESULT GetAdvWindowRect(CTaskInfo* task, POINT* pos, SIZE* size) {
    return WithWindow(task, [&](CTWork_AdvWindow* w) {
        HRESULT hr = w->GetPosition(pos);
        if (SUCCEEDED(hr)) hr = w->GetSize(size);
        return hr;
    });
}

HRESULT SetAdvWindowSkin(CTaskInfo* task, DWORD skinId, const SAdvWindowSkinSet* set) {
    if (task == nullptr || set == nullptr) return RefuseAdvWindow();
    return WithWindow(task, [&](CTWork_AdvWindow* w) { return w->SetSkin(skinId, set); });
}

HRESULT GetAdvWindowNameFontFace(CTaskInfo* task, DWORD* face) {
    if (face == nullptr) return RefuseAdvWindow();
    return WithWindow(task, [face](CTWork_AdvWindow* w) { return w->GetNameFontFace(face); });
}

HRESULT GetAdvWindowTextFontFace(CTaskInfo* task, DWORD* face) {
    if (face == nullptr) return RefuseAdvWindow();
    return WithWindow(task, [face](CTWork_AdvWindow* w) { return w->GetMessageFontFace(face); });
}

HRESULT GetAdvWindowTextEndRect(CTaskInfo* task, RECT* rect) {
    if (rect == nullptr) return RefuseAdvWindow();
    return WithWindow(task, [rect](CTWork_AdvWindow* w) { return w->GetTextEndRect(rect); });
}

// The arguments are ordered differently from the method's, which takes the set and kind first.
HRESULT GetAdvWindowWaitIcon(CTaskInfo* task, const SkinWaitIconDef** record,
                             AdvWindow::CSkinVTextureList** list, bool shownSet, DWORD kind) {
    return WithWindow(
        task, [&](CTWork_AdvWindow* w) { return w->GetWaitIcon(shownSet, kind, record, list); });
}

HRESULT ReleaseAdvWindowTextures(CTaskInfo* task) {
    return WithWindow(task, [](CTWork_AdvWindow* w) { return w->ReleaseTextures(); });
}

HRESULT RestoreAdvWindowTextures(CTaskInfo* task) {
    return WithWindow(task, [](CTWork_AdvWindow* w) { return w->RestoreTextures(); });
}

HRESULT SetAdvWindowMode(CTaskInfo* task, DWORD) {
    CTWork_AdvWindow* w = nullptr;
    HRESULT hr = Cast(task, &w);
    if (FAILED(hr)) return hr;
    return E_NOTIMPL;
}

// The pack is lent, not handed over: it belongs to whoever supplied it in the description. Null
// means the task has no such window or the window has no pack.
CAdvTextInfoPack* GetAdvWindowTextInfoPack(CTaskInfo* task) {
    CTWork_AdvWindow* w = nullptr;
    if (FAILED(Cast(task, &w))) return nullptr;
    return w->GetInfoPack();
}

// Counts the message text only, and leaves the output unwritten when the window is not found.
HRESULT GetAdvWindowCharCount(CTaskInfo* task, DWORD* count) {
    if (count == nullptr) return RefuseAdvWindow();
    return WithWindow(task, [count](CTWork_AdvWindow* w) {
        *count = w->GetCharCount();
        return S_OK;
    });
}

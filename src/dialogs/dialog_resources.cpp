/*
 * Reads the dialogs' layout record, owns the image pair they share and supplies their frame
 * drawing, motion curves and task push. The images sit in file-wide tables that are loaded,
 * restored and released as one set under a lock. ReadDialogLayout copies the pointer of image 0
 * into the window frames, so the images must be loaded before a layout is read and must outlive
 * its use. The step functions advance a dialog's clock first and then derive alpha and scale from
 * it, and DrawDialogWindow takes those values.
 */
#include "dialogs/dialog_resources.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>

#include "core/input.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "core/task_work.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "dialogs/interrupt_bg.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "image/gaf4_format.h"
#include "platform/kernel/file_api.h"
#include "text/rc_frame_def.h"
#include "ui/rc_info_form.h"
#include "ui/ui_item.h"

namespace {

CSTexture* g_dialogSystem[DIALOG_IMAGE_COUNT] = {};
// Entry i is attached to g_dialogSystem[i], which is what lets a restore refill it without opening
// the archive.
CVTexture* g_dialogVideo[DIALOG_IMAGE_COUNT] = {};
// Set only once both images are complete, so true means that no table entry is null.
bool g_dialogImagesLoaded = false;
// Both dialogs' loaders may ask for the images; one load serves both.
std::mutex g_dialogImagesLock;

// Status offsets of the button frame's cells: normal, focused, pressed, disabled, then unused.
const SkinOffset kButtonCells[8] = {{120, 0}, {0, 39}, {120, 39}, {0, 0},
                                    {0, 0},   {0, 0},  {0, 0},    {0, 0}};

// The caller holds g_dialogImagesLock. Null entries are skipped, so this also clears up a load
// that stopped halfway. The video texture goes before the system texture it is attached to.
void ReleaseDialogImagesLocked() {
    for (DWORD i = 0; i < DIALOG_IMAGE_COUNT; ++i) {
        if (g_dialogVideo[i] != nullptr) g_Graphics.ReleaseTexture(g_dialogVideo[i]);
        g_dialogVideo[i] = nullptr;
        if (g_dialogSystem[i] != nullptr) {
            g_dialogSystem[i]->Release();
            delete g_dialogSystem[i];
            g_dialogSystem[i] = nullptr;
        }
    }
    g_dialogImagesLoaded = false;
}

// Fills entry i of both tables. On failure it leaves what it has made in place, and
// LoadDialogImages releases it.
HRESULT LoadDialogImage(CArchiveReader* member, DWORD i) {
    LONGLONG start = 0;
    // Both images are read through the same open member, so the position goes back to the start
    // before each one.
    HRESULT hr = member->Seek(&start, FILE_BEGIN);
    if (FAILED(hr)) return hr;
    g_dialogSystem[i] = new (std::nothrow) CSTexture;
    if (g_dialogSystem[i] == nullptr) return E_OUTOFMEMORY;
    BYTE key[kGaf4KeyBufferSize];
    const UINT keyLength = Make4agKeyFromPath("dialog.4ag", key);
    SIZE size{};
    hr = Load4agToSTexture(g_dialogSystem[i], &size, member->GetHandle(), i, true, 0, 0,
                           D3DFMT_UNKNOWN, "dialog.4ag", key, keyLength);
    if (FAILED(hr)) return hr;
    D3DSURFACE_DESC desc{};
    hr = g_dialogSystem[i]->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    // The edge comes from the system texture's own description, so the two textures match when
    // they are attached.
    hr = g_Graphics.CreateTexture(&g_dialogVideo[i], desc.Width, 1, D3DFMT_UNKNOWN, false,
                                  "dialog.4ag");
    if (FAILED(hr)) {
        g_dialogVideo[i] = nullptr;
        return hr;
    }
    return g_dialogVideo[i]->AttachSTexture(g_dialogSystem[i]);
}

}  // namespace

// Everything is gathered in a local record and copied to out in one go after the last check.
HRESULT ReadDialogLayout(const CCdReader3Factor* reader, SDialogLayout* out) {
    if (reader == nullptr || out == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CCdReader31 cursor;
    cursor.Attach(reader);
    if (reader->GetEntryTableSize() < CD3_ENTRY_SIZE || !cursor.SeekRecordData())
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* start = cursor.GetReadPointer();
    SDialogLayout l{};
    DWORD w[17];
    for (DWORD& v : w) v = cursor.ReadU32();
    l.sideMargin = static_cast<LONG>(w[0]);
    l.textTop = static_cast<LONG>(w[1]);
    l.lineSpace = static_cast<LONG>(w[2]);
    l.textGap = static_cast<LONG>(w[3]);
    l.bottomMargin = static_cast<LONG>(w[4]);
    l.fontHeight = static_cast<WORD>(w[5]);
    l.fontFace = w[6];
    // Words 7 and 8 are read to keep the cursor in step, but are not stored.
    l.textWordA = static_cast<WORD>(w[9]);
    l.textWordB = static_cast<WORD>(w[10]);
    l.appearTime = w[11];
    l.closeTime = w[12];
    for (DWORD i = 0; i < 4; ++i) l.kept[i] = w[13 + i];
    for (PolyFrameDef& frame : l.window) {
        SRcInfoItemForm form{};
        ReadRcInfoItemForm(&cursor, &form);
        frame = PolyFrameDef{};
        SetFrameDefFromRcForm(&frame, form);
        frame.image = GetDialogImage(0);
    }
    for (SkinOffset& o : l.checkOffsets) {
        o.x = static_cast<INT>(cursor.ReadU32());
        o.y = static_cast<INT>(cursor.ReadU32());
    }
    // The distance read proves the record's shape: 17 single words, two frame forms of 41 words
    // and 8 offset pairs make 17 + 82 + 16 = 115 words, or 460 bytes.
    if (cursor.GetReadPointer() - start != 115 * 4)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    // Margins beyond any screen are damaged data: they would overflow the window's arithmetic.
    for (LONG v : {l.sideMargin, l.textTop, l.lineSpace, l.textGap, l.bottomMargin})
        if (v < -4096 || v > 4096)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = l;
    return S_OK;
}

HRESULT LoadDialogLayoutFile(SDialogLayout* out) {
    CCdReader3Factor reader;
    HRESULT hr = LoadCd3FromArchive(&reader, "Dialog.rcinfo.cd3", "wnd.arc");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return ReadDialogLayout(&reader, out);
}

// All or nothing: if the second image fails, the first is released too, and the flag stays false
// so that a later call tries again.
HRESULT LoadDialogImages() {
    std::lock_guard<std::mutex> lock(g_dialogImagesLock);
    if (g_dialogImagesLoaded) return S_OK;
    CArchiveReader member;
    HRESULT hr = OpenArchiveMember(&member, "wnd.arc", "dialog.4ag", nullptr);
    // A failed open skips the loop, and the first failed image ends it, with hr keeping the cause.
    for (DWORD i = 0; SUCCEEDED(hr) && i < DIALOG_IMAGE_COUNT; ++i)
        hr = LoadDialogImage(&member, i);
    member.Close();
    if (FAILED(hr)) {
        ReleaseDialogImagesLocked();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    g_dialogImagesLoaded = true;
    return S_OK;
}

// Without loaded images this returns E_NOT_READY and reports nothing. A failed update drops the
// whole set, so the next LoadDialogImages reads it from the archive again.
HRESULT RestoreDialogImages() {
    std::lock_guard<std::mutex> lock(g_dialogImagesLock);
    if (!g_dialogImagesLoaded) return E_NOT_READY;
    for (CVTexture* video : g_dialogVideo) {
        HRESULT hr = video->UpdateFromSTexture(true);
        if (FAILED(hr)) {
            ReleaseDialogImagesLocked();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return S_OK;
}

void ReleaseDialogImages() {
    std::lock_guard<std::mutex> lock(g_dialogImagesLock);
    ReleaseDialogImagesLocked();
}

// Null before a load and for an index past the last image. The table keeps ownership of the
// texture.
CVTexture* GetDialogImage(DWORD i) {
    return i < DIALOG_IMAGE_COUNT ? g_dialogVideo[i] : nullptr;
}

void BuildDialogButtonFrame(PolyFrameDef out[2], CVTexture* image) {
    for (int layer = 0; layer < 2; ++layer) {
        PolyFrameDef& d = out[layer];
        d = {};
        for (SkinFramePart& p : d.parts) p = SkinFramePart{0, 0, kSizingHStretch | kSizingVStretch};
        // The frame keeps a pointer to this table, which is static and so outlives any frame built
        // here.
        d.statusOffsets = kButtonCells;
        d.statusCount = 8;
        d.minSize = PolySize{-1, -1};
        d.maxSize = PolySize{1024, 576};
        d.image = image;
    }
    // Only layer 1 gets edges. Its columns 54 + 12 + 54 fill the 120-pixel cell and its top row
    // alone fills the 39-pixel height; the top right piece therefore starts at 54 + 12 = 66.
    PolyFrameDef& d = out[1];
    d.left = 54;
    d.right = 54;
    d.top = 39;
    d.bottom = 0;
    d.hCenter = 12;
    d.vCenter = 0;
    d.parts[kPartTop] = SkinFramePart{54, 0, kSizingHStretch | kSizingVStretch};
    d.parts[kPartTopRight] = SkinFramePart{66, 0, kSizingHStretch | kSizingVStretch};
}

// The product is made in 64 bits because t * 255 no longer fits a DWORD once t passes 16843009.
// The fraction is cut off: 50 of 200 ms gives 12750 / 200 = 63. A zero T counts as finished, which
// also avoids the division.
DWORD DialogOpeningAlpha(DWORD t, DWORD T) {
    if (T == 0 || t >= T) return 255;
    return static_cast<DWORD>(static_cast<std::uint64_t>(t) * 255 / T);
}

// The square root makes the growth quick at first and slow at the end: 50 of 200 ms is a quarter
// of the time but half of the way, 0.9 + 0.1 * 0.5 = 0.95.
float DialogOpeningScale(DWORD t, DWORD T) {
    const double f = T == 0 || t >= T ? 1.0 : static_cast<double>(t) / T;
    return static_cast<float>(static_cast<double>(0.9f) + static_cast<double>(0.1f) * std::sqrt(f));
}

// The opening's value counted down from 255: 50 of 200 ms gives 255 - 63 = 192, and the end gives
// 0.
DWORD DialogClosingAlpha(DWORD t, DWORD T) {
    return 255 - DialogOpeningAlpha(t, T);
}

// Runs the opening curve backwards, slow at first: at 150 of 200 ms the scale is still 0.95, and
// it ends at 0.9, where alpha has reached 0.
float DialogClosingScale(DWORD t, DWORD T) {
    const double f = T == 0 || t >= T ? 1.0 : static_cast<double>(t) / T;
    return static_cast<float>(static_cast<double>(0.9f) +
                              static_cast<double>(0.1f) * std::sqrt(1.0 - f));
}

bool IsDialogAnimationSkipped() {
    constexpr DWORD kFastForwardButton = 0x1000;
    return !GetGameSystemInf()->IsInterfaceAnimation() || g_Input.IsHold(kFastForwardButton) != 0;
}

// Stops at the first layer that fails, so layer 0 may already have its new frame when layer 1 is
// refused.
HRESULT SetDialogFrames(CPolyWindow (&layers)[2], const PolyFrameDef* frames) {
    if (frames == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    for (int i = 0; i < 2; ++i) {
        HRESULT hr = layers[i].SetFrame(&frames[i]);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// A refused cell leaves the previous picture untouched, since the size is checked before anything
// is written. When shifts is given it must hold eight entries; null makes all eight looks use the
// same cell.
HRESULT SDialogCheckPicture::Set(CVTexture* t, LONG atX, LONG atY, LONG w, LONG h,
                                 const SkinOffset* shifts) {
    if (t == nullptr) {
        texture = nullptr;
        return S_OK;
    }
    const LONG edge = static_cast<LONG>(t->GetWidth());
    if (w < 1 || h < 1 || w > edge || h > edge)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    texture = t;
    x = atX, y = atY, width = w, height = h;
    for (int i = 0; i < 8; ++i) offsets[i] = shifts != nullptr ? shifts[i] : SkinOffset{0, 0};
    return S_OK;
}

void SDialogCheckPicture::Draw(LONG atX, LONG atY, bool checked, LONG status, WORD alpha) const {
    // The mask keeps the index within 0 to 7: a checked box with status 1 takes entry 4 + 1 = 5,
    // and a status of 4 wraps round to 0.
    const SkinOffset o = offsets[(checked ? 4 : 0) + (static_cast<DWORD>(status) & 3)];
    const RECT src{x + o.x, y + o.y, x + o.x + width, y + o.y + height};
    DrawSprite(&g_Graphics, nullptr, atX, atY, texture, &src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
               0xFFFFFF, alpha, 0);
}

void DrawDialogWindow(CPolyWindow (&layers)[2], LONG x, LONG y, LONG width, LONG height,
                      const BYTE (&alphas)[2], float scale) {
    g_Graphics.SetDefaultFilter(0);
    for (int i = 0; i < 2; ++i) {
        CPolyWindow& w = layers[i];
        w.SetSize(width, height);
        w.SetAlpha(alphas[i]);
        w.SetScale(scale, scale);
        // Half the size goes into both the position and the offset, so scaling keeps the centre in
        // place. Both halves are cut to whole pixels alike: a width of 201 gives 100 in each.
        w.SetPosition(x + width / 2, y + height / 2);
        w.SetOffset(static_cast<float>(width / 2), static_cast<float>(height / 2));
        w.Draw(&g_Graphics, nullptr);
    }
    g_Graphics.SetPointFilter(0);
}

namespace {

// At the end the time is set to exactly length, so the curves return their final values however
// far the last frame overshot. A length of 0 ends on the first call.
bool StepDialogMotion(DWORD* time, DWORD ms, DWORD length) {
    *time += ms;
    // The skip is asked for on every unfinished frame, so fast-forward pressed midway ends the
    // motion at once.
    if (*time < length && !IsDialogAnimationSkipped()) return false;
    *time = length;
    return true;
}

}  // namespace

bool StepDialogOpening(DWORD* time, DWORD ms, DWORD length, DWORD* alpha, float* scale) {
    const bool ended = StepDialogMotion(time, ms, length);
    *alpha = DialogOpeningAlpha(*time, length);
    *scale = DialogOpeningScale(*time, length);
    return ended;
}

bool StepDialogClosing(DWORD* time, DWORD ms, DWORD length, DWORD* alpha, float* scale) {
    const bool ended = StepDialogMotion(time, ms, length);
    *alpha = DialogClosingAlpha(*time, length);
    *scale = DialogClosingScale(*time, length);
    return ended;
}

HRESULT PushDialogOverScreen(CTaskInfo* task, CTaskInfo** slot, CVTexture** background,
                             CSTexture* capture) {
    task->Show();
    // The earlier pending root is remembered so that a failed capture can put it back.
    CTaskInfo* previous = PushRootTask(task);
    const HRESULT hr = RequestInterruptBgCapture(background, capture);
    if (FAILED(hr)) {
        // The old root goes back and the slot is cleared before the release, so neither still
        // points to the task when it goes.
        GetTaskController()->SetPendingRoot(previous);
        if (slot != nullptr) *slot = nullptr;
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

DWORD NavigationInputBit(DWORD direction) {
    // Bits outside 0xF00 are ignored, so a down move that carries other flags still gives 0x10.
    switch (direction & 0xF00) {
        case DuVUR::kNavUp:
            return 0x8;
        case DuVUR::kNavDown:
            return 0x10;
        case DuVUR::kNavLeft:
            return 0x20;
        case DuVUR::kNavRight:
            return 0x40;
        default:
            return 0;
    }
}

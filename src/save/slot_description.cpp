/*
 * Turns one save slot into a caption and thumbnails ready to draw. BuildSlotDescription drives the
 * work: PrepareSlotDescription provides the caption field, glyph page and textures,
 * ReadDescription fills the header and textures from the file, and FormatSlotCaption makes the
 * text that is laid out last. Preparation must come first, since reading copies into textures that
 * have to exist already. The toBuild flag is cleared only when the whole chain succeeds, so a
 * failed build is tried again at the next call.
 */
#include "save/slot_description.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/path_utils.h"
#include "core/report.h"
#include "data/file.h"
#include "graphics/graphics.h"
#include "graphics/gs_copy.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/time_api.h"
#include "save/save_load_layout.h"
#include "save/slot_file.h"
#include "save/slot_operations.h"

namespace {

const char* const kNoDataText = KQ_CP932("no data\nはじめから");
constexpr DWORD kNoDataColour = 0xFFFFFFFFu;

void Append(char* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(char* out, const char* fmt, ...) {
    const size_t used = std::strlen(out);
    if (used >= SLOT_CAPTION_TEXT_BYTES) return;
    va_list args;
    va_start(args, fmt);
    // The size passed counts the terminator: with 10 bytes already in out, 491 of the 501 remain,
    // and longer text is cut there.
    std::vsnprintf(out + used, SLOT_CAPTION_TEXT_BYTES + 1 - used, fmt, args);
    va_end(args);
    // A cut text must not end inside a double-byte character.
    const size_t length = std::strlen(out);
    out[CutAtCharBoundary(out, static_cast<DWORD>(length))] = 0;
}

HRESULT MakeThumbnailTexture(std::unique_ptr<CSTexture>* out, LONG width, LONG height) {
    // A texture of the right side from an earlier build is simply overwritten.
    if (*out != nullptr && (*out)->GetWidth() == ThumbnailTextureSide(width, height)) return S_OK;
    // The old texture goes before the new one is made, so a failure leaves *out null.
    out->reset();
    auto texture = std::make_unique<CSTexture>();
    HRESULT hr =
        texture->Create(&g_Graphics, ThumbnailTextureSide(width, height), ThumbnailTextureFormat());
    // If the preferred format is refused, a second attempt passes D3DFMT_UNKNOWN, the value
    // ThumbnailTextureFormat also gives for display formats it does not list.
    if (FAILED(hr))
        hr = texture->Create(&g_Graphics, ThumbnailTextureSide(width, height), D3DFMT_UNKNOWN);
    if (FAILED(hr)) return hr;
    *out = std::move(texture);
    return S_OK;
}

HRESULT CopyToTexture(CSTexture* texture, CSSurface* surface) {
    if (texture == nullptr || surface == nullptr) return E_POINTER;
    return GsCopySurfaceToTexture(texture->GetD3DTexture(), 0, 0, surface->GetD3DSurface(),
                                  nullptr);
}

// Reads the slot's header and thumbnails; S_FALSE when the file is missing or cannot be opened.
HRESULT ReadDescription(CSaveDataInfo* info, const char* path, DWORD n, bool large) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // An earlier build may have set the flag, so it is cleared when there is no file.
        info->protect = 0;
        return S_FALSE;
    }
    info->protect = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1 : 0;
    CRWFile file;
    if (FAILED(file.Open(path, true, false, false))) return S_FALSE;
    CSSurface small;
    CSSurface largeSurface;
    CSlotHeader header;
    // Asking for thumbnails requires both surfaces, so the large one is decoded even when large is
    // false and is then dropped.
    HRESULT hr = ReadSlotPreview(file.GetHandle(), &header, true, &small, &largeSurface, nullptr);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_INFO, "index %u broken", n);
        // S_FALSE passes the FAILED test in BuildSlotDescription, so an unreadable slot still gets
        // its "no data" caption. A failed texture copy below is a real error and stops the build.
        return S_FALSE;
    }
    info->header = header;
    hr = CopyToTexture(info->small.get(), &small);
    if (SUCCEEDED(hr) && large) hr = CopyToTexture(info->large.get(), &largeSurface);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

CSaveDataInfo::~CSaveDataInfo() {
    Release();
}

void CSaveDataInfo::Release() {
    small.reset();
    large.reset();
    ReleaseCaption();
}

void CSaveDataInfo::ReleaseCaption() {
    // The flag is set only once field, page and the link between them exist, and clearing it makes
    // a repeated call harmless to the destructor and Release.
    if (captionMade != 0) {
        // The field must leave the glyph page before either is released.
        glyphs.RemoveField(&caption);
        caption.Release();
        glyphs.Release();
        captionMade = 0;
    }
}

D3DFORMAT ThumbnailTextureFormat() {
    // The thumbnails are decoded in the display format; textures of the same format take them by
    // plain copies.
    const D3DFORMAT format = g_Graphics.GetBackBufferFormat();
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5
               ? format
               : D3DFMT_UNKNOWN;
}

UINT ThumbnailTextureSide(LONG width, LONG height) {
    const LONG larger = width > height ? width : height;
    // For 160 x 120 the side doubles from 1 to 256, while 128 x 96 stops at exactly 128. Zero or
    // negative sizes give 1, and the largest LONG ends at 2^31, which still fits in UINT.
    UINT side = 1;
    while (side < static_cast<UINT>(larger > 0 ? larger : 1)) side <<= 1;
    return side;
}

void FormatSlotCaption(char* out, DWORD n, const CSlotHeader* header) {
    // Append finds its place with strlen, so the buffer must hold an empty string before the first
    // call.
    out[0] = 0;
    Append(out, "No.%02u - ", n);
    if (header == nullptr) {
        Append(out, "%s", kNoDataText);
        return;
    }
    SYSTEMTIME t{};
    // No time zone conversion belongs here: WriteSlot stores local time in the FILETIME.
    FileTimeToSystemTime(&header->saveTime, &t);
    Append(out, "%4u/%02u/%02u %02u:%02u:%02u %s\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, "");
    // The slot shows at most 999 hours, below the 1000 that the play-time formatter allows.
    ULONGLONG ms = header->playTime;
    if (ms > SLOT_PLAY_TIME_LIMIT) ms = SLOT_PLAY_TIME_LIMIT;
    char played[32];
    FormatPlayTime(played, sizeof played, ms);
    Append(out, "Play time %s\n", played);
    Append(out, "%s\n%s", header->caption, header->comment);
}

HRESULT PrepareSlotDescription(CSaveDataInfo* info, const SSaveLoadLayout& layout, DWORD slot,
                               bool large) {
    if (info == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Turning large previews off frees the texture left by an earlier build.
    if (!large) info->large.reset();
    const LONG* v = layout.v;
    // The place within a page of five: slot 7 gives 2, so the caption is shifted by two steps in
    // both x and y.
    const LONG p = static_cast<LONG>(slot % 5);
    HRESULT hr = S_OK;
    // A caption field made by an earlier build keeps its glyph page; only its place changes.
    if (info->captionMade == 0) {
        hr = info->caption.Create(&g_Graphics, nullptr, nullptr, 0);
        const DWORD pageSize = static_cast<DWORD>(v[SLV_GLYPH_PAGE]);
        if (SUCCEEDED(hr)) hr = info->glyphs.Create(&g_Graphics, 1, &pageSize);
        if (SUCCEEDED(hr)) hr = info->glyphs.AddField(&info->caption);
        if (SUCCEEDED(hr)) info->captionMade = 1;
    }
    if (SUCCEEDED(hr))
        hr = info->caption.SetPosition(v[SLV_SLOT_X] + p * v[SLV_SLOT_STEP_X] + v[SLV_CAPTION_DX],
                                       v[SLV_SLOT_Y] + p * v[SLV_SLOT_STEP_Y] + v[SLV_CAPTION_DY]);
    if (SUCCEEDED(hr)) hr = info->caption.SetSize(v[SLV_CAPTION_W], v[SLV_CAPTION_H]);
    if (SUCCEEDED(hr)) hr = info->caption.SetLineSpace(2);
    if (SUCCEEDED(hr)) hr = MakeThumbnailTexture(&info->small, v[SLV_SMALL_W], v[SLV_SMALL_H]);
    if (SUCCEEDED(hr) && large)
        hr = MakeThumbnailTexture(&info->large, v[SLV_PREVIEW_W], v[SLV_PREVIEW_H]);
    if (FAILED(hr)) {
        // This drops the thumbnails of earlier builds too, so the next attempt makes them again.
        info->Release();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT BuildSlotDescription(CSaveDataInfo* info, const SSaveLoadLayout& layout, DWORD slot,
                             bool large) {
    if (info == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (info->toBuild == 0) return S_OK;
    HRESULT hr = PrepareSlotDescription(info, layout, slot, large);
    if (FAILED(hr)) return hr;
    const DWORD n = slot + 1;
    char path[MAX_PATH] = {};
    // Cleared before reading, so a failed read cannot leave the slot marked as present from an
    // earlier build.
    info->exists = 0;
    // A new description starts with broken set, so its file is not read until that flag is
    // cleared. A path that cannot be formed also counts as no data.
    if (info->broken == 0 && GetSlotPath(path, n)) {
        hr = ReadDescription(info, path, n, large);
        if (FAILED(hr)) return hr;
        info->exists = hr == S_OK ? 1 : 0;
    }
    char text[SLOT_CAPTION_TEXT_BYTES + 1];
    // info->header may still hold an earlier file's values, so it is passed only when this read
    // succeeded.
    FormatSlotCaption(text, n, info->exists != 0 ? &info->header : nullptr);
    STextDesc desc{};
    desc.text = text;
    desc.faceId = 0;
    desc.height = static_cast<WORD>(layout.v[SLV_FONT_HEIGHT]);
    desc.weight = 0;
    desc.attrs.bodyColour = info->exists != 0 ? info->header.color : kNoDataColour;
    desc.attrs.flags = 0x10000;
    desc.attrs.quality = 0;
    desc.attrs.shadowX = 1;
    desc.attrs.shadowY = 1;
    desc.attrs.shadowColour = 0;
    desc.attrs.shadowAlpha = 256;
    desc.alignFlags = kAlignDefault;
    hr = info->caption.SetText(&desc);
    if (SUCCEEDED(hr)) hr = info->caption.UpdateGlyphs(true);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    info->toBuild = 0;
    return S_OK;
}

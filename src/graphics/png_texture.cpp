#include "graphics/png_texture.h"

#include <cstdio>
#include <new>

#include "compositing/blend_helpers.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_utility.h"
#include "image/png_loader.h"
#include "image/png_writer.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

const char* const kTextPngMissing = KQ_CP932("hr=0x%08x : ファイル \"%s\" が存在していません。");
const char* const kTextPngLoadFailed = KQ_CP932("hr=0x%08x : ファイル \"%s\" のロードに失敗。");

// The header of the PNG at the file's position; the stream context stays valid for the decode.
HRESULT ReadPngHeader(CPngLoader* loader, FileReadContext* ctx, HANDLE file) {
    const DWORD start = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (start == INVALID_SET_FILE_POINTER) return HRESULT_FROM_WIN32(GetLastError());
    *ctx = FileReadContext{file, start};
    UINT r = loader->SetReadFunctions(ReadFileCallback, RewindFileCallback, 0, 0, ctx);
    if (r == 0) r = loader->ReadHeader();
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    if (loader->GetWidth() > kGaf4MaxPictureSide || loader->GetHeight() > kGaf4MaxPictureSide)
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT DecodeInto(CPngLoader* loader, D3DFORMAT format, BYTE* bits, INT pitch, CancelFunc cancel,
                   void* arg) {
    DWORD pf[5];
    if (!GetPixelFormatInfo(format, pf)) return E_FAIL;
    DecodeTarget t =
        MakeDecodeTarget(bits, pitch, TARGET_MASKED, pf[0], pf[1], pf[2], pf[3], pf[4]);
    const UINT r = loader->Decode(&t, 1, cancel, arg);
    if (r == IMG_CANCELLED)
        Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
    else if (r != 0)
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return Gaf4ResultToHResult(r);
}

}  // namespace

namespace {

// Makes the texture (a square of the next power of two over the larger side), or checks that the
// picture fits the one given.
HRESULT PrepareTarget(CSTexture* target, UINT w, UINT h, D3DFORMAT fmt, bool create) {
    if (create) {
        const UINT edge = RoundUpPow2(w > h ? w : h);
        if (g_Graphics.GetDevice() != nullptr && g_Graphics.GetCaps().MaxTextureWidth != 0 &&
            edge > g_Graphics.GetCaps().MaxTextureWidth)
            return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
        const HRESULT hr = target->Create(&g_Graphics, edge, fmt);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    } else if (w > target->GetSize() || h > target->GetSize()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALID_DATA;
    }
    return S_OK;
}

// Makes the surface at the picture's size, or checks that the picture fits the one given.
HRESULT PrepareTarget(CSSurface* target, UINT w, UINT h, D3DFORMAT fmt, bool create) {
    if (create) {
        const HRESULT hr = target->Create(&g_Graphics, w, h, fmt);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    } else if (w > target->GetWidth() || h > target->GetHeight()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALID_DATA;
    }
    return S_OK;
}

HRESULT LockBits(CSTexture* target, void** bits, INT* pitch) {
    return target->LockRect(0, nullptr, 0, bits, pitch);
}
void UnlockBits(CSTexture* target) {
    target->UnlockRect(0);
}
HRESULT LockBits(CSSurface* target, void** bits, INT* pitch) {
    return target->Lock(nullptr, 0, bits, pitch);
}
void UnlockBits(CSSurface* target) {
    target->Unlock();
}

// The PNG at the file's position into the texture or surface, made first when `create`. A failed
// decode releases what was made and is left to `reportFailure`.
template <typename Target>
HRESULT LoadPngInto(Target* target, SIZE* outSize, HANDLE file, D3DFORMAT fmt, bool create,
                    CancelFunc cancel, void* arg, void (*reportFailure)(HRESULT)) {
    if (target == nullptr || file == INVALID_HANDLE_VALUE) return E_INVALIDARG;
    CPngLoader loader;
    FileReadContext ctx{};
    HRESULT hr = ReadPngHeader(&loader, &ctx, file);
    if (FAILED(hr)) return hr;
    const UINT w = loader.GetWidth(), h = loader.GetHeight();
    hr = PrepareTarget(target, w, h, fmt, create);
    if (FAILED(hr)) return hr;
    if (outSize != nullptr) *outSize = SIZE{static_cast<LONG>(w), static_cast<LONG>(h)};
    void* bits = nullptr;
    INT pitch = 0;
    hr = LockBits(target, &bits, &pitch);
    if (SUCCEEDED(hr)) {
        hr = DecodeInto(&loader, target->GetFormat(), static_cast<BYTE*>(bits), pitch, cancel, arg);
        UnlockBits(target);
    }
    if (FAILED(hr)) {
        if (create) target->Release();
        reportFailure(hr);
    }
    return hr;
}

}  // namespace

HRESULT LoadPngToSTexture(CSTexture* target, SIZE* outSize, HANDLE file, const char*, D3DFORMAT fmt,
                          bool create, CancelFunc cancel, void* arg) {
    return LoadPngInto(target, outSize, file, fmt, create, cancel, arg, [](HRESULT hr) {
        if (hr == E_CANCELLED)
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
        else
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    });
}

HRESULT LoadPngToSSurface(CSSurface* target, SIZE* outSize, HANDLE file, const char*, D3DFORMAT fmt,
                          bool create, CancelFunc cancel, void* arg) {
    return LoadPngInto(target, outSize, file, fmt, create, cancel, arg,
                       [](HRESULT) { Report(SOURCE_POS, REPORT_ERROR, kTextError); });
}

// ---- thumbnails

namespace {

struct SurfaceSource {
    const BYTE* bits;
    INT pitch;
    DWORD bytes;
    DWORD mask[3];
    BYTE down[3];  // right shift to the field's lowest bit
    BYTE up[3];    // left shift that widens a narrower field to 8 bits
};

void PngSurfacePixelSource(PixelRequest* req, void* arg) {
    const auto* s = static_cast<const SurfaceSource*>(arg);
    const BYTE* p = s->bits +
                    static_cast<ptrdiff_t>(s->pitch) * (req->top + static_cast<LONG>(req->y)) +
                    static_cast<ptrdiff_t>(req->left + static_cast<LONG>(req->x)) * s->bytes;
    DWORD v = 0;
    for (DWORD i = 0; i < s->bytes; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
    for (int c = 0; c < 3; ++c)
        req->pixel[c] = static_cast<BYTE>(((v & s->mask[c]) >> s->down[c]) << s->up[c]);
    req->pixel[3] = 255;
}

UINT PngWriteFileCallback(const void* data, UINT length, UINT, void* context) {
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(context), data, length, &written, nullptr) ||
        written != length) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_WRITE_ERROR;
    }
    return 0;
}

UINT NoFlush(void*) {
    return 0;
}

}  // namespace

HRESULT SaveSurfaceRectAsPng(HANDLE file, CSSurface* surface, const RECT* rect) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || surface == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    const LONG width = static_cast<LONG>(surface->GetWidth()),
               height = static_cast<LONG>(surface->GetHeight());
    RECT rc = rect != nullptr ? *rect : RECT{0, 0, width, height};
    if (rc.left < 0) rc.left = 0;
    if (rc.top < 0) rc.top = 0;
    if (rc.right > width) rc.right = width;
    if (rc.bottom > height) rc.bottom = height;
    if (rc.left >= rc.right || rc.top >= rc.bottom) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALID_DATA;
    }
    DWORD pf[5];
    if (!GetPixelFormatInfo(surface->GetFormat(), pf)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALID_DATA;
    }
    SurfaceSource src{};
    src.bytes = pf[0];
    for (int c = 0; c < 3; ++c) {
        src.mask[c] = pf[1 + c];
        compositing::GetChannelMaskInfo(pf[1 + c], pf[0], &src.up[c], &src.down[c], nullptr);
    }
    IPngWriter* writer = nullptr;
    UINT r = CreatePngWriter(kImageLibraryVersion, &writer);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    writer->SetWriteFunctions(PngWriteFileCallback, NoFlush, 0, 0, file);
    void* bits = nullptr;
    INT pitch = 0;
    HRESULT hr = surface->Lock(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) {
        ReleaseImageCodecObject(writer);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    src.bits = static_cast<const BYTE*>(bits);
    src.pitch = pitch;
    r = writer->Write(&rc, PngSurfacePixelSource, &src, 6);
    hr = Gaf4ResultToHResult(r);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    surface->Unlock();
    ReleaseImageCodecObject(writer);
    return hr;
}

// ---- the PNG set job

HRESULT CThreadJob_LoadPngSetForSTexture::AddFile(HANDLE file, CSTexture* target, SIZE* outSize,
                                                  bool create) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr || target == nullptr) return E_INVALIDARG;
    try {
        PngSetEntry e;
        e.file = file;
        e.target = target;
        e.outSize = outSize;
        e.create = create ? 1 : 0;
        entries_.push_back(e);
    } catch (const std::bad_alloc&) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return S_OK;
}

namespace {
UINT ReadPngCancelFlag(void* arg) {
    return *static_cast<volatile BYTE*>(arg);
}
}  // namespace

DWORD CThreadJob_LoadPngSetForSTexture::Run(IThreadJobHandlerInterface* handler) {
    bool failed = false;
    for (PngSetEntry& e : entries_) {
        if (cancelled_ != 0) {
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
            handler->SetResult2(static_cast<DWORD>(E_CANCELLED));
            return JOB_CANCELLED;
        }
        HANDLE file = e.file;
        CRWFile loose;
        CArchiveReader member;
        HRESULT hr = S_OK;
        const char* shown = e.fileName.c_str();
        if (!e.archiveName.empty()) {
            hr = e.fileName.empty() ? OpenArchiveMemberByIndex(&member, e.archiveName.c_str(),
                                                               e.memberIndex, nullptr)
                                    : OpenArchiveMember(&member, e.archiveName.c_str(),
                                                        e.fileName.c_str(), nullptr);
            file = member.GetHandle();
        } else if (!e.fileName.empty()) {
            char path[1024];
            std::snprintf(path, sizeof path, "%s%s", GetDataFolder(), e.fileName.c_str());
            hr = loose.Open(path, true, false, false);
            file = loose.GetHandle();
        }
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextPngMissing, hr, shown);
            failed = true;
            continue;
        }
        hr = LoadPngToSTexture(e.target, e.outSize, file, shown, e.fmt, e.create != 0,
                               ReadPngCancelFlag, const_cast<BYTE*>(&cancelled_));
        if (hr == E_CANCELLED) {
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
            handler->SetResult2(static_cast<DWORD>(hr));
            return JOB_CANCELLED;
        }
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextPngLoadFailed, hr, shown);
            failed = true;
        }
    }
    if (failed) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        handler->SetResult2(static_cast<DWORD>(E_BAD_RECORD));
        return JOB_FAILED;
    }
    return JOB_DONE;
}

HRESULT CThreadJob_LoadPngSetForSTexture::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return E_INVALIDARG;
    const int n = std::snprintf(buffer, size, "count=%u", static_cast<unsigned>(entries_.size()));
    if (n < 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

/*
 * Decodes GAF4 pictures into textures or surfaces, either at once or as a worker job. Both routes
 * meet in one template core that opens the set with its name key, sets the content key, reads the
 * picture's size, creates or checks the target, then locks, decodes and unlocks. The asynchronous
 * calls run on the main thread and hand the job its own file handle and copies of the name and
 * key, while the target and size pointers stay the caller's. Numbered pictures are turned into a
 * file and an index first. The texture array uses one open loader to fill one texture per image.
 */
#include "graphics/gaf4_texture.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/path_utils.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/surface.h"
#include "image/gaf4_format.h"
#include "image/gaf4_query.h"
#include "image/gaf4_utility.h"
#include "image/mosaic_area.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/win_error.h"

namespace {

// What a job adds to the synchronous load: the handler (whose lock guards texture creation) and
// the cancel function.
struct JobContext {
    // Locked only while a target is being created, so decoding does not hold up other users of the
    // lock.
    IThreadJobHandlerInterface* handler;
    // Handed to Decode together with cancelArg, which points at the job's own cancelled byte.
    CancelFunc cancel;
    void* cancelArg;
};

// The largest square texture the device takes (no limit known without a device).
bool EdgeFitsDevice(UINT edge) {
    if (g_Graphics.GetDevice() == nullptr) return true;
    const DWORD max = g_Graphics.GetCaps().MaxTextureWidth;
    // A reported maximum of 0 also counts as no limit.
    return max == 0 || edge <= max;
}

// What differs between the two targets: a texture is created square, its edge the picture's
// longer side rounded up to a power of two, and is locked at level 0; a surface is created at the
// picture's exact size.
HRESULT CreateTarget(CSTexture* target, UINT w, UINT h, D3DFORMAT fmt) {
    // A 640x480 picture gets a 1024x1024 texture, so callers that need the picture's real extent
    // take it from outSize, not from the texture.
    const UINT edge = RoundUpPow2(w > h ? w : h);
    if (!EdgeFitsDevice(edge)) return E_INVALID_DATA;
    return target->Create(&g_Graphics, edge, fmt);
}
HRESULT CreateTarget(CSSurface* target, UINT w, UINT h, D3DFORMAT fmt) {
    // No rounding and no edge check here: width and height go to Create as they are.
    return target->Create(&g_Graphics, w, h, fmt);
}
HRESULT LockTarget(CSTexture* target, const RECT* rc, void** bits, INT* pitch) {
    // A null rc locks the whole level. The lock lasts through the decode, and D3DLOCK_NOSYSLOCK
    // keeps Direct3D from holding its system-wide critical section that long.
    return target->LockRect(0, rc, D3DLOCK_NOSYSLOCK, bits, pitch);
}
HRESULT LockTarget(CSSurface* target, const RECT* rc, void** bits, INT* pitch) {
    return target->Lock(rc, D3DLOCK_NOSYSLOCK, bits, pitch);
}
void UnlockTarget(CSTexture* target) {
    target->UnlockRect(0);
}
void UnlockTarget(CSSurface* target) {
    target->Unlock();
}

// A null job means the synchronous load. A job adds the creation lock and the cancel function,
// locks the whole target instead of a rectangle, and gets different error codes in a few places,
// so a change to one mode has to be checked against the other.
template <class Target>
HRESULT Load4agToSTextureCore(Target* target, SIZE* outSize, HANDLE file, UINT image, bool create,
                              INT x, INT y, D3DFORMAT fmt, const char* fileName,
                              const void* nameKey, UINT nameKeyLength, IGaf004Loader* given,
                              const JobContext* job) {
    // Negative positions are refused even when create is set, although x and y are then reset to 0
    // further down.
    if (target == nullptr || x < 0 || y < 0 || fileName == nullptr || nameKey == nullptr ||
        nameKeyLength == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CGaf004Loader local;
    // RunGaf4LoadJob passes a loader of its own; the synchronous call uses the local one.
    IGaf004Loader* loader = given != nullptr ? given : &local;
    UINT r = loader->OpenHandle(file, nameKey, nameKeyLength);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    // The content key can be set only on an opened loader, and it is set before any image is
    // looked at.
    HRESULT hr = SetGaf4ContentKey(loader);
    if (FAILED(hr)) {
        loader->Close();
        // A job sees a plain E_FAIL as E_INVALID_DATA; other failure codes pass through unchanged
        // in both modes.
        return job != nullptr && hr == E_FAIL ? E_INVALID_DATA : hr;
    }
    Gaf4ImageInfo info{};
    info.size = sizeof info;
    r = loader->GetImageInfo(image, &info);
    // An image can be listed without holding a picture. Position 0 marks that case, and it is
    // turned into an error before the width and height are used.
    if (r == 0 && info.chunks.pictPos == 0) r = IMG_NO_CHUNK;
    if (r != 0) {
        loader->Close();
        return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const UINT w = info.pict.width, h = info.pict.height;
    D3DFORMAT format;
    if (create) {
        // Just the creation is guarded; the lock is given back before the result is tested, so the
        // failure path cannot leave it held.
        if (job != nullptr) job->handler->Lock();
        hr = CreateTarget(target, w, h, fmt);
        if (job != nullptr) job->handler->Unlock();
        if (FAILED(hr)) {
            loader->Close();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        // A new target has its picture in the top left corner, whatever position was passed. A
        // surface made at the exact size has no room for any other.
        x = y = 0;
        // Read back from the target, because fmt may be D3DFMT_UNKNOWN, as the numbered loads pass
        // it.
        format = target->GetFormat();
    } else {
        D3DSURFACE_DESC desc{};
        hr = target->GetDesc(&desc);
        if (FAILED(hr)) {
            loader->Close();
            // The job keeps the code from GetDesc, while the synchronous load reduces it to
            // E_FAIL.
            return job != nullptr ? hr : E_FAIL;
        }
        // A picture that reaches the target's edge exactly fits, for a job as for the load at
        // once: refusing it would leave out a picture the target has room for.
        if (static_cast<ULONGLONG>(x) + w > desc.Width ||
            static_cast<ULONGLONG>(y) + h > desc.Height) {
            // With a 256 wide target, a 156 wide picture at x 100 sums to 256 and passes; at x 101
            // it sums to 257 and ends here. The sums are made in 64 bits so that a large width
            // cannot wrap round and seem to fit.
            loader->Close();
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return job != nullptr ? E_INVALIDARG : E_FAIL;
        }
        format = desc.Format;
    }
    DWORD pf[5];
    // From here on failures are carried in hr instead of returning, so that the shared exit closes
    // the loader and releases a target created above.
    hr = S_OK;
    if (!GetPixelFormatInfo(format, pf)) hr = job != nullptr ? E_INVALID_DATA : E_FAIL;
    if (SUCCEEDED(hr)) {
        // Set before the lock and the decode, so a later failure leaves the size filled in.
        // Callers must go by the result, not by the size.
        if (outSize != nullptr) *outSize = SIZE{static_cast<LONG>(w), static_cast<LONG>(h)};
        Gaf4PlaneDesc plane{};
        plane.size = kGaf4PlaneDescSize;
        plane.kind = kGaf4PlaneMasked;
        // The first entry is the pixel's size in bytes, used again below for the x offset; the
        // next four describe red, green, blue and alpha in that order.
        plane.bytesPerPixel = pf[0];
        plane.channelR = pf[1], plane.channelG = pf[2], plane.channelB = pf[3],
        plane.channelA = pf[4];
        void* bits = nullptr;
        INT pitch = 0;
        // A job locks the whole level and writes at (x, y); the synchronous load locks the
        // picture's rectangle.
        const RECT rc{x, y, x + static_cast<LONG>(w), y + static_cast<LONG>(h)};
        hr = LockTarget(target, job != nullptr ? nullptr : &rc, &bits, &pitch);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        } else {
            // A rectangle lock already returns the address of the picture's corner. The job's lock
            // returns the corner of the level, so the offset is added by hand: with pitch 1024 and
            // 4 bytes per pixel, (10, 2) gives 2 * 1024 + 10 * 4 = 2088 bytes.
            BYTE* origin = static_cast<BYTE*>(bits);
            if (job != nullptr)
                origin += static_cast<ptrdiff_t>(pitch) * y + static_cast<ptrdiff_t>(x) * pf[0];
            plane.bits = origin;
            plane.pitch = pitch;
            // The synchronous load passes no cancel function and so runs to its end or to an
            // error.
            r = loader->Decode(image, &plane, 1, job != nullptr ? job->cancel : nullptr,
                               job != nullptr ? job->cancelArg : nullptr);
            // A cancel is reported under its own kind, not as an error, but it still sets a
            // failing hr and so takes the same cleanup as a failed decode.
            if (r != 0) {
                hr = Gaf4ResultToHResult(r);
                if (r == IMG_CANCELLED)
                    Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
                else
                    ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            }
            // Reached after a good and a failed decode alike, and skipped only when the lock
            // itself failed.
            UnlockTarget(target);
        }
    }
    // This closes a loader passed in by the caller as well as the local one.
    loader->Close();
    // Only a target created by this call is released. An existing one belongs to the caller and
    // stays, though a failed decode may have written part of the picture into it.
    if (FAILED(hr) && create) target->Release();
    return hr;
}

// The folder and the name are joined with nothing between them, so one of the two has to bring the
// separator.
HRESULT OpenInDataFolder(CRWFile* file, const char* name) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s%s", GetDataFolder(), name);
    return file->Open(path, true, false, false);
}

// The name part of a path as the loaders key it.
UINT KeyOf(const char* name, const void* given, UINT givenLength, BYTE* buffer, const void** key) {
    // A given key counts only when both its pointer and its length are set. Otherwise the key is
    // written into buffer and *key points there, so buffer must live as long as the key is used.
    if (given != nullptr && givenLength != 0) {
        *key = given;
        return givenLength;
    }
    *key = buffer;
    // A length of 0 means no key could be made; the core then refuses the load.
    return Make4agKeyFromPath(name, buffer);
}

UINT ReadCancelFlag(void* arg) {
    // The volatile read fetches the byte anew on each call, so a cancel set by another thread
    // during the decode is noticed.
    return *static_cast<volatile BYTE*>(arg);
}

// Takes over the job: on failure it is deleted here, which also closes its file, so the caller
// must not touch it after this call.
HRESULT QueueJob(CThreadJob_Load4agForSTexture* job, DWORD* outJobId, DWORD boostAfterMs) {
    if (g_ThreadWorker.RegisterJob(outJobId, job, boostAfterMs) != WORKER_OK) {
        delete job;
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return S_OK;
}

// Fills and queues a job on its own handle; the handle is closed with the job on any failure.
HRESULT MakeJob(HANDLE owned, CSTexture* target, SIZE* outSize, UINT image, bool create, INT x,
                INT y, D3DFORMAT fmt, const char* fileName, const void* nameKey, UINT nameKeyLength,
                DWORD* outJobId, DWORD boostAfterMs) {
    auto* job = new (std::nothrow) CThreadJob_Load4agForSTexture;
    if (job == nullptr) {
        // There is no job yet to own the handle, so it is closed by hand.
        CloseHandle(owned);
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    job->file = owned;
    // From this line on, deleting the job closes the handle, which is why the failure paths below
    // only delete.
    job->ownsFile = 1;
    // The target and outSize are kept as bare pointers and used on the worker thread, so both must
    // stay valid until the job has ended.
    job->target = target;
    job->outSize = outSize;
    job->image = image;
    job->create = create ? 1 : 0;
    job->x = x, job->y = y, job->fmt = fmt;
    // A name that does not fit would be cut and key another file: refused.
    if (std::strlen(fileName) >= sizeof job->fileName) {
        delete job;
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The length test above leaves room for the terminating zero, so the copy fits.
    std::strcpy(job->fileName, fileName);
    if (nameKey != nullptr && nameKeyLength != 0) {
        // A key that fills the array exactly is accepted, since its length is stored beside it and
        // no terminator is needed.
        if (nameKeyLength > sizeof job->nameKey) {
            delete job;
            return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        // Copied because the caller's key may sit in a stack buffer, as in
        // Load4agFileToSTextureAsync, that is gone before the worker runs.
        std::memcpy(job->nameKey, nameKey, nameKeyLength);
        job->nameKeyLength = nameKeyLength;
    } else {
        job->nameKeyLength = Make4agKeyFromPath(fileName, job->nameKey);
        // Refused now, on the calling thread, instead of letting the core refuse the empty key
        // later inside the job.
        if (job->nameKeyLength == 0) {
            delete job;
            return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return QueueJob(job, outJobId, boostAfterMs);
}

// The pattern must take a string and then an int. The prefix is the data folder for a full path,
// or empty for a name that the file loaders will prepend the folder to.
void FormatNumbered(char* out, size_t size, const char* pattern, const char* prefix, UINT n) {
    std::snprintf(out, size, pattern, prefix, static_cast<int>(n));
}

}  // namespace

HRESULT Load4agToSTexture(CSTexture* target, SIZE* outSize, HANDLE file, UINT image, bool create,
                          INT x, INT y, D3DFORMAT fmt, const char* fileName, const void* nameKey,
                          UINT nameKeyLength) {
    return Load4agToSTextureCore(target, outSize, file, image, create, x, y, fmt, fileName, nameKey,
                                 nameKeyLength, nullptr, nullptr);
}

HRESULT Load4agFileToSTexture(CSTexture* target, SIZE* outSize, const char* name, UINT image,
                              bool create, INT x, INT y, D3DFORMAT fmt, const void* nameKey,
                              UINT nameKeyLength) {
    if (target == nullptr || name == nullptr) return E_INVALIDARG;
    CRWFile file;
    HRESULT hr = OpenInDataFolder(&file, name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE buffer[kGaf4KeyBufferSize];
    const void* key = nullptr;
    // The key comes from the name as passed, not from the path joined with the data folder.
    const UINT length = KeyOf(name, nameKey, nameKeyLength, buffer, &key);
    return Load4agToSTexture(target, outSize, file.GetHandle(), image, create, x, y, fmt, name, key,
                             length);
}

HRESULT Load4agToSTextureAsync(CSTexture* target, SIZE* outSize, HANDLE file, UINT image,
                               bool create, INT x, INT y, D3DFORMAT fmt, const char* fileName,
                               const void* nameKey, UINT nameKeyLength, DWORD* outJobId,
                               DWORD boostAfterMs) {
    if (target == nullptr || file == INVALID_HANDLE_VALUE || fileName == nullptr ||
        outJobId == nullptr)
        return E_INVALIDARG;
    // Jobs are queued from the main thread only; any other thread gets E_WRONG_STATE before a
    // handle is made.
    if (!IsMainThread()) return ReportHResult(E_WRONG_STATE, SOURCE_POS, REPORT_ERROR, kTextError);
    HANDLE dup = INVALID_HANDLE_VALUE;
    // The job closes its handle when it ends, so it gets a duplicate and the caller's handle
    // remains the caller's to close.
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &dup, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return HRESULT_FROM_WIN32(GetLastError());
    return MakeJob(dup, target, outSize, image, create, x, y, fmt, fileName, nameKey, nameKeyLength,
                   outJobId, boostAfterMs);
}

HRESULT Load4agFileToSTextureAsync(CSTexture* target, SIZE* outSize, const char* name, UINT image,
                                   bool create, INT x, INT y, D3DFORMAT fmt, const void* nameKey,
                                   UINT nameKeyLength, DWORD* outJobId, DWORD boostAfterMs) {
    if (target == nullptr || name == nullptr || outJobId == nullptr) return E_INVALIDARG;
    if (!IsMainThread()) return ReportHResult(E_WRONG_STATE, SOURCE_POS, REPORT_ERROR, kTextError);
    char path[1024];
    std::snprintf(path, sizeof path, "%s%s", GetDataFolder(), name);
    // Read sharing lets other readers have the same set open while the job waits or runs.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // The job keys the set by the name it was asked for.
    BYTE buffer[kGaf4KeyBufferSize];
    const void* key = nullptr;
    const UINT length = KeyOf(name, nameKey, nameKeyLength, buffer, &key);
    // The full path becomes the job's file name, which its description prints, while the key still
    // comes from the short name. MakeJob owns the file from here, even when it fails.
    return MakeJob(file, target, outSize, image, create, x, y, fmt, path, key, length, outJobId,
                   boostAfterMs);
}

template <class Target>
Gaf4LoadJobData<Target>::~Gaf4LoadJobData() {
    // Covers a job that is deleted without having run; one that has run has already closed its
    // file and cleared the member.
    if (ownsFile != 0 && file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// The work of a job on the worker thread. The exact HRESULT goes to the handler through
// SetResult2, while the return value only tells done, cancelled and failed apart.
template <class Target>
DWORD RunGaf4LoadJob(Gaf4LoadJobData<Target>* job, IThreadJobHandlerInterface* handler) {
    CGaf004Loader loader;
    const JobContext ctx{handler, ReadCancelFlag, const_cast<BYTE*>(&job->cancelled)};
    const HRESULT hr = Load4agToSTextureCore(
        job->target, job->outSize, job->file, job->image, job->create != 0, job->x, job->y,
        job->fmt, job->fileName, job->nameKey, job->nameKeyLength, &loader, &ctx);
    if (hr == E_CANCELLED)
        Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
    else if (FAILED(hr))
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    // The core returns early on bad arguments or a failed open without closing the loader, so it
    // is closed here too, and before the file handle it reads from.
    loader.Close();
    if (job->ownsFile != 0 && job->file != INVALID_HANDLE_VALUE) {
        CloseHandle(job->file);
        // Without this the job's destructor would close the same handle a second time.
        job->file = INVALID_HANDLE_VALUE;
    }
    handler->SetResult2(static_cast<DWORD>(hr));
    if (SUCCEEDED(hr)) return JOB_DONE;
    return hr == E_CANCELLED ? JOB_CANCELLED : JOB_FAILED;
}

template <class Target>
HRESULT DescribeGaf4LoadJob(const Gaf4LoadJobData<Target>* job, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return E_INVALIDARG;
    // The text is cut to fit size and still ends in a zero. The handle is printed as its low 32
    // bits, and after the job has run it shows as 0xffffffff.
    std::snprintf(buffer, size, "file=\"%s\", index=%u, handle=0x%08x", job->fileName, job->image,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(job->file)));
    return S_OK;
}

// The texture job and the surface job.
template struct Gaf4LoadJobData<CSTexture>;
// The template bodies are visible only in this source file, so other files can link just these two
// kinds of target. A third would need its own CreateTarget, LockTarget and UnlockTarget overloads
// and its own lines here.
template struct Gaf4LoadJobData<CSSurface>;
template DWORD RunGaf4LoadJob(Gaf4LoadJobData<CSTexture>*, IThreadJobHandlerInterface*);
template DWORD RunGaf4LoadJob(Gaf4LoadJobData<CSSurface>*, IThreadJobHandlerInterface*);
template HRESULT DescribeGaf4LoadJob(const Gaf4LoadJobData<CSTexture>*, char*, DWORD);
template HRESULT DescribeGaf4LoadJob(const Gaf4LoadJobData<CSSurface>*, char*, DWORD);

// ---- numbered pictures

HRESULT LoadBgImageToSTexture(CSTexture* target, UINT number, bool create, SIZE* outSize,
                              CEsMosaicArea* mosaic, DWORD* outJobId) {
    if (target == nullptr) return E_INVALIDARG;
    const char* pattern = GetBgPathPattern();
    // The low 9 bits pick one of 512 images and the rest picks the file: 1300 gives file 2, image
    // 276. Numbers start at 0 here, whereas GetBgImageSize takes the same picture as 1301.
    const UINT fileNumber = number >> 9, image = number & 511;
    char path[MAX_PATH * 2];
    if (mosaic != nullptr) {
        // Cleared first, so a failed read does not leave the areas of an earlier picture. Such a
        // failure also stops the call before the target is touched.
        mosaic->Clear();
        FormatNumbered(path, sizeof path, pattern, GetDataFolder(), fileNumber);
        const HRESULT hr = Read4agFileMosaic(path, image, nullptr, 0, mosaic);
        if (FAILED(hr)) return hr;
    }
    // The path is built again without the folder, because the file loaders below add it
    // themselves.
    FormatNumbered(path, sizeof path, pattern, "", fileNumber);
    // Asking for a job id is what selects the asynchronous load, and S_OK then means queued, not
    // loaded. The areas in mosaic are already filled in at that point.
    HRESULT hr = outJobId != nullptr
                     ? Load4agFileToSTextureAsync(target, outSize, path, image, create, 0, 0,
                                                  D3DFMT_UNKNOWN, nullptr, 0, outJobId, 1000)
                     : Load4agFileToSTexture(target, outSize, path, image, create, 0, 0,
                                             D3DFMT_UNKNOWN, nullptr, 0);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT LoadBustupImageToSTexture(CSTexture* target, UINT id, bool create, SIZE* outSize,
                                  CEsMosaicArea* mosaic, DWORD* outJobId) {
    if (target == nullptr) return E_INVALIDARG;
    char path[MAX_PATH];
    DWORD image = 0;
    if (mosaic != nullptr) {
        mosaic->Clear();
        MakeBustupPath(path, &image, id);
        const HRESULT hr = Read4agFileMosaic(path, image, nullptr, 0, mosaic);
        if (FAILED(hr)) return hr;
    }
    // The buffer is reused for the name form, since the loaders put the data folder in front.
    MakeBustupName(path, &image, id);
    HRESULT hr = outJobId != nullptr
                     ? Load4agFileToSTextureAsync(target, outSize, path, image, create, 0, 0,
                                                  D3DFMT_UNKNOWN, nullptr, 0, outJobId, 1000)
                     : Load4agFileToSTexture(target, outSize, path, image, create, 0, 0,
                                             D3DFMT_UNKNOWN, nullptr, 0);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

bool GetBgImageSize(UINT number, SIZE* out) {
    // Numbers start at 1 here and 0 stands for no picture, hence the subtraction below: 512 gives
    // file 0, image 511, and 513 gives file 1, image 0.
    if (number == 0 || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    char name[MAX_PATH * 2];
    FormatNumbered(name, sizeof name, GetBgPathPattern(), "", (number - 1) >> 9);
    return SUCCEEDED(Get4agFileImageSize(name, (number - 1) & 511, out));
}

bool GetBustupImageSize(UINT id, bool requireOrigin, SIZE* out) {
    if (id == 0 || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    char name[MAX_PATH];
    DWORD image = 0;
    // Ids start at 1 here, while LoadBustupImageToSTexture hands its id on without subtracting.
    MakeBustupName(name, &image, id - 1);
    if (requireOrigin) {
        // The origin's value is thrown away; the read only makes a picture without a readable
        // origin count as a failure.
        POINT origin;
        if (FAILED(Get4agFileImageOrigin(&origin, name, image, nullptr, 0))) return false;
    }
    return SUCCEEDED(Get4agFileImageSize(name, image, out));
}

// ---- texture arrays

CSTextureArray::~CSTextureArray() {
    Clear();
}

CSTexture* CSTextureArray::GetTexture(UINT i) {
    if (i >= count_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    // The array keeps ownership, and the pointer is good only until the next Clear, Allocate or
    // load.
    return &textures_[i];
}

void CSTextureArray::Clear() {
    delete[] textures_;
    textures_ = nullptr;
    // Resetting the count makes GetTexture and LoadImage refuse each index until the next
    // Allocate.
    count_ = 0;
}

HRESULT CSTextureArray::Allocate(UINT n) {
    // Refused before Clear, so a request for no textures leaves the present ones alone.
    if (n == 0) return E_INVALIDARG;
    Clear();
    textures_ = new (std::nothrow) CSTexture[n];
    if (textures_ == nullptr) return E_OUTOFMEMORY;
    // Set only once the memory is there; after a failed allocation the array is simply empty.
    count_ = n;
    return S_OK;
}

// Decodes one image into the slot with the same index. On failure the slot's texture is released
// again, and reporting is left to the caller.
HRESULT CSTextureArray::LoadImage(IGaf004Loader* loader, UINT image, CancelFunc cancel, void* arg) {
    // The slots must exist already, so Allocate has to come before this call.
    if (loader == nullptr || image >= count_) return E_INVALIDARG;
    Gaf4ImageInfo info{};
    info.size = sizeof info;
    UINT r = loader->GetImageInfo(image, &info);
    if (r == 0 && info.chunks.pictPos == 0) r = IMG_NO_CHUNK;
    if (r != 0) return Gaf4ResultToHResult(r);
    CSTexture& t = textures_[image];
    const UINT w = info.pict.width, h = info.pict.height;
    // A 300x200 picture gets an edge of 512.
    const UINT edge = RoundUpPow2(w > h ? w : h);
    if (!EdgeFitsDevice(edge)) return E_INVALID_DATA;
    HRESULT hr = t.Create(&g_Graphics, edge, D3DFMT_UNKNOWN);
    if (FAILED(hr)) return hr;
    DWORD pf[5];
    // The format was left to Create, so the channel layout has to be asked for afterwards.
    if (!GetPixelFormatInfo(t.GetFormat(), pf)) {
        t.Release();
        return E_FAIL;
    }
    void* bits = nullptr;
    INT pitch = 0;
    hr = t.LockRect(0, nullptr, D3DLOCK_NOSYSLOCK, &bits, &pitch);
    if (FAILED(hr)) {
        t.Release();
        return hr;
    }
    Gaf4PlaneDesc plane{};
    plane.size = kGaf4PlaneDescSize;
    plane.kind = kGaf4PlaneMasked;
    plane.bytesPerPixel = pf[0];
    plane.channelR = pf[1], plane.channelG = pf[2], plane.channelB = pf[3], plane.channelA = pf[4];
    plane.bits = static_cast<BYTE*>(bits);
    plane.pitch = pitch;
    r = loader->Decode(image, &plane, 1, cancel, arg);
    // Unlocked before the result is looked at, so that Release below never meets a locked texture.
    t.UnlockRect(0);
    if (r != 0) {
        t.Release();
        return Gaf4ResultToHResult(r);
    }
    return S_OK;
}

HRESULT CSTextureArray::Load4agFromHandle(HANDLE file, const char* fileName, CancelFunc cancel,
                                          void* arg) {
    if (file == INVALID_HANDLE_VALUE || fileName == nullptr) return E_INVALIDARG;
    CGaf004Loader loader;
    // The old textures go before the file is opened, so a set that cannot be opened leaves the
    // array empty, not with its former contents.
    Clear();
    BYTE key[kGaf4KeyBufferSize];
    const UINT length = Make4agKeyFromPath(fileName, key);
    UINT r = loader.OpenHandle(file, key, length);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = SetGaf4ContentKey(&loader);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const UINT n = loader.GetImageCount();
    // A set without images is a success and leaves the array with a count of 0.
    if (n == 0) return S_OK;
    if (FAILED(hr = Allocate(n))) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    for (UINT i = 0; i < n; ++i) {
        hr = LoadImage(&loader, i, cancel, arg);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            // All or nothing: if any image fails or is cancelled, the ones loaded before it are
            // dropped too.
            Clear();
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSTextureArray::Load4ag(IRFile* file, const char* fileName, CancelFunc cancel, void* arg) {
    if (file == nullptr) return E_INVALIDARG;
    return Load4agFromHandle(file->GetHandle(), fileName, cancel, arg);
}

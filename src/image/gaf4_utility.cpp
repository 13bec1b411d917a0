/*
 * Turns loader results into HRESULTs, installs the content key and reads an image's mosaic areas.
 * The path form opens the file and hands its handle to the handle form, which opens the set, sets
 * the key through SetGaf4ContentKey and passes the loader to ReadImageMosaic. That order matters,
 * because the key is made from the content id in the header and so needs an open set.
 */
#include "image/gaf4_utility.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/file.h"
#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"

namespace {
// Filled with the image index, then the mosaic chunk's size in bytes, both as UINT.
const char* const kTextUnsupportedMosaicShape =
    KQ_CP932("モザイク情報にサポートしない形状が含まれています。: index=%u  size=%u\n");
constexpr UINT kMbIconHand = 0x10;
}  // namespace

// Compares whole strings, case included. Refusal, also for null, is reported here, so
// SetGaf4ContentKey just returns E_FAIL.
bool IsAcceptedContentId(const char* id) {
    if (id != nullptr &&
        (std::strcmp(id, kGaf4ContentIdA) == 0 || std::strcmp(id, kGaf4ContentIdB) == 0 ||
         std::strcmp(id, kGaf4ContentIdWord) == 0))
        return true;
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return false;
}

// The loader's code is the index, so entries must keep their places: 41 gives E_FILE_NOT_FOUND,
// while 43 and up fall back to E_FAIL. Code 0 maps to 0, which lets callers pass success through
// as well.
HRESULT Gaf4ResultToHResult(UINT code) {
    static const HRESULT kTable[43] = {
        0,               // 0
        E_FAIL,          // 1
        E_OUTOFMEMORY,   // 2
        E_FAIL,          // 3
        E_INVALIDARG,    // 4
        E_INVALID_DATA,  // 5
        E_OPEN_FAILED,   // 6
        E_BAD_RECORD,
        E_BAD_RECORD,
        E_BAD_RECORD,   // 7, 8, 9
        E_READ_FAULT,   // 10
        E_WRITE_FAULT,  // 11
        E_FAIL,
        E_FAIL,
        E_FAIL,
        E_FAIL,        // 12-15
        E_NOT_READY,   // 16
        E_BAD_RECORD,  // 17
        E_FAIL,        // 18
        E_BAD_RECORD,  // 19
        E_CANCELLED,   // 20
        E_SEEK,        // 21
        E_FAIL,
        E_FAIL,        // 22, 23
        E_BAD_RECORD,  // 24
        E_FAIL,        // 25
        E_BAD_RECORD,  // 26
        E_FAIL,
        E_FAIL,
        E_FAIL,  // 27-29
        E_BAD_RECORD,
        E_BAD_RECORD,
        E_BAD_RECORD,  // 30-32
        E_FAIL,        // 33
        E_BAD_RECORD,
        E_BAD_RECORD,
        E_BAD_RECORD,         // 34-36
        E_FAIL,               // 37
        E_NOTIMPL,            // 38
        E_ACCESSDENIED,       // 39
        E_SHARING_VIOLATION,  // 40
        E_FILE_NOT_FOUND,     // 41
        E_PATH_NOT_FOUND,     // 42
    };
    return code < 43 ? kTable[code] : E_FAIL;
}

HRESULT SetGaf4ContentKey(IGaf004Loader* loader) {
    Gaf4FileInfo info{};
    info.size = sizeof info;
    const UINT r = loader->GetFileInfo(&info);
    if (r != 0) return Gaf4ResultToHResult(r);
    if (!IsAcceptedContentId(info.contentId)) return E_FAIL;
    BYTE key[kGaf4KeyBufferSize];
    const UINT length = Make4agKey(info.contentId, key);
    return Gaf4ResultToHResult(loader->SetKey(key, length));
}

HRESULT ReadImageMosaic(IGaf004Loader* loader, UINT image, CEsMosaicArea* out) {
    if (loader == nullptr || out == nullptr) return E_INVALIDARG;
    Gaf4ImageInfo info{};
    info.size = sizeof info;
    UINT r = loader->GetImageInfo(image, &info);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    // No mosaic chunk is a normal case: the output is emptied so that no areas from an earlier
    // image remain.
    if (info.chunks.mozPos == 0) {
        out->Clear();
        return S_OK;
    }
    const UINT size = info.chunks.mozSize;
    // A zero-size chunk still gets one byte, and the nothrow form turns a failed allocation into a
    // null pointer that can be reported as E_OUTOFMEMORY.
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size > 0 ? size : 1]);
    if (!buffer) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    if ((r = loader->ReadMosaic(image, buffer.get(), size)) != 0)
        return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    auto list = std::make_unique<CMosaicArea>();
    if ((r = list->LoadFromMemory(buffer.get(), size)) != 0)
        return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    // The whole list is checked before anything is copied, so a single entry that is not a circle
    // rejects the image and leaves the output as it was.
    for (UINT i = 0; i < list->GetCount(); ++i) {
        if (list->Get(i).kind != kMosaicCircle) {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), kMbIconHand, nullptr,
                      kTextUnsupportedMosaicShape, image, size);
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_BAD_RECORD;
        }
    }
    if (out->CopyFromList(list.get(), nullptr) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return S_OK;
}

// The key is taken as given, with no fallback to a file name as in the path form.
HRESULT Read4agMosaic(HANDLE file, UINT image, const void* nameKey, UINT nameKeyLength,
                      CEsMosaicArea* out) {
    if (out == nullptr) return E_INVALIDARG;
    CGaf004Loader loader;
    const UINT r = loader.OpenHandle(file, nameKey, nameKeyLength);
    if (r != 0) return Gaf4ResultToHResult(r);
    HRESULT hr = SetGaf4ContentKey(&loader);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ReadImageMosaic(&loader, image, out);
    loader.Close();
    return hr;
}

HRESULT Read4agFileMosaic(const char* path, UINT image, const void* nameKey, UINT nameKeyLength,
                          CEsMosaicArea* out) {
    if (out == nullptr || path == nullptr) return E_INVALIDARG;
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE key[kGaf4KeyBufferSize];
    // Only a null pointer brings in the key made from the path; a non-null one goes through with
    // its length, even zero.
    if (nameKey == nullptr) {
        nameKeyLength = Make4agKeyFromPath(path, key);
        nameKey = key;
    }
    return Read4agMosaic(file.GetHandle(), image, nameKey, nameKeyLength, out);
}

// Has nothing to set up and always succeeds.
bool ImageUtilityInit() {
    return true;
}

void ImageUtilityHook() {}

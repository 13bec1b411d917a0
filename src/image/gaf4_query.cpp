/*
 * Answers origin, tag and size queries with a loader that lives for one call. Each query opens the
 * set through OpenSet, which installs the content key, then calls GetImageInfo and works from the
 * chunk record or picture info it returns. The by-name forms open a file under the data folder and
 * pass its handle on, with the name as given serving as the source of the key. Queries move the
 * caller's file position, and only a successful size query puts it back.
 */
#include "image/gaf4_query.h"

#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "image/gaf4_format.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_utility.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/win_error.h"

namespace {

// Opens the set on file under the given key (or the key of fileName) and sets its content key.
HRESULT OpenSet(CGaf004Loader* loader, HANDLE file, const char* fileName, const void* nameKey,
                UINT nameKeyLength) {
    // The buffer is declared outside the branch because nameKey may point into it until OpenHandle
    // returns. A zero length counts as no key, even with a non-null pointer.
    BYTE key[kGaf4KeyBufferSize];
    if (nameKey == nullptr || nameKeyLength == 0) {
        nameKeyLength = Make4agKeyFromPath(fileName, key);
        nameKey = key;
    }
    const UINT r = loader->OpenHandle(file, nameKey, nameKeyLength);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    return SetGaf4ContentKey(loader);
}

// The part of a tag after its last path separator.
const char* LastComponent(const char* text) {
    const char* cut = text;
    for (const char* p = text; *p != '\0'; ++p) {
        // The second byte of a CP932 character can be 0x5C, the code of a backslash, as in 0x95
        // 0x5C, so pairs are stepped over whole. The check on p[1] keeps a lone lead byte at the
        // end from carrying the scan past the terminator.
        if (platform::IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/') cut = p + 1;
    }
    return cut;
}

// The two parts are joined as they are, so the folder text must bring its own trailing separator.
std::string InDataFolder(const char* name) {
    return std::string(GetDataFolder()) + name;
}

HRESULT OpenByName(CRWFile* file, const char* name) {
    const HRESULT hr = file->Open(InDataFolder(name).c_str(), true, false, false);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

}  // namespace

HRESULT Get4agImageOrigin(POINT* out, HANDLE file, const char* fileName, UINT image,
                          const void* nameKey, UINT nameKeyLength) {
    if (out == nullptr || fileName == nullptr || file == INVALID_HANDLE_VALUE) return E_INVALIDARG;
    CGaf004Loader loader;
    HRESULT hr = OpenSet(&loader, file, fileName, nameKey, nameKeyLength);
    if (FAILED(hr)) return hr;
    Gaf4ImageInfo info{};
    info.size = sizeof info;
    UINT r = loader.GetImageInfo(image, &info);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    const UINT body = info.chunks.pictPos, size = info.chunks.pictSize;
    // The body needs its 6-byte head and the 14-byte trailer, so anything under 20 bytes is
    // refused; this also keeps the subtraction below from wrapping.
    if (body == 0 || size < 6 + kGaf4OriginTrailerSize) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    // The trailer is the last 14 bytes of the PICT body.
    const UINT at = body + size - kGaf4OriginTrailerSize;
    BYTE trailer[kGaf4OriginTrailerSize];
    if (SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER)
        return ReportHResult(HRESULT_FROM_WIN32(GetLastError()), SOURCE_POS, REPORT_ERROR,
                             kTextError);
    DWORD got = 0;
    if (!ReadFile(file, trailer, sizeof trailer, &got, nullptr) || got != sizeof trailer) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_READ_FAULT;
    }
    // The offset must be the one just read from, as unscrambling depends on it: a body at 1000
    // with size 520 puts the trailer at 1506.
    r = loader.UnscrambleAt(trailer, sizeof trailer, at);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    // The tag and two 4-byte coordinates leave two bytes for the CRC, and a CRC run over the data
    // plus its own stored CRC comes to zero when intact.
    if (std::memcmp(trailer, "ORGN", 4) != 0 || CalcCRC16(trailer, sizeof trailer, nullptr) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    // The casts keep negative coordinates: a stored 0xFFFFFFF6 becomes -10.
    out->x = static_cast<LONG>(ReadLE32(trailer + 4));
    out->y = static_cast<LONG>(ReadLE32(trailer + 8));
    return S_OK;
}

HRESULT Find4agImageByTag(UINT* outImage, HANDLE file, const char* fileName, const char* tagName,
                          bool wholeTag, const void* nameKey, UINT nameKeyLength) {
    if (outImage == nullptr || fileName == nullptr || tagName == nullptr ||
        file == INVALID_HANDLE_VALUE)
        return E_INVALIDARG;
    CGaf004Loader loader;
    HRESULT hr = OpenSet(&loader, file, fileName, nameKey, nameKeyLength);
    if (FAILED(hr)) return hr;
    for (UINT i = 0; i < loader.GetImageCount(); ++i) {
        Gaf4ImageInfo info{};
        info.size = sizeof info;
        UINT r = loader.GetImageInfo(i, &info);
        if (r != 0)
            return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
        // An image without a picture or a picture tag is passed over; kGaf4NoOrdinal, being the
        // largest UINT, fails the count test too.
        if (info.chunks.pictPos == 0 || info.chunks.pictOrdinal >= info.chunks.tagCount) continue;
        char tag[260] = {};
        // Unsigned arithmetic turns size 0 into 0xFFFFFFFF, so this one test skips empty tags as
        // well as those over 260 bytes.
        if (info.chunks.tagSize[info.chunks.pictOrdinal] - 1 > sizeof tag - 1) continue;
        // The last byte is held back so the zeroed buffer stays terminated.
        r = loader.ReadTag(i, info.chunks.pictOrdinal, tag, sizeof tag - 1);
        if (r != 0)
            return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
        const char* text = wholeTag ? tag : LastComponent(tag);
        // Case is ignored and the lowest matching index wins.
        if (CompareStringA(0, NORM_IGNORECASE, tagName, -1, text, -1) == CSTR_EQUAL) {
            *outImage = i;
            return S_OK;
        }
    }
    return E_NOT_FOUND;
}

HRESULT Get4agImageSize(HANDLE file, const char* fileName, UINT image, SIZE* out) {
    if (out == nullptr || fileName == nullptr || file == INVALID_HANDLE_VALUE) return E_INVALIDARG;
    LONG high = 0;
    // Opening the set moves the handle, so the position is taken first.
    const DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    // 0xFFFFFFFF is also a valid low half of a 64-bit position, so only the last error tells
    // failure apart.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        return HRESULT_FROM_WIN32(GetLastError());
    CGaf004Loader loader;
    HRESULT hr = OpenSet(&loader, file, fileName, nullptr, 0);
    if (FAILED(hr)) return hr;
    Gaf4ImageInfo info{};
    info.size = sizeof info;
    const UINT r = loader.GetImageInfo(image, &info);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    // SetFilePointer writes the new high half back through this pointer, hence the copy. The size
    // is handed out only after the position is restored.
    LONG restoreHigh = high;
    if (SetFilePointer(file, static_cast<LONG>(low), &restoreHigh, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != 0)
        return HRESULT_FROM_WIN32(GetLastError());
    out->cx = static_cast<LONG>(info.pict.width);
    out->cy = static_cast<LONG>(info.pict.height);
    return S_OK;
}

HRESULT Get4agFileImageOrigin(POINT* out, const char* name, UINT image, const void* nameKey,
                              UINT nameKeyLength) {
    if (name == nullptr) return E_INVALIDARG;
    CRWFile file;
    const HRESULT hr = OpenByName(&file, name);
    if (FAILED(hr)) return hr;
    return Get4agImageOrigin(out, file.GetHandle(), name, image, nameKey, nameKeyLength);
}

HRESULT Find4agFileImageByTag(UINT* outImage, const char* name, const char* tagName, bool wholeTag,
                              const void* nameKey, UINT nameKeyLength) {
    if (name == nullptr) return E_INVALIDARG;
    CRWFile file;
    const HRESULT hr = OpenByName(&file, name);
    if (FAILED(hr)) return hr;
    return Find4agImageByTag(outImage, file.GetHandle(), name, tagName, wholeTag, nameKey,
                             nameKeyLength);
}

// Takes no key, so the set must open under the one made from its name.
HRESULT Get4agFileImageSize(const char* name, UINT image, SIZE* out) {
    if (name == nullptr) return E_INVALIDARG;
    CRWFile file;
    const HRESULT hr = OpenByName(&file, name);
    if (FAILED(hr)) return hr;
    return Get4agImageSize(file.GetHandle(), name, image, out);
}

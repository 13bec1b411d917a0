/*
 * Writes, reads and verifies slot files, which hold a "LOCL" block, a header, two thumbnails, a
 * scene-start record, an optional companion record, the scene chunks and an MD5 digest. Offsets
 * and lengths not yet known are written as zeros and patched later by seeking back. WriteSlot
 * stamps the shared slot header and goes through WriteSlotFile to WriteSlotContent. Readers start
 * with ReadSlotPreview, and those that need what follows the thumbnails go on to ReadSceneStart.
 * Only VerifySlotFile compares the digest.
 */
#include "save/slot_file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "data/file.h"
#include "data/md5.h"
#include "data/save_container.h"
#include "graphics/surface.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/time_api.h"
#include "platform/kernel/win_error.h"
#include "platform/user/msgbox.h"
#include "save/companion_record.h"
#include "save/slot_header.h"
#include "save/slot_numbers.h"
#include "save/slot_thumbnail.h"

namespace {

constexpr DWORD kTagLocl = MakeSaveTag("LOCL");
constexpr DWORD kTagHeader = MakeSaveTag("HDR_");
constexpr DWORD kDigestBytes = 16;
constexpr DWORD kReadBlock = 1024;

HRESULT SlotCorrupt() {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
}

HRESULT SeekTo(HANDLE file, ULONGLONG position) {
    const LONGLONG offset = static_cast<LONGLONG>(position);
    return FileSeek(file, &offset, FILE_BEGIN);
}

HRESULT SeekToEnd(HANDLE file) {
    const LONGLONG offset = 0;
    return FileSeek(file, &offset, FILE_END);
}

// Writes the header fields through the writer's running CRC, in file order.
void WriteHeaderFields(CSaveWriter* w, const CSlotHeader& h) {
    // ReadSlotPreview reads these fields back in the same order and widths, so a change here must
    // be matched there. The 64-bit play time goes out as two halves, low half first.
    w->Bytes(h.reserved, 8);
    w->U32(h.saveTime.dwLowDateTime);
    w->U32(h.saveTime.dwHighDateTime);
    w->U32(static_cast<DWORD>(h.playTime));
    w->U32(static_cast<DWORD>(h.playTime >> 32));
    w->U8(h.scriptValue);
    w->U32(h.progress);
    // The full fixed width is stored whatever the length of the text, without the extra terminator
    // byte, which the reader puts back itself.
    w->Bytes(h.caption, SLOT_CAPTION_BYTES);
    w->Bytes(h.comment, SLOT_COMMENT_BYTES);
    w->U32(h.color);
}

// One thumbnail: a u32 length, then the image, the length patched once it is known.
HRESULT WriteThumbnail(HANDLE file, CSSurface* surface, UINT width, UINT height) {
    if (surface == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    ULONGLONG lengthAt = 0, end = 0;
    HRESULT hr = FileGetPosition(file, &lengthAt);
    if (FAILED(hr)) return hr;
    CSaveWriter w(file);
    // Holds the place of the length. No CRC follows the length itself; the digest at the end of
    // the file covers it.
    w.U32(0);
    if (FAILED(w.Result())) return w.Result();
    hr = WriteSlotThumbnailImage(file, surface, width, height);
    if (FAILED(hr)) return hr;
    hr = FileGetPosition(file, &end);
    if (FAILED(hr)) return hr;
    // The 4 bytes of the length itself do not count: with the length at 200 and the image ending
    // at 1204, the result is 1000.
    const ULONGLONG length = end - lengthAt - 4;
    if (length > 0xFFFFFFFFull) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = SeekTo(file, lengthAt);
    if (FAILED(hr)) return hr;
    w.U32(static_cast<DWORD>(length));
    if (FAILED(w.Result())) return w.Result();
    // Patching left the position just after the length, and the next write has to follow the
    // image.
    return SeekToEnd(file);
}

// The first size bytes of the file, read back in blocks.
HRESULT ReadSlotBytes(HANDLE file, ULONGLONG size, std::vector<BYTE>* bytes) {
    // The digest functions take a 32-bit length, so a larger file is refused here and the casts
    // made by the callers lose nothing.
    if (size > 0xFFFFFFFFull) return SlotCorrupt();
    HRESULT hr = SeekTo(file, 0);
    if (FAILED(hr)) return hr;
    bytes->resize(static_cast<size_t>(size));
    for (ULONGLONG done = 0; done < size;) {
        // A size of 2500 is read as 1024, 1024 and 452 bytes.
        const DWORD n = static_cast<DWORD>(size - done < kReadBlock ? size - done : kReadBlock);
        DWORD got = 0;
        if (!ReadFile(file, bytes->data() + done, n, &got, nullptr))
            return ReportDXError(SOURCE_POS, HResultFromLastError());
        // ReadFile succeeds with fewer bytes at the end of a file, so a short count has to be
        // caught separately.
        if (got != n) return ReportHResult(E_HANDLE_EOF, SOURCE_POS, REPORT_ERROR, kTextError);
        done += n;
    }
    // The position is now just after the bytes read, where VerifySlotFile goes on to read the
    // stored digest.
    return S_OK;
}

// The digest of the first size bytes of the file.
HRESULT HashFile(HANDLE file, ULONGLONG size, BYTE digest[kDigestBytes]) {
    std::vector<BYTE> bytes;
    HRESULT hr = ReadSlotBytes(file, size, &bytes);
    if (FAILED(hr)) return hr;
    if (!MD5Digest(bytes.data(), static_cast<DWORD>(bytes.size()), digest))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Everything after the open: preview, scene-start record, scene chunks, digest.
HRESULT WriteSlotContent(HANDLE file, const CSlotHeader& header, CSSurface* smallThumb,
                         CSSurface* largeThumb, const CompanionRecord* companions) {
    HRESULT hr = WriteSlotPreview(file, header, true, smallThumb, largeThumb);
    if (FAILED(hr)) return hr;
    ULONGLONG recordAt = 0;
    hr = FileGetPosition(file, &recordAt);
    if (FAILED(hr)) return hr;
    // Room for the scene-start record, a 4-byte offset and a 2-byte CRC, whose value is known only
    // after the companion record is written.
    const BYTE zeros[6] = {};
    CSaveWriter w(file);
    w.Raw(zeros, 6);
    if (FAILED(w.Result())) return w.Result();
    if (companions != nullptr) {
        hr = WriteCompanionRecord(file, *companions);
        if (FAILED(hr)) return hr;
    }
    ULONGLONG sceneStart = 0;
    hr = FileGetPosition(file, &sceneStart);
    if (FAILED(hr)) return hr;
    // The receiver writes its chunks at the current position. They must be complete when this
    // returns, because the size and the digest are taken from the file right afterwards.
    hr = RequestSceneSave(file);
    if (FAILED(hr)) return hr;
    hr = SeekTo(file, recordAt);
    if (FAILED(hr)) return hr;
    // The CRC starts anew so that it covers just the four offset bytes, as ReadSceneStart checks
    // it with a fresh reader.
    w.Restart();
    // An offset beyond 32 bits cannot reach a finished file, because HashFile then refuses the
    // size.
    w.U32(static_cast<DWORD>(sceneStart));
    w.Crc();
    if (FAILED(w.Result())) return w.Result();
    ULONGLONG size = 0;
    // The size is taken after the last patch and before the digest is appended, so the digest
    // covers everything in front of it. Any later change to the file would make VerifySlotFile
    // reject it.
    hr = FileGetSize(file, &size);
    if (FAILED(hr)) return hr;
    BYTE digest[kDigestBytes];
    hr = HashFile(file, size, digest);
    if (FAILED(hr)) return hr;
    hr = SeekToEnd(file);
    if (FAILED(hr)) return hr;
    w.Raw(digest, kDigestBytes);
    return w.Result();
}

// The scene-start record at the preview end: the offset of the first scene chunk.
HRESULT ReadSceneStart(HANDLE file, DWORD previewEnd, DWORD* sceneStart) {
    HRESULT hr = SeekTo(file, previewEnd);
    if (FAILED(hr)) return hr;
    CSaveReader r(file);
    const DWORD start = r.U32();
    if (r.Failed()) return r.Result();
    // Crc can fail because the read failed or because the value differs; the first keeps the
    // reader's own error and the second is reported as a corrupt slot.
    if (!r.Crc()) return r.Failed() ? r.Result() : SlotCorrupt();
    *sceneStart = start;
    return S_OK;
}

}  // namespace

HRESULT RequestSceneSave(HANDLE file) {
    CTaskController* controller = GetTaskController();
    if (controller == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The handle travels as the request's integer value, and SceneSaveFile turns it back for the
    // receiver. It stays owned by the code that opened the file.
    return controller->SendRequest(reinterpret_cast<std::uintptr_t>(file));
}

HANDLE SceneSaveFile(std::uintptr_t requestValue) {
    return reinterpret_cast<HANDLE>(requestValue);
}

HRESULT WriteSlotPreview(HANDLE file, const CSlotHeader& header, bool withThumbs,
                         CSSurface* smallThumb, CSSurface* largeThumb) {
    HRESULT hr = WriteSaveHeader(file);
    if (FAILED(hr)) return hr;
    CSaveWriter w(file);
    w.U32(kTagLocl);
    w.U32(SLOT_FORMAT_VERSION);
    w.U32(SLOT_DATA_VERSION);
    // Taken after the tag and both versions but before the preview end, so that the CRC can be
    // continued once the real offset is known.
    const WORD lockedCrc = w.GetCRC();
    // This zero and the CRC after it are provisional, and both are overwritten below.
    // SLOT_PREVIEW_END_OFFSET must be the position of this field, so adding a field in front of it
    // means changing that constant.
    w.U32(0);
    w.Crc();
    w.U32(kTagHeader);
    WriteHeaderFields(&w, header);
    w.Crc();
    if (FAILED(w.Result())) return w.Result();
    if (withThumbs) {
        hr = WriteThumbnail(file, smallThumb, SLOT_SMALL_THUMB_WIDTH, SLOT_SMALL_THUMB_HEIGHT);
        if (SUCCEEDED(hr))
            hr = WriteThumbnail(file, largeThumb, SLOT_LARGE_THUMB_WIDTH, SLOT_LARGE_THUMB_HEIGHT);
        if (FAILED(hr)) return hr;
    }
    // The preview ends after the thumbnails, or right after the header's CRC when there are none.
    ULONGLONG previewEnd = 0;
    hr = FileGetPosition(file, &previewEnd);
    if (FAILED(hr)) return hr;
    if (previewEnd > 0xFFFFFFFFull)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = SeekTo(file, SLOT_PREVIEW_END_OFFSET);
    if (FAILED(hr)) return hr;
    // The "LOCL" CRC continues from the versions over the patched preview end.
    CSaveWriter patch(file);
    BYTE end[4];
    WriteLE32(end, static_cast<DWORD>(previewEnd));
    WORD crc = lockedCrc;
    CalcCRC16(end, 4, &crc);
    // The CRC is stored high byte first, unlike the little-endian offset before it: 0x1234 becomes
    // 0x12, 0x34.
    const BYTE crcBytes[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc & 0xFF)};
    patch.Raw(end, 4);
    patch.Raw(crcBytes, 2);
    if (FAILED(patch.Result())) return patch.Result();
    // WriteSlotContent takes the position left here as the place of the scene-start record.
    return SeekToEnd(file);
}

HRESULT WriteSlotFile(const char* path, const CSlotHeader& header, CSSurface* smallThumb,
                      CSSurface* largeThumb, const CompanionRecord* companions) {
    if (path == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // RequestSceneSave needs the controller, so its absence is found before a replacement file is
    // begun.
    if (GetTaskController() == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    return ReplaceSaveFile(path, [&](HANDLE file) {
        return WriteSlotContent(file, header, smallThumb, largeThumb, companions);
    });
}

HRESULT WriteSlot(DWORD n, CSSurface* smallThumb, CSSurface* largeThumb) {
    // Slot numbers start at 1; zero is refused with a message box before a path is made.
    if (n == 0) {
        LogMsgBox(SOURCE_POS, nullptr, MB_OK, nullptr, "%s",
                  KQ_CP932("ローカルセーブはインデックスゼロに出力できません。"));
        return E_INVALIDARG;
    }
    char path[MAX_PATH];
    if (!GetSlotPath(path, n)) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Memory that runs out anywhere in the write (the game part's chunks too) fails it as any
    // other failure does: the temporary file goes, and the slot that was there stays whole.
    const HRESULT hr = FailingWhenMemoryRunsOut(E_OUTOFMEMORY, [&] {
        // A player's slot names the files its companions are copied from next (SaveCompanions,
        // the auto save), as they are now.
        CompanionRecord companions;
        // Slots above the limit pass a null record, so their scene chunks follow the scene-start
        // record directly.
        const bool hasCompanions = n <= SLOT_LAST_COMPANION_OWNER;
        const HRESULT recorded = hasCompanions ? RecordCompanionSources(&companions) : S_OK;
        // Leaving here happens before the header is stamped and before a file is touched.
        if (FAILED(recorded)) return recorded;
        CSlotHeader* header = GetSlotHeader();
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // The time is stamped into the shared header itself, so it stays there even when the write
        // then fails. It is local time, not the UTC a FILETIME usually holds, and readers must
        // show it unconverted.
        SystemTimeToFileTime(&now, &header->saveTime);
        return WriteSlotFile(path, *header, smallThumb, largeThumb,
                             hasCompanions ? &companions : nullptr);
    });
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT ReadSlotPreview(HANDLE file, CSlotHeader* header, bool withThumbs, CSSurface* smallThumb,
                        CSSurface* largeThumb, DWORD* previewEnd) {
    if (header == nullptr || (withThumbs && (smallThumb == nullptr || largeThumb == nullptr)))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = ReadSaveHeader(file);
    if (FAILED(hr)) return hr;
    // Fields are read into a copy and handed over only at the very end, so any failure leaves the
    // caller's header as it was. LoadSlotHeader depends on this, as it passes the shared header
    // directly.
    CSlotHeader h = *header;
    CSaveReader r(file);
    const DWORD tag = r.U32();
    h.formatVersion = r.U32();
    h.dataVersion = r.U32();
    const DWORD end = r.U32();
    const bool lockedOk = r.Crc();
    // A read failure is returned as it is before the values are judged, so a short or unreadable
    // file is not reported as a wrong tag.
    if (r.Failed()) return r.Result();
    // Two format versions are accepted but only one data version. WriteSlotPreview writes the
    // current constants rather than these fields, so saving again moves an older slot to the
    // current format.
    if (tag != kTagLocl || !lockedOk || h.dataVersion != SLOT_DATA_VERSION ||
        (h.formatVersion != SLOT_FORMAT_VERSION && h.formatVersion != SLOT_OLD_FORMAT_VERSION))
        return SlotCorrupt();
    const DWORD headerTag = r.U32();
    r.Bytes(h.reserved, 8);
    h.saveTime.dwLowDateTime = r.U32();
    h.saveTime.dwHighDateTime = r.U32();
    const DWORD playLow = r.U32();
    // The low half was read first in its own statement, which fixes the order: low 2 and high 1
    // give 0x100000002.
    h.playTime = static_cast<ULONGLONG>(r.U32()) << 32 | playLow;
    h.scriptValue = r.U8();
    h.progress = r.U32();
    r.Bytes(h.caption, SLOT_CAPTION_BYTES);
    // The arrays are one byte longer than the stored fields, so text that fills its field
    // completely still ends here.
    h.caption[SLOT_CAPTION_BYTES] = '\0';
    r.Bytes(h.comment, SLOT_COMMENT_BYTES);
    h.comment[SLOT_COMMENT_BYTES] = '\0';
    h.color = r.U32();
    const bool headerOk = r.Crc();
    if (r.Failed()) return r.Result();
    if (headerTag != kTagHeader || !headerOk) return SlotCorrupt();
    struct Thumb {
        CSSurface* surface;
        UINT width, height;
    } thumbs[2] = {{smallThumb, SLOT_SMALL_THUMB_WIDTH, SLOT_SMALL_THUMB_HEIGHT},
                   {largeThumb, SLOT_LARGE_THUMB_WIDTH, SLOT_LARGE_THUMB_HEIGHT}};
    // The loop runs without thumbnails too, because their lengths are needed to step over them. An
    // image at 204 with length 1000 puts the next length at 1204, and decoding must leave the
    // position there as well.
    for (const Thumb& t : thumbs) {
        BYTE lengthBytes[4];
        r.Raw(lengthBytes, 4);
        if (r.Failed()) return r.Result();
        const DWORD length = ReadLE32(lengthBytes);
        ULONGLONG imageAt = 0;
        hr = FileGetPosition(file, &imageAt);
        if (FAILED(hr)) return hr;
        hr = withThumbs
                 ? ReadSlotThumbnailImage(file, t.surface, t.width, t.height, length, imageAt)
                 : SeekTo(file, imageAt + length);
        if (FAILED(hr)) return hr;
    }
    *header = h;
    // This is the offset stored in the "LOCL" block, not the position reached by the loop.
    if (previewEnd != nullptr) *previewEnd = end;
    return S_OK;
}

HRESULT ReadSlotPreviewFile(const char* path, CSlotHeader* header, CSSurface* smallThumb,
                            CSSurface* largeThumb) {
    return ReadSaveFile(path, [&](HANDLE file) {
        // A second copy is needed because ReadSceneStart can fail after ReadSlotPreview has
        // already filled its header. The surfaces have no such protection and may hold new pixels
        // after a failure.
        CSlotHeader scratch = *header;
        DWORD previewEnd = 0, sceneStart = 0;
        HRESULT hr = ReadSlotPreview(file, &scratch, true, smallThumb, largeThumb, &previewEnd);
        if (SUCCEEDED(hr)) hr = ReadSceneStart(file, previewEnd, &sceneStart);
        if (SUCCEEDED(hr)) *header = scratch;
        return hr;
    });
}

HRESULT LoadSlotHeader(DWORD n) {
    char path[MAX_PATH];
    if (n == 0 || !GetSlotPath(path, n))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return ReadSaveFile(path, [](HANDLE file) {
        return ReadSlotPreview(file, GetSlotHeader(), false, nullptr, nullptr, nullptr);
    });
}

HRESULT OpenSlotForLoad(const char* path, CRWFile* file) {
    if (path == nullptr || file == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = file->Open(path, true, false, false);
    if (FAILED(hr)) return hr;
    CSlotHeader scratch;
    DWORD previewEnd = 0, sceneStart = 0;
    hr = ReadSlotPreview(file->GetHandle(), &scratch, false, nullptr, nullptr, &previewEnd);
    if (SUCCEEDED(hr)) hr = ReadSceneStart(file->GetHandle(), previewEnd, &sceneStart);
    // On success the file stays open at the first scene chunk, ready for the caller to read on; on
    // failure it is closed.
    if (SUCCEEDED(hr)) hr = SeekTo(file->GetHandle(), sceneStart);
    if (FAILED(hr)) file->Close();
    return hr;
}

HRESULT ReadSlotCompanionRecord(const char* path, CompanionRecord* record, bool* found) {
    if (path == nullptr || record == nullptr || found == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *found = false;
    return ReadSaveFile(path, [&](HANDLE file) {
        CSlotHeader scratch;
        DWORD previewEnd = 0, sceneStart = 0;
        HRESULT hr = ReadSlotPreview(file, &scratch, false, nullptr, nullptr, &previewEnd);
        if (SUCCEEDED(hr)) hr = ReadSceneStart(file, previewEnd, &sceneStart);
        if (FAILED(hr)) return hr;
        // The record lies between the scene-start record and the scene start, when at all.
        const ULONGLONG recordAt = static_cast<ULONGLONG>(previewEnd) + 6;
        // With a preview end of 5000 the record would start at 5006. A scene start of 5006 means
        // there is none, which is success with found still false, while 5306 leaves 300 bytes for
        // it. The test also keeps the subtraction below from wrapping.
        if (sceneStart <= recordAt) return S_OK;
        return ReadCompanionRecord(file, sceneStart - recordAt, record, found);
    });
}

HRESULT VerifySlotFile(const char* path) {
    return ReadSaveFile(path, [](HANDLE file) {
        ULONGLONG size = 0;
        HRESULT hr = FileGetSize(file, &size);
        if (FAILED(hr)) return hr;
        // A file shorter than the digest would make the subtraction below wrap to a huge size.
        if (size < kDigestBytes) return SlotCorrupt();
        std::vector<BYTE> body;
        hr = ReadSlotBytes(file, size - kDigestBytes, &body);
        if (FAILED(hr)) return hr;
        BYTE stored[kDigestBytes];
        DWORD got = 0;
        if (!ReadFile(file, stored, kDigestBytes, &got, nullptr) || got != kDigestBytes)
            return ReportDXError(SOURCE_POS, HResultFromLastError());
        // Slots saved by earlier builds carry the zero-state digest; they load, and the next save
        // of the slot writes the right one.
        BYTE digest[kDigestBytes], earlier[kDigestBytes];
        const DWORD length = static_cast<DWORD>(body.size());
        if (!MD5Digest(body.data(), length, digest) ||
            !MD5ZeroStateDigest(body.data(), length, earlier))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        if (std::memcmp(digest, stored, kDigestBytes) != 0 &&
            std::memcmp(earlier, stored, kDigestBytes) != 0)
            return SlotCorrupt();
        // Reading the digest left the position at the end, and the preview has to be parsed from
        // the beginning.
        hr = SeekTo(file, 0);
        if (FAILED(hr)) return hr;
        CSlotHeader scratch;
        // A matching digest says nothing about tags or versions, so the preview is checked as
        // well. Its header goes to a scratch copy, which leaves the shared one alone.
        return ReadSlotPreview(file, &scratch, false, nullptr, nullptr, nullptr);
    });
}

/*
 * Reads and writes save files as a header followed by CRC-closed chunks. ReplaceSaveFile and
 * ReadSaveFile open a file and pass its handle to a callback, which can run the header and chunk
 * functions on it in file order. Those put a CSaveWriter or CSaveReader over the handle; its first
 * failure stays in hr_, so a run of calls can be checked once at the end. The path functions join
 * strings kept here, so the setters must run before them.
 */
#include "data/save_container.h"

#include <cstring>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/win_error.h"

namespace {

std::string g_saveFolder;
// These two names stand until SetSaveFileLocations is given non-empty ones.
std::string g_systemFile = "kq7735-Sys.bin";
std::string g_globalFile = "kq7735-0000.bin";
std::string g_slotPatterns[2];

}  // namespace

void CSaveWriter::Bytes(const void* data, DWORD size) {
    if (hr_ < 0 || size == 0) return;
    if (!WriteFileCRC(file_, data, size, &crc_))
        hr_ = ReportDXError(SOURCE_POS, HResultFromLastError());
}

void CSaveWriter::U16(WORD value) {
    BYTE b[2];
    WriteLE16(b, value);
    Bytes(b, 2);
}

void CSaveWriter::U32(DWORD value) {
    BYTE b[4];
    WriteLE32(b, value);
    Bytes(b, 4);
}

void CSaveWriter::Raw(const void* data, DWORD size) {
    if (hr_ < 0 || size == 0) return;
    if (!WriteFileCRC(file_, data, size, nullptr))
        hr_ = ReportDXError(SOURCE_POS, HResultFromLastError());
}

// Goes through Raw, so the stored bytes stay out of the sum. The order matters, as
// CSaveReader::Crc needs it to end at 0: a CRC of 0x1234 is written as 12 34.
void CSaveWriter::Crc() {
    const BYTE b[2] = {static_cast<BYTE>(crc_ >> 8), static_cast<BYTE>(crc_ & 0xFF)};
    Raw(b, 2);
    crc_ = 0;
}

// On failure the buffer is zeroed, so U16 and U32 decode zeros instead of uninitialised stack
// bytes, and a count read after an error comes out as 0.
void CSaveReader::Bytes(void* data, DWORD size) {
    if (size == 0) return;
    if (hr_ < 0) {
        std::memset(data, 0, size);
        return;
    }
    if (!ReadFileCRC(file_, data, size, &crc_)) {
        std::memset(data, 0, size);
        hr_ = ReportDXError(SOURCE_POS, HResultFromLastError());
    }
}

BYTE CSaveReader::U8() {
    BYTE b = 0;
    Bytes(&b, 1);
    return b;
}

WORD CSaveReader::U16() {
    BYTE b[2];
    Bytes(b, 2);
    return ReadLE16(b);
}

DWORD CSaveReader::U32() {
    BYTE b[4];
    Bytes(b, 4);
    return ReadLE32(b);
}

// Shares the failure handling of Bytes, then puts the running CRC back as if nothing had been
// read.
void CSaveReader::Raw(void* data, DWORD size) {
    WORD keep = crc_;
    Bytes(data, size);
    crc_ = keep;
}

bool CSaveReader::Crc() {
    BYTE b[2];
    Bytes(b, 2);
    // The result code has to be tested too: after an early failure no byte reaches the CRC, which
    // would still be 0 and look like a match.
    bool ok = hr_ >= 0 && crc_ == 0;
    crc_ = 0;
    return ok;
}

HRESULT WriteSaveHeader(HANDLE file) {
    CSaveWriter w(file);
    w.Raw(SAVE_MAGIC, 4);
    w.Raw(SAVE_PRODUCT_CODE, 6);
    return w.Result();
}

HRESULT ReadSaveHeader(HANDLE file) {
    CSaveReader r(file);
    BYTE magic[4];
    r.Raw(magic, 4);
    // Tested before the comparison, since a failed read leaves zeros that would otherwise be
    // reported as a bad record and hide the real error.
    if (r.Failed()) return r.Result();
    if (std::memcmp(magic, SAVE_MAGIC, 4) != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE code[6];
    r.Raw(code, 6);
    if (r.Failed()) return r.Result();
    if (std::memcmp(code, SAVE_PRODUCT_CODE, 6) != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// Takes size + 10 bytes in the file: 100 bytes of data give 4 + 4 + 100 + 2 = 110.
HRESULT WriteSizedChunk(HANDLE file, DWORD tag, const void* data, DWORD size) {
    if (data == nullptr && size != 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CSaveWriter w(file);
    w.U32(tag);
    w.U32(size);
    w.Bytes(data, size);
    w.Crc();
    return w.Result();
}

// The stored size must equal the caller's exactly, which keeps the read inside the buffer. The CRC
// can only be judged after the data is in place, so on failure the caller must discard what the
// buffer holds.
HRESULT ReadSizedChunk(HANDLE file, DWORD tag, void* data, DWORD size) {
    if (data == nullptr && size != 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CSaveReader r(file);
    DWORD storedTag = r.U32();
    if (r.Failed()) return r.Result();
    if (storedTag != tag) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD storedSize = r.U32();
    if (r.Failed()) return r.Result();
    if (storedSize != size)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    r.Bytes(data, size);
    bool ok = r.Crc();
    // Asked before ok, because a short read also makes ok false and its own error should be the
    // one returned.
    if (r.Failed()) return r.Result();
    if (!ok) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// The writer has to return any failure of its writes: a result of 0 or more lets Commit replace
// the previous file.
HRESULT ReplaceSaveFile(const char* path, const std::function<HRESULT(HANDLE)>& writer) {
    if (path == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    platform::OutputFile out;
    if (!out.OpenProgramPath(path)) return ReportDXError(SOURCE_POS, HResultFromLastError());
    HRESULT hr = writer(out.Handle());
    if (hr >= 0 && !out.Commit()) hr = ReportDXError(SOURCE_POS, HResultFromLastError());
    return hr;  // a failed writer's file is abandoned: what was at path stays
}

// The handle is valid only while reader runs, and the reader's result is passed on unchanged.
HRESULT ReadSaveFile(const char* path, const std::function<HRESULT(HANDLE)>& reader) {
    if (path == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReportDXError(SOURCE_POS, HResultFromLastError());
    // Closed however the reader ends, also when it throws (memory that runs out).
    struct Closer {
        HANDLE file;
        ~Closer() { CloseHandle(file); }
    } closer{file};
    return reader(file);
}

// A null or empty file name keeps the current one, while a null folder clears the folder.
void SetSaveFileLocations(const char* saveFolder, const char* systemFile, const char* globalFile) {
    g_saveFolder = saveFolder != nullptr ? saveFolder : "";
    if (systemFile != nullptr && systemFile[0] != '\0') g_systemFile = systemFile;
    if (globalFile != nullptr && globalFile[0] != '\0') g_globalFile = globalFile;
}

void SetSlotFilePatterns(const char* adventure, const char* quiz) {
    g_slotPatterns[0] = adventure != nullptr ? adventure : "";
    g_slotPatterns[1] = quiz != nullptr ? quiz : "";
}

// Points into the stored string, so it must not be kept across another SetSaveFileLocations call.
const char* GetSaveFolderPath() {
    return g_saveFolder.c_str();
}

// No separator is added here, so the folder must already end with a backslash.
std::string GetSystemInfPath() {
    return g_saveFolder + g_systemFile;
}

std::string GetGlobalSavePath() {
    return g_saveFolder + g_globalFile;
}

const char* GetSlotFilePattern(int applicationTitle) {
    if (applicationTitle == 1 || applicationTitle == 2)
        return g_slotPatterns[applicationTitle - 1].c_str();
    return "";
}

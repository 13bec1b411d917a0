/*
 * Keeps one settings object in memory and moves it to and from disk as a small checked record.
 * SaveSystemInf packs the object into a fixed 96-byte body, and WriteRecordFile frames that with a
 * tag, a version and a checksum; LoadSystemInf takes the same steps backwards and changes the
 * object only once they have all passed. The global save uses the same framing with an empty body.
 * SetSaveFileLocations has to supply a folder before a load or save, because the paths cannot be
 * built without one.
 */
#include "save/system_settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

CSystemSettings g_settings;
std::string g_saveFolder;
std::string g_systemFile = "kq7735-Sys.bin";
std::string g_globalFile = "kq7735-0000.bin";
HRESULT g_failHr = 0;
int g_failCount = 0;

constexpr DWORD kVersion = 1;

// The folder and name are joined as they are, so the folder must end with its own separator.
// snprintf returns the length it wanted to write; a path of exactly size characters is refused
// because its terminator would not fit.
bool MakePath(char* out, DWORD size, const std::string& name) {
    if (out == nullptr || g_saveFolder.empty()) return false;
    int n = std::snprintf(out, size, "%s%s", g_saveFolder.c_str(), name.c_str());
    return n > 0 && static_cast<DWORD>(n) < size;
}

// Writes tag, version, body and the CRC-16 (big-endian) into a temporary file beside the target,
// then renames it into place.
HRESULT WriteRecordFile(const char* path, const char tag[4], const std::vector<BYTE>& body) {
    if (g_failCount > 0) {
        --g_failCount;
        return g_failHr;
    }
    std::vector<BYTE> data(tag, tag + 4);
    BYTE v[4];
    WriteLE32(v, kVersion);
    data.insert(data.end(), v, v + 4);
    data.insert(data.end(), body.begin(), body.end());
    WORD crc = 0;
    CalcCRC16(data.data(), static_cast<DWORD>(data.size()), &crc);
    // The high byte goes first, so 0x1234 is stored as 12 34. The reader relies on this order: it
    // runs the CRC over the record and these two bytes together and expects 0.
    data.push_back(static_cast<BYTE>(crc >> 8));
    data.push_back(static_cast<BYTE>(crc & 0xFF));
    std::string temp = std::string(path) + ".tmp";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    // Taken before CloseHandle, which may change the thread's last error.
    DWORD error = GetLastError();
    CloseHandle(file);
    // The target has not been touched yet, so a failed write costs only the temporary file and the
    // previous record stays readable.
    if (!ok || written != data.size()) {
        DeleteFileA(temp.c_str());
        return HRESULT_FROM_WIN32(ok ? static_cast<DWORD>(39) : error);
    }
    if (!MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        error = GetLastError();
        DeleteFileA(temp.c_str());
        return HRESULT_FROM_WIN32(error);
    }
    return 0;
}

HRESULT ReadRecordFile(const char* path, const char tag[4], std::vector<BYTE>* body) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // The record has to fit this one read; the settings file takes 106 bytes, 96 of body and 10 of
    // framing.
    std::vector<BYTE> data(65536);
    DWORD read = 0;
    BOOL ok = ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok) return HRESULT_FROM_WIN32(GetLastError());
    data.resize(read);
    // Ten bytes are the framing alone: 4 of tag, 4 of version and 2 of CRC. A record with an empty
    // body is exactly that long and passes.
    if (read < 10 || std::memcmp(data.data(), tag, 4) != 0) return static_cast<HRESULT>(0x80040205);
    WORD crc = 0;
    CalcCRC16(data.data(), read, &crc);
    if (crc != 0) return E_RECORD_CRC;
    // Compared after the CRC, so a damaged version field shows up as a checksum error and not as a
    // foreign version.
    if (ReadLE32(data.data() + 4) != kVersion) return static_cast<HRESULT>(0x80040205);
    body->assign(data.begin() + 8, data.end() - 2);
    return 0;
}

}  // namespace

// Hands out the shared object itself. Changes made through the pointer reach the disk at the next
// SaveSystemInf.
CSystemSettings* GetSystemSettings() {
    return &g_settings;
}

bool CSystemSettings::SetBootSetting(const BootSettingBlock* block) {
    if (block == nullptr) return false;
    boot_ = *block;
    return true;
}

// 0xFFFFFFFF stands for a cursor that does not hide by itself; force gives the stored delay
// regardless of the switch.
DWORD CSystemSettings::GetCursorHideDelay(bool force) const {
    if (!cursorAutoHide_ && !force) return 0xFFFFFFFFu;
    return cursorHideDelay_;
}

// Flags 0 to 17 exist and a higher number is ignored. Turning on flag 3 sets bit 0x8 and leaves
// the others alone.
void CSystemSettings::SetFlag(DWORD n, bool on) {
    if (n >= 18) return;
    flags_ = on ? (flags_ | (1u << n)) : (flags_ & ~(1u << n));
}

void CSystemSettings::Reset() {
    *this = CSystemSettings();
}

// out must hold kPackedSize bytes. The fields fill 78 of them (14 words, 12 bytes, 2 words, 2
// bytes), and the memset leaves the last 18 as zero. The order is the file format: a change here
// needs the same change in Unpack and a thought for kVersion.
void CSystemSettings::Pack(BYTE* out) const {
    std::memset(out, 0, kPackedSize);
    BYTE* p = out;
    auto put32 = [&p](DWORD v) {
        WriteLE32(p, v);
        p += 4;
    };
    put32(windowMode_ ? 1 : 0);
    put32(static_cast<DWORD>(windowX_));
    put32(static_cast<DWORD>(windowY_));
    put32(boot_.width);
    put32(boot_.height);
    put32(boot_.refreshRate);
    for (DWORD w : boot_.deviceIdentifier) put32(w);
    put32(boot_.deviceType);
    put32(boot_.screenFormat);
    put32(boot_.textureFormat);
    put32(static_cast<DWORD>(boot_.textureFilter));
    *p++ = boot_.hardwareTnL;
    *p++ = boot_.vSync;
    *p++ = boot_.pixelShader;
    *p++ = boot_.vertexShader;
    *p++ = boot_.mipMap;
    *p++ = bootDialog_;
    *p++ = joystick_;
    *p++ = keepDisplayOn_;
    *p++ = preventSleep_;
    *p++ = pauseWhenInactive_;
    *p++ = cursorAutoHide_;
    *p++ = cursorType_;
    put32(cursorHideDelay_);
    put32(flags_);
    *p++ = wheelSensitivity_;
    *p++ = multiUser_;
}

// Reads the fields in Pack's order and has no length to check, so the caller must make sure of the
// 96 bytes first. Switches held as bool take any nonzero byte as on; the boot block's bytes are
// kept as stored.
bool CSystemSettings::Unpack(const BYTE* in) {
    const BYTE* p = in;
    auto get32 = [&p]() {
        DWORD v = ReadLE32(p);
        p += 4;
        return v;
    };
    CSystemSettings s;
    s.windowMode_ = get32() != 0;
    s.windowX_ = static_cast<LONG>(get32());
    s.windowY_ = static_cast<LONG>(get32());
    s.boot_.width = get32();
    s.boot_.height = get32();
    s.boot_.refreshRate = get32();
    for (DWORD& w : s.boot_.deviceIdentifier) w = get32();
    s.boot_.deviceType = get32();
    s.boot_.screenFormat = get32();
    s.boot_.textureFormat = get32();
    s.boot_.textureFilter = static_cast<LONG>(get32());
    s.boot_.hardwareTnL = *p++;
    s.boot_.vSync = *p++;
    s.boot_.pixelShader = *p++;
    s.boot_.vertexShader = *p++;
    s.boot_.mipMap = *p++;
    s.bootDialog_ = *p++ != 0;
    s.joystick_ = *p++ != 0;
    s.keepDisplayOn_ = *p++ != 0;
    s.preventSleep_ = *p++ != 0;
    s.pauseWhenInactive_ = *p++ != 0;
    s.cursorAutoHide_ = *p++ != 0;
    s.cursorType_ = *p++;
    s.cursorHideDelay_ = get32();
    s.flags_ = get32();
    s.wheelSensitivity_ = *p++;
    s.multiUser_ = *p++ != 0;
    *this = s;
    return true;
}

// A null folder clears the stored one and makes later path requests fail, whereas a null file name
// keeps the name in use.
void SetSaveFileLocations(const char* saveFolder, const char* systemFile, const char* globalFile) {
    g_saveFolder = saveFolder != nullptr ? saveFolder : "";
    if (systemFile != nullptr) g_systemFile = systemFile;
    if (globalFile != nullptr) g_globalFile = globalFile;
}

bool GetSystemInfPath(char* out, DWORD size) {
    return MakePath(out, size, g_systemFile);
}
bool GetGlobalSavePath(char* out, DWORD size) {
    return MakePath(out, size, g_globalFile);
}

HRESULT LoadSystemInf() {
    char path[1024];
    if (!GetSystemInfPath(path, sizeof(path))) return static_cast<HRESULT>(0x80070057);
    std::vector<BYTE> body;
    HRESULT hr = ReadRecordFile(path, "SYSM", &body);
    if (hr < 0) return hr;
    // Unpack reads by fixed offsets, so another size is refused here. On every failure path the
    // settings in memory stay as they were.
    if (body.size() != CSystemSettings::kPackedSize) return static_cast<HRESULT>(0x80070026);
    g_settings.Unpack(body.data());
    return 0;
}

void ResetSystemInf() {
    g_settings.Reset();
}

HRESULT SaveSystemInf() {
    char path[1024];
    if (!GetSystemInfPath(path, sizeof(path))) return static_cast<HRESULT>(0x80070057);
    std::vector<BYTE> body(CSystemSettings::kPackedSize);
    g_settings.Pack(body.data());
    HRESULT hr = WriteRecordFile(path, "SYSM", body);
    if (hr < 0) ReportDXError(SOURCE_POS, hr);
    return hr;
}

void ReleaseSystemInf() {}

HRESULT LoadGlobalSave() {
    char path[1024];
    if (!GetGlobalSavePath(path, sizeof(path))) return static_cast<HRESULT>(0x80070057);
    std::vector<BYTE> body;
    // The body is dropped: the call tells whether a well-formed record is there.
    return ReadRecordFile(path, "GLBL", &body);
}

void ResetGlobalSave() {}

HRESULT SaveGlobalSave() {
    char path[1024];
    if (!GetGlobalSavePath(path, sizeof(path))) return static_cast<HRESULT>(0x80070057);
    HRESULT hr = WriteRecordFile(path, "GLBL", {});
    if (hr < 0) ReportDXError(SOURCE_POS, hr);
    return hr;
}

// The next count record writes return hr before they touch the disk. Settings and global saves
// draw on the same counter.
void SetSaveFailureForTest(HRESULT hr, int count) {
    g_failHr = hr;
    g_failCount = count;
}

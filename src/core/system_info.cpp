/*
 * Answers questions about the machine and the program's files by asking Windows, and keeps a few
 * small pieces of play state. The display list walks the DirectX diagnostics tree from provider to
 * root to device containers, and turns the properties of a device into one line of text. The
 * version readers load a file's version block into memory and pick a value out of it. The grid
 * moves first split an index into row and column, then wrap it by modulo arithmetic. The flags are
 * plain globals without any locking.
 */
#include "core/system_info.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path_utils.h"
#include "core/report.h"
#include "platform/d3d9/dxdiag.h"
#include "platform/kernel/com.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/system_info.h"

namespace {
BYTE g_skipFlag = 0;
BYTE g_trayToggles[2] = {0, 0};

// Names and values are read into buffers of this many characters (bytes after conversion).
constexpr DWORD kDiagTextSize = 255;

// The string value of a property in the ANSI code page into out (*isString false when the value
// is no string); false when the property cannot be read.
bool ReadStringProp(IDxDiagContainer* container, LPCWSTR name, char out[kDiagTextSize + 1],
                    bool* isStringOut) {
    VARIANT value;
    // Puts the variant into the empty state, so that GetProp finds nothing in it to mistake for an
    // old value.
    VariantInit(&value);
    if (FAILED(container->GetProp(name, &value))) return false;
    bool isString = value.vt == VT_BSTR && value.bstrVal != nullptr;
    if (isString) {
        // At most kDiagTextSize bytes, never half a double-byte character.
        std::string text;
        // With a source length of -1 the count includes the terminator, so an empty string gives 1
        // and a failure 0. Both leave text empty, and the property then reads as an empty string.
        int n = WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            text.resize(static_cast<size_t>(n));
            WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, text.data(), n, nullptr, nullptr);
            // Drops the terminator that the conversion wrote, so that size() counts text bytes
            // alone.
            text.resize(static_cast<size_t>(n - 1));
        }
        size_t length = 0;
        // Advances by whole characters. With 254 bytes accepted and a double-byte character next,
        // 254 + 2 exceeds 255, so the copy ends at 254 bytes. A lead byte at the very end without
        // its second byte is left out too.
        while (length < text.size()) {
            size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[length])) ? 2 : 1;
            if (length + step > kDiagTextSize || length + step > text.size()) break;
            length += step;
        }
        std::memcpy(out, text.data(), length);
        out[length] = '\0';
    }
    // Frees the BSTR that the variant owns. It has to come after the conversion, which reads that
    // string, and it also runs for values that are not strings.
    VariantClear(&value);
    *isStringOut = isString;
    return true;
}

// "description\tmemory" of one device container; false when its properties cannot be read.
bool ReadDisplayDevice(IDxDiagContainer* device, std::string* out) {
    DWORD count = 0;
    if (FAILED(device->GetNumberOfProps(&count))) return false;
    char description[kDiagTextSize + 1] = {};
    char memory[kDiagTextSize + 1] = {};
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[kDiagTextSize + 1] = {};
        // The buffer is zeroed and one character longer than the size passed, so the name stays
        // terminated even when it fills that size.
        if (FAILED(device->EnumPropNames(i, name, kDiagTextSize))) return false;
        char text[kDiagTextSize + 1];
        bool isString = false;
        if (!ReadStringProp(device, name, text, &isString)) return false;
        if (!isString) continue;
        // Source and destination are buffers of the same size, and ReadStringProp terminates what
        // it writes, so the copy fits.
        if (std::u16string_view(name) == u"szDescription") std::strcpy(description, text);
        if (std::u16string_view(name) == u"szDisplayMemoryLocalized") std::strcpy(memory, text);
    }
    *out = std::string(description) + "\t" + memory;
    return true;
}

}  // namespace

const char* const kTextDisplayDevicesUnknown = KQ_CP932("取得できませんでした");

// Appends to the list and does not clear it first. A failure at any step returns at once and
// leaves the devices added so far. Nothing here initialises COM, so the calling thread must have
// done that.
void GetDisplayDevices(std::vector<std::string>* out) {
    if (out == nullptr) return;
    platform::ComPtr<IDxDiagProvider> provider;
    if (FAILED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDxDiagProvider, reinterpret_cast<void**>(provider.Put()))))
        return;
    DXDIAG_INIT_PARAMS params{};
    // The provider checks the size and header version, so both must be filled in before
    // Initialize.
    params.dwSize = sizeof params;
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    // Leaves out the check of driver signatures, which can take long.
    params.bAllowWHQLChecks = FALSE;
    params.pReserved = nullptr;
    if (FAILED(provider->Initialize(&params))) return;
    platform::ComPtr<IDxDiagContainer> root;
    if (FAILED(provider->GetRootContainer(root.Put()))) return;
    platform::ComPtr<IDxDiagContainer> devices;
    if (FAILED(root->GetChildContainer(u"DxDiag_DisplayDevices", devices.Put()))) return;
    DWORD count = 0;
    if (FAILED(devices->GetNumberOfChildContainers(&count))) return;
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[kDiagTextSize + 1] = {};
        if (FAILED(devices->EnumChildContainerNames(i, name, kDiagTextSize))) return;
        platform::ComPtr<IDxDiagContainer> device;
        if (FAILED(devices->GetChildContainer(name, device.Put()))) return;
        std::string text;
        if (!ReadDisplayDevice(device.Get(), &text)) return;
        out->push_back(std::move(text));
    }
}

void GetDisplayDeviceText(std::string* out) {
    if (out == nullptr) return;
    std::vector<std::string> devices;
    GetDisplayDevices(&devices);
    // An empty list is the one sign of failure here, because GetDisplayDevices returns no status.
    if (devices.empty()) {
        *out = kTextDisplayDevicesUnknown;
        return;
    }
    char text[1024] = {};
    for (const std::string& device : devices) {
        char line[256];
        std::snprintf(line, sizeof line, "%s\n", device.c_str());
        // The last argument is the room left without the terminator: with 1000 bytes in text, 1024
        // - 1000 - 1 lets 23 more in. Once text is full, further devices add nothing.
        std::strncat(text, line, sizeof text - std::strlen(text) - 1);
    }
    *out = text;
}

bool GetExeVersion(DWORD* out) {
    if (out == nullptr) return false;
    char path[MAX_PATH] = {};
    // A null module means the executable of the running process, whatever module this code is
    // linked into.
    if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return false;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path, handle, size, block.data())) return false;
    void* value = nullptr;
    UINT length = 0;
    // The path "\\" asks for the root of the version block, the fixed record that does not depend
    // on a language.
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    VS_FIXEDFILEINFO info;
    // Copies the record out, as value points into the byte block. Example: dwFileVersionMS
    // 0x00010002 and dwFileVersionLS 0x00030004 give (1 << 16) | (2 << 8) | 3 = 0x00010203; the
    // fourth number, 4, is dropped.
    std::memcpy(&info, value, sizeof info);
    *out = (HIWORD(info.dwFileVersionMS) << 16) | ((info.dwFileVersionMS & 0xFF) << 8) |
           (HIWORD(info.dwFileVersionLS) & 0xFF);
    return true;
}

// Unlike GetExeVersion this reads the text entry, which is stored per language, so the translation
// table has to be looked up first to build the name of the entry.
DWORD GetFileVersionNumber(const char* path) {
    if (path == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return VERSION_UNKNOWN;
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return VERSION_UNKNOWN;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path, handle, size, block.data())) return VERSION_UNKNOWN;
    void* value = nullptr;
    UINT length = 0;
    // The table may list several pairs of language and code page; the first four bytes are the
    // first pair, and that one is used.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        value == nullptr || length < 4)
        return VERSION_UNKNOWN;
    BYTE translation[4];
    std::memcpy(translation, value, 4);
    char code[16];
    // The bytes 11 04 A4 03 are read as 0x0411 and 0x03A4 and give "041103a4". The zero padding
    // matters, since the block is named by exactly eight hex digits.
    std::snprintf(code, sizeof code, "%04x%04x", ReadLE16(translation), ReadLE16(translation + 2));
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%s\\%s", code, "FileVersion");
    if (!VerQueryValueA(block.data(), query, &value, &length) || value == nullptr)
        return VERSION_UNKNOWN;
    // The reported length may count the terminator or padding after it, so the string is first
    // taken whole and then cut at its first zero byte.
    std::string text(static_cast<const char*>(value), length);
    text.resize(std::strlen(text.c_str()));
    DWORD numbers[4];
    if (!ParseNumberList(text.c_str(), 4, numbers)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return VERSION_UNKNOWN;
    }
    // A number above 255 would spill into the byte of its neighbour when packed. Within range, "1,
    // 1, 0, 0" becomes 0x01010000.
    for (DWORD n : numbers) {
        if (n > 255) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return VERSION_UNKNOWN;
        }
    }
    return (numbers[0] << 24) | (numbers[1] << 16) | (numbers[2] << 8) | numbers[3];
}

bool FindDiscDrive(char root[4], const char* label) {
    if (root == nullptr || label == nullptr) return false;
    char candidate[4] = {'A', ':', '\\', '\0'};
    DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A:, bit 1 for B: and so on, so a mask of 0x0C leaves C: and D: to be
        // looked at.
        if ((drives & (1u << i)) == 0) continue;
        candidate[0] = static_cast<char>('A' + i);
        // The type is tested before the volume is read, so a hard disk with the same label does
        // not match.
        if (GetDriveTypeA(candidate) != DRIVE_CDROM) continue;
        char volume[256] = {};
        // This fails for a drive without a readable disc; the search then goes on with the next
        // letter.
        if (!GetVolumeInformationA(candidate, volume, sizeof volume, nullptr, nullptr, nullptr,
                                   nullptr, 0))
            continue;
        if (std::strcmp(volume, label) == 0) {
            // root is written on a match alone, so after a false result it still holds what the
            // caller had there.
            std::memcpy(root, candidate, 4);
            return true;
        }
    }
    return false;
}

void DebugPrintLine(DWORD, const char* text) {
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

BYTE g_FullScreenOnly = 0;

void PartEntryHook() {}

namespace {

// The shape of a grid and the place of one item in it. lastRowLength equals columns when the last
// row is full, so it is never 0, and rowCount counts a partial last row.
struct Grid {
    DWORD rowCount;
    DWORD lastRowLength;
    DWORD row;
    DWORD column;
    DWORD columns;
};

// For 10 items in 4 columns, rowCount is 3 and lastRowLength is 2; index 6 lies in row 1, column
// 2. When it returns false, g is left unset and the moves hand the index back without touching
// *wrapped.
bool MakeGrid(DWORD count, DWORD columns, DWORD index, Grid* g) {
    if (count == 0 || columns == 0 || index >= count) return false;
    DWORD full = count / columns, partial = count % columns;
    g->rowCount = full + (partial > 0 ? 1 : 0);
    g->lastRowLength = partial > 0 ? partial : columns;
    g->row = index / columns;
    g->column = index % columns;
    g->columns = columns;
    return true;
}

DWORD Index(const Grid& g, DWORD row, DWORD column) {
    return row * g.columns + column;
}

}  // namespace

// A column that the last row does not reach has one row less to wrap in. In the 10-item grid,
// index 6 goes from row 1 to (1 + 1) % 2 = 0, which is index 2, and counts as wrapped. Such a
// column exists only when there is a full row above, so rowCount - 1 is at least 1 and the modulo
// is valid.
DWORD GridMoveDown(DWORD count, DWORD columns, DWORD, DWORD index, bool* wrapped) {
    Grid g;
    if (!MakeGrid(count, columns, index, &g)) return index;
    DWORD row =
        g.column < g.lastRowLength ? (g.row + 1) % g.rowCount : (g.row + 1) % (g.rowCount - 1);
    if (wrapped) *wrapped = row == 0;
    return Index(g, row, g.column);
}

DWORD GridMoveUp(DWORD count, DWORD columns, DWORD, DWORD index, bool* wrapped) {
    Grid g;
    if (!MakeGrid(count, columns, index, &g)) return index;
    // Adds the column's height less one instead of subtracting 1, because the values are unsigned
    // and row 0 would underflow. With 10 items in 4 columns, index 1 goes to row (0 + 2) % 3 = 2,
    // index 9, while index 2 goes to row (0 + 1) % 2 = 1, index 6.
    DWORD row = g.column >= g.lastRowLength ? (g.row + g.rowCount - 2) % (g.rowCount - 1)
                                            : (g.row + g.rowCount - 1) % g.rowCount;
    // Equality counts as wrapped too: in a column of one row the cursor comes back to where it
    // was.
    if (wrapped) *wrapped = row >= g.row;
    return Index(g, row, g.column);
}

DWORD GridMoveRight(DWORD count, DWORD columns, DWORD, DWORD index, bool* wrapped) {
    Grid g;
    if (!MakeGrid(count, columns, index, &g)) return index;
    // The move stays in its row, so the last row wraps at its own length. Index 9 of 10 items in 4
    // columns has length 2 and goes to column (1 + 1) % 2 = 0, index 8.
    DWORD length = g.row == g.rowCount - 1 ? g.lastRowLength : columns;
    DWORD column = (g.column + 1) % length;
    if (wrapped) *wrapped = column == 0;
    return Index(g, g.row, column);
}

DWORD GridMoveLeft(DWORD count, DWORD columns, DWORD, DWORD index, bool* wrapped) {
    Grid g;
    if (!MakeGrid(count, columns, index, &g)) return index;
    DWORD length = g.row == g.rowCount - 1 ? g.lastRowLength : columns;
    // Adding length before taking 1 away keeps the unsigned value from underflowing at column 0:
    // index 8 in that grid goes to (0 + 2 - 1) % 2 = 1, index 9.
    DWORD column = (g.column + length - 1) % length;
    if (wrapped) *wrapped = column >= g.column;
    return Index(g, g.row, column);
}

BYTE SetSkipFlag(BYTE on) {
    g_skipFlag = on;
    return g_skipFlag;
}

BYTE GetSkipFlag() {
    return g_skipFlag;
}

BYTE GetTrayModeToggle(int which) {
    // A number other than 0 or 1 reads as off, and SetTrayModeToggle ignores it, so a wrong number
    // cannot reach outside the array.
    return which == 0 || which == 1 ? g_trayToggles[which] : 0;
}

void SetTrayModeToggle(int which, BYTE on) {
    if (which == 0 || which == 1) g_trayToggles[which] = on;
}

void ClearTrayModeToggles() {
    g_trayToggles[0] = g_trayToggles[1] = 0;
}

BYTE GetHistoryFlag() {
    return 0;
}

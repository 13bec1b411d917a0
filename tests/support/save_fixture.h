// A character table of a chosen size for the settings and global save records, a scratch folder,
// and the byte helpers the save-file tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "core/game_res.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "platform/user/window.h"
#include "support/test_folder.h"

namespace save_test {

// A plain window standing for the game's main window (the owner of its pads); null when it
// cannot be made.
inline HWND OpenGameWindow(const char* className) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
    return CreateWindowExA(0, className, "game", WS_OVERLAPPEDWINDOW, 0, 0, 640, 360, nullptr,
                           nullptr, nullptr, nullptr);
}

inline void UseCharacters(int n) {
    static std::vector<CharacterEntry> table;
    table.assign(static_cast<size_t>(n), CharacterEntry{"c", 1, 1, 1, 0, 0x102030});
    for (int i = 0; i < n; ++i)
        table[static_cast<size_t>(i)].defaultColor = 0x010101u * static_cast<DWORD>(i + 1);
    SetCharacterTable(table.data(), n);
}

// A file named by its Linux path (a test folder's), opened through the program's file calls.
inline HANDLE OpenRead(const std::string& linuxPath) {
    return CreateFileA(platform::ToProgramPath(linuxPath).c_str(), GENERIC_READ, FILE_SHARE_READ,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

inline HANDLE OpenWrite(const std::string& linuxPath) {
    return CreateFileA(platform::ToProgramPath(linuxPath).c_str(), GENERIC_WRITE, 0, nullptr,
                       CREATE_ALWAYS, 0, nullptr);
}

// Rewrites the big-endian CRC at crcAt so that the record [from, crcAt) checks again.
inline void FixCrc(std::vector<BYTE>* bytes, size_t from, size_t crcAt) {
    WORD crc = CalcCRC16(bytes->data() + from, static_cast<DWORD>(crcAt - from), nullptr);
    (*bytes)[crcAt] = static_cast<BYTE>(crc >> 8);
    (*bytes)[crcAt + 1] = static_cast<BYTE>(crc & 0xFF);
}

inline bool CrcChecks(const std::vector<BYTE>& bytes, size_t from, size_t end) {
    return CalcCRC16(bytes.data() + from, static_cast<DWORD>(end - from), nullptr) == 0;
}

}  // namespace save_test

// Writer of save slot files in memory (layout in save/slot_file.h): the preview with two PNG
// thumbnails, the scene-start record, the scene chunks given as bytes, and the MD5 digest. For
// tests, fuzz seeds and save_tool; the format version can be the older 0x10000.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct SlotFileContent {
    DWORD formatVersion = 0x10100;
    DWORD dataVersion = 0x10000;
    FILETIME saveTime{0xD53E8000u, 0x01DC7B6Bu};
    ULONGLONG playTime = 3723000;  // 1:02:03
    BYTE scriptValue = 1;
    DWORD progress = 12;
    std::string caption = "caption";
    std::string comment = "comment";
    DWORD color = 0x00FFFFFF;
    std::vector<BYTE> sceneChunks;
};

// The whole file. The thumbnails are gradients of 128 x 72 and 512 x 288 pixels.
std::vector<BYTE> BuildSlotFile(const SlotFileContent& content);

}  // namespace kqtools

// Writer of the back log's layout "BackLog.rcinfo.cd3" (records 101 and 102: the two sprite
// lists; record 900: the main block) and its picture "Log.4ag", both drawn in code with the
// demo's values by default.
#pragma once

#include <string>
#include <vector>

#include "formats/gaf4_writer.h"
#include "formats/rcinfo_writer.h"

namespace kqtools {

struct BackLogIconDesc {
    LONG x, y, width, height, srcX, srcY, stepX, stepY;
    DWORD frames, frameMs;
};

struct BackLogLayoutDesc {
    std::vector<RcCell> listA, listB;  // x, y, srcX, srcY, width, height
    BackLogIconDesc icons[3];          // voices on, voices off, playing
    RcItemForm inner, outer;
    RcCell upArrow[4], downArrow[4];
    RcItemForm thumb;
    POINT thumbOffsets[4] = {};
    RcCell close[4];
    DWORD highlight[4] = {};
    DWORD values[65] = {};

    // Damage: the record ids in the file, a fourth record, the main block cut short by n values.
    WORD ids[3] = {101, 102, 900};
    bool extraRecord = false;
    DWORD cutValues = 0;
};

// The demo's layout: a window over the screen with 14 rows, a scroll bar on the right, the close
// button below it and a speaker icon on voiced entries; its picture is DemoBackLogPicture().
BackLogLayoutDesc DemoBackLogLayout();
bool BuildBackLogLayout(const BackLogLayoutDesc& desc, std::vector<BYTE>* out, std::string* error);
bool WriteBackLogLayout(const std::string& linuxPath, const BackLogLayoutDesc& desc,
                        std::string* error);

// The 512 x 512 picture the demo layout cuts from: frames, arrows, thumb, close button, voice
// icon strips, a title plate and a corner ornament.
RgbaImage DemoBackLogPicture();
bool WriteBackLogPicture(const std::string& linuxPath, std::string* error);

}  // namespace kqtools

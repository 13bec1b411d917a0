// The dialogs' layout files, written through the layout writer as one record each:
// "Dialog.rcinfo.cd3" (the yes/no and message dialogs), "SelectionWnd.rcinfo.cd3" (the choice
// list) and "TrayWnd.rcinfo.cd3" (the button tray).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "formats/rcinfo_writer.h"
#include "platform/kernel/win_types.h"

namespace kqtools {

// A nine-part frame over a square block of the image at (x, y): borders of `border` pixels, a
// centre of `centre` pixels, every part stretched.
RcItemForm MakeBlockFrameForm(LONG x, LONG y, LONG border, LONG centre);

struct DialogLayoutDesc {
    LONG sideMargin = 24;
    LONG textTop = 24;
    LONG lineSpace = 4;
    LONG textGap = 16;
    LONG bottomMargin = 16;
    DWORD fontHeight = 20;
    DWORD fontFace = 0;
    DWORD textWordA = 2, textWordB = 2;
    DWORD appearTime = 200;
    DWORD closeTime = 150;
    std::array<DWORD, 4> kept{};
    std::array<RcItemForm, 2> window{};   // layers 0 and 1
    std::array<POINT, 8> checkOffsets{};  // by check-box state
};

// Record 0 of the file: the 115 words.
std::vector<BYTE> BuildDialogLayout(const DialogLayoutDesc& desc);
bool WriteDialogLayout(const std::string& linuxPath, const DialogLayoutDesc& desc,
                       std::string* error);

struct ChoiceLayoutDesc {
    LONG choiceWidth = 480, choiceHeight = 44;
    LONG gap = 12;
    LONG textOffsetX = 24, textOffsetY = 10;
    std::array<std::array<POINT, 4>, 2>
        statusOffsets{};  // per layer: normal, focused, pressed, grey
    std::array<RcItemForm, 2> frames{};
};

std::vector<BYTE> BuildChoiceLayout(const ChoiceLayoutDesc& desc);
bool WriteChoiceLayout(const std::string& linuxPath, const ChoiceLayoutDesc& desc,
                       std::string* error);

struct TrayFunctionDesc {
    RECT item{};                   // x, y, w, h relative to the tray
    RECT sprite{};                 // x, y, w, h relative to the item
    std::array<POINT, 4> cells{};  // normal, focused, pressed, disabled
    bool hasChecked = false;
    std::array<POINT, 4> checkedCells{};
};

struct TrayLayoutDesc {
    struct Pair {
        DWORD function;
        DWORD enableBit;
    };
    std::vector<Pair> pairs;
    LONG count = -1;  // the count word; -1: the number of pairs
    POINT position{};
    POINT backgroundInset{};
    RECT frame{};  // left, top, right, bottom relative to the position
    RECT hover{};  // added to the frame word by word
    RcItemForm frameForm, backgroundForm;
    std::array<TrayFunctionDesc, 8> functions{};
};

std::vector<BYTE> BuildTrayLayout(const TrayLayoutDesc& desc);
bool WriteTrayLayout(const std::string& linuxPath, const TrayLayoutDesc& desc, std::string* error);

}  // namespace kqtools

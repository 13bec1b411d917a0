// The records that describe a staff roll: its lines, its background key frames, its timing, and
// the image ranges a roll loads its pictures from.
#pragma once

#include "platform/kernel/win_types.h"

// One credit line: a rectangle of one image, and the distance to the next line's top.
struct StaffLineDef {
    LONG advance;
    LONG image;
    LONG srcX, srcY, srcWidth, srcHeight;
};

// The two background layers at one moment; as a key frame, `length` is how long the frame lasts.
struct StaffKeyFrame {
    LONG length;
    LONG frontImage, frontX, frontY, frontAlpha;
    LONG backImage, backX, backY, backAlpha;
};
static_assert(sizeof(StaffKeyFrame) == 36);

constexpr LONG STAFF_ALIGN_LEFT = 0;
constexpr LONG STAFF_ALIGN_CENTRE = 1;
constexpr LONG STAFF_ALIGN_RIGHT = 2;

struct StaffRollDef {
    const StaffLineDef* lineDefs;
    DWORD lineCount;
    const StaffKeyFrame* keyFrames;
    DWORD keyFrameCount;
    LONG baseX;
    LONG align;
    LONG scrollTime;  // ms over which the whole scroll distance is travelled
    LONG linesStart;  // ms: the lines plus one screen pass between these two times
    LONG linesEnd;
    DWORD endTime;   // ms after which the roll ends by itself
    DWORD fadeTime;  // ms of the closing fade of music and picture
    LONG bgm;
    BYTE skippable;
};

// Screen position of one line, with its source rectangle.
struct StaffLinePos {
    float x, y;
    LONG left, top, right, bottom;
};

constexpr DWORD kStaffExtraImages = 4;

// One roll of the table.
struct StaffRollRecord {
    LONG firstImage, lastImage;           // image range 1
    LONG extraImages[kStaffExtraImages];  // single images, -1 = none
    const StaffRollDef* roll;
};

// What a roll's work keeps of its record, with the range shared by every roll.
struct StaffRollParams {
    LONG firstImage = 0, lastImage = 0;
    LONG extraImages[kStaffExtraImages] = {-1, -1, -1, -1};
    const StaffRollDef* roll = nullptr;
    LONG firstSharedImage = 0, lastSharedImage = 0;
};

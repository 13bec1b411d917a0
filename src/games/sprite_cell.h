// Rectangular cells cut out of a sprite sheet, the frame tables that animate them and the player
// that steps through a frame table once per tick of its owner's clock.
#pragma once

#include <cstdint>

#include "graphics/vertex2d.h"

// A cell of a sheet, as the compiled-in tables hold it.
struct SPRCELL_T {
    int16_t x, y;              // top-left corner in the sheet, in texels
    int16_t w, h;              // size in texels (drawn w x h pixels before scaling)
    int16_t originX, originY;  // placed at the drawing position; centre of scale and rotation
    int32_t reserved;          // not read by the drawing
    int32_t rotation;          // taken as radians
    float scaleX, scaleY;
};

// A frame naming its cell by index into a separate cell table.
struct SPRANM_T {
    int32_t cell;
    int32_t duration;  // ticks, >= 1
    int32_t alpha;     // 0..255
};

// A frame naming its cell by address.
struct SPRANM2_T {
    const SPRCELL_T* cell;
    int32_t duration;
    int32_t alpha;
};

// The sheet size of the battle's sheets; the light's cells and the fourth enemy's targets use 512.
inline constexpr int kBattleSheetSize = 1024;

// Places `cell` of a square sheet of `sheetSize` texels with its origin at (x, y).
void PlaceSpriteCell(CVertex2D& quad, int sheetSize, const SPRCELL_T& cell, float x, float y);

// The texture factor of a frame: white with the frame's alpha (shifted as stored).
inline uint32_t SpriteCellColour(int32_t alpha) {
    return 0x00FFFFFFu | (static_cast<uint32_t>(alpha) << 24);
}

// Plays a frame table: idle (stopped), looping, or once with the last frame left on screen.
template <class T>
class CSprite7730T {
public:
    CSprite7730T() : state_(State::Idle) { SetAnimation(nullptr, 0, nullptr); }
    CSprite7730T(const T* anim, int32_t count, const SPRCELL_T* cells) : state_(State::PlayLoop) {
        SetAnimation(anim, count, cells);
    }
    virtual ~CSprite7730T() = default;
    CSprite7730T(const CSprite7730T&) = default;
    CSprite7730T& operator=(const CSprite7730T&) = default;

    // The frame a loop returns to.
    virtual int32_t GetLoopFrame() const { return 0; }

    void SetAnimation(const T* anim, int32_t count, const SPRCELL_T* cells) {
        frame_ = 0;
        tick_ = 0;
        anim_ = anim;
        count_ = count;
        cells_ = cells;
    }
    void PlayOnce() { state_ = State::PlayOnce; }
    bool IsStopped() const { return state_ == State::Idle; }

    void Tick() {
        if (state_ == State::Idle || anim_ == nullptr || count_ <= 0) return;
        if (++tick_ < anim_[frame_].duration) return;
        tick_ = 0;
        if (++frame_ < count_) return;
        if (state_ == State::PlayLoop) {
            frame_ = GetLoopFrame();
        } else {
            frame_ = count_ - 1;
            state_ = State::Idle;
        }
    }

    // Sets up `quad` for the current frame at (x, y) on a 1024 sheet; returns the texture factor.
    uint32_t PlaceCell(CVertex2D& quad, float x, float y) const {
        const T& record = anim_[frame_];
        PlaceSpriteCell(quad, kBattleSheetSize, CellOf(record), x, y);
        return SpriteCellColour(record.alpha);
    }

    int32_t Frame() const { return frame_; }
    int32_t FrameTick() const { return tick_; }
    const T* Animation() const { return anim_; }
    const T* CurrentRecord() const {
        return anim_ != nullptr && count_ > 0 ? &anim_[frame_] : nullptr;
    }

private:
    enum class State { Idle, PlayLoop, PlayOnce };

    const SPRCELL_T& CellOf(const SPRANM_T& record) const { return cells_[record.cell]; }
    const SPRCELL_T& CellOf(const SPRANM2_T& record) const { return *record.cell; }

    State state_;
    int32_t frame_ = 0;
    int32_t tick_ = 0;
    const T* anim_ = nullptr;
    int32_t count_ = 0;
    const SPRCELL_T* cells_ = nullptr;
};

// Open and close motions of a message window: the interface the window's state machine drives,
// and the linear fade of its two frames and two texts.
#pragma once

#include "platform/kernel/win_types.h"

class CAdvText;

namespace AdvWindow {

class CWindowRender;

class IAdvWindowMotionBase {
public:
    virtual ~IAdvWindowMotionBase() = default;
    // Jumps to the end state.
    virtual HRESULT Finish() = 0;
    virtual bool IsFinished() = 0;
    virtual HRESULT Update(DWORD frameTime) = 0;
};

struct AdvWindowFadeParams {
    BYTE opening;  // 1 fades in, 0 fades out
    DWORD duration;
    CWindowRender* frameA;  // the name frame
    CWindowRender* frameB;  // the message frame
    CAdvText* textA;        // the name text
    CAdvText* textB;        // the message text
};

class CAdvWindowMotion_Fade final : public IAdvWindowMotionBase {
public:
    // Starts at alpha 0 (opening) or 256 (closing), links of both texts off.
    HRESULT Init(const AdvWindowFadeParams* params);
    HRESULT Finish() override;
    bool IsFinished() override { return running_ == 0; }
    HRESULT Update(DWORD frameTime) override;
    LONG GetAlpha() const { return alpha_; }

private:
    HRESULT Advance(DWORD frameTime);
    void Apply(LONG alpha);

    BYTE opening_ = 0;
    DWORD duration_ = 0;
    CWindowRender* frameA_ = nullptr;
    CWindowRender* frameB_ = nullptr;
    CAdvText* textA_ = nullptr;
    CAdvText* textB_ = nullptr;
    DWORD elapsed_ = 0;
    DWORD running_ = 0;
    LONG alpha_ = -1;
};

}  // namespace AdvWindow

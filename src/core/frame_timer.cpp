/*
 * Measures frame time in two steps: MarkFrameEnd stamps the end of a frame, and the next Update
 * takes the distance from the last kept start to that stamp.
 */
#include "core/frame_timer.h"

#include <algorithm>

#include "platform/kernel/time_api.h"

void CFrameTimer::Update() {
    DWORD now = timeGetTime();
    if (first_ != 0) {
        first_ = 0;
        lastUpdate_ = now;
        frameEndMark_ = now;
    }
    rawFrameTime_ = frameEndMark_ - lastUpdate_;
    frameTime_ = std::min<DWORD>(rawFrameTime_, 100);
    if (resetPending_ != 0) {
        resetPending_ = 0;
        frameTime_ = 0;
    }
    // A zero-length frame keeps the old start, so its time counts in the next one.
    if (rawFrameTime_ != 0) {
        rawTotal_ += rawFrameTime_;
        total_ += frameTime_;
        lastUpdate_ = now;
    }
}

DWORD CFrameTimer::GetElapsedSinceUpdate() const {
    return timeGetTime() - lastUpdate_;
}

void CFrameTimer::MarkFrameEnd() {
    frameEndMark_ = timeGetTime();
}

DWORD FrameTimeOverride = 0;

void SetFrameTimeOverride(DWORD ms) {
    FrameTimeOverride = ms;
}

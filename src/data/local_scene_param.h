// The restore point of the running scene: the running script's name, position and digest, the
// current message window and the call stack of the scripts, all saved with the game.
#pragma once

#include <deque>

#include "data/call_stack.h"
#include "platform/kernel/win_types.h"

class CLocalSceneParam {
public:
    CLocalSceneParam();
    virtual ~CLocalSceneParam();

    // Empties the call stack and clears the script fields (a new game).
    void Reset();

    LONG GetCurrentWindow() const { return currentWindow_; }
    void SetCurrentWindow(LONG index) { currentWindow_ = index; }

    DWORD GetScenarioPos() const { return scenarioPos_; }
    void SetScenarioPos(DWORD position) { scenarioPos_ = position; }
    DWORD GetScenarioSubPos() const { return scenarioSubPos_; }
    void SetScenarioSubPos(DWORD value) { scenarioSubPos_ = value; }
    // A null digest zero-fills the field.
    void SetScenarioDigest(const BYTE* digest16);
    const BYTE* GetScenarioDigest() const { return digest_; }
    // E_INVALIDARG for a null name; a name that does not fit is reported and returned.
    HRESULT SetScenarioName(const char* name);
    const char* GetScenarioName() const { return name_; }

    DWORD GetCallStackDepth() const { return static_cast<DWORD>(callStack_.size()); }
    HRESULT PushCallFrame(const ScenarioCallFrame* frame);
    // 0x80070103 for an empty stack.
    HRESULT PopCallFrame(ScenarioCallFrame* out);
    // Frame i from the bottom (the oldest), or null.
    const ScenarioCallFrame* GetCallFrame(DWORD i) const;

private:
    char name_[129] = {};
    DWORD scenarioPos_ = 0;
    DWORD scenarioSubPos_ = 0;
    BYTE digest_[16] = {};
    LONG currentWindow_ = -1;
    std::deque<ScenarioCallFrame> callStack_;
};

// The program's one restore point.
CLocalSceneParam* GetLocalSceneParam();

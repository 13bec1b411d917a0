// The commands that hand the whole screen to an effect and leave its last picture as the new
// background: the full-screen frame animation and the scrolling picture. Each keeps a small
// command work with what is to happen at the end.
#pragma once

#include "data/scenario_task.h"

class CTaskInfo;

namespace AdvPart {

constexpr DWORD kFullAnmDrawPriority = 0x60026FB;
// Scene objects 11..110 (the stand-ups) go with the animation unless they are kept.
constexpr DWORD kFullAnmObjectFirst = 11;
constexpr DWORD kFullAnmObjectLast = 110;

// The full-screen animation's command work: what to keep at its end, and its task.
class CSelaFeFullAnmHandler : public IScriptCommandWork {
public:
    CSelaFeFullAnmHandler() = default;
    ~CSelaFeFullAnmHandler() override;
    CSelaFeFullAnmHandler(const CSelaFeFullAnmHandler&) = delete;
    CSelaFeFullAnmHandler& operator=(const CSelaFeFullAnmHandler&) = delete;
    const char* GetName() override { return "CSelaFeFullAnmHandler"; }

    void SetKeepBackground(DWORD value) { flags = value != 0 ? flags | 1 : flags & ~1u; }
    void SetKeepObjects(DWORD value) { flags = value != 0 ? flags | 2 : flags & ~2u; }
    bool KeepsBackground() const { return (flags & 1) != 0; }
    bool KeepsObjects() const { return (flags & 2) != 0; }

    DWORD flags = 0;
    CTaskInfo* animation = nullptr;
};

// The scroll's command work: the picture that becomes background 1 at its end.
class CSelaFeScrollHandler : public IScriptCommandWork {
public:
    explicit CSelaFeScrollHandler(DWORD background) : backgroundImage(background) {}
    const char* GetName() override { return "CSelaFeScrollHandler"; }

    DWORD backgroundImage;
};

HRESULT FullAnimation(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScrollEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart

// A worker job that loads a list of textures from archive members (PNG pictures into system
// textures), in key order; the owner cancels it through a flag the decoder also reads.
//
// Nothing in the programs runs the job yet: only its own tests reach it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/worker_thread.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"

// One loaded picture.
struct SOrb3DLoadEntry {
    CSTexture texture;
    SIZE size{0, 0};
};
void ReleaseLoadEntry(SOrb3DLoadEntry* entry);

struct SOrb3DTextureRequest {
    std::string archive;
    std::string member;  // used when index is negative
    INT index = -1;
    std::unique_ptr<SOrb3DLoadEntry> entry;
};

class COrb3DTextureLoader final : public IThreadJob {
public:
    ~COrb3DTextureLoader() override;

    void AddRequest(DWORD key, const char* archive, const char* member, INT index);
    const char* GetName() override { return "COrb3DTextureLoader"; }
    // JOB_DONE when every request loaded, JOB_CANCELLED when cancelled (before or during a
    // load), JOB_FAILED when a member does not open or does not load.
    DWORD Run(IThreadJobHandlerInterface* handler) override;
    void Cancel() override { cancelled = 1; }

    std::map<DWORD, SOrb3DTextureRequest> requests;
    volatile BYTE cancelled = 0;
    DWORD jobId = kNoOrb3DJob;

    static constexpr DWORD kNoOrb3DJob = 0xFFFFFFFFu;
};

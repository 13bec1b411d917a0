// The sound stack: ten saved sound states that the scenario pushes from the live manager and
// pops back into it, merging what plays now with what was saved; saved with the slot as the
// 'ASSk' chunk followed by one 'AdvM' chunk per level.
#pragma once

#include "sound/sound_manager.h"

namespace AdvSound {

constexpr DWORD kSoundStackDepth = 10;

// Pop flags.
constexpr DWORD kPopMergeBgm = 0x01;
constexpr DWORD kPopMergeSe = 0x02;
constexpr DWORD kPopMergeBoth = 0x04;
constexpr DWORD kPopKeepBgm = 0x10;
constexpr DWORD kPopKeepSe = 0x20;
constexpr DWORD kPopKeepBoth = 0x40;

struct PopContext {
    DWORD flags;
    DWORD fadeMs;
};
// The merge of a pop (ctx: a PopContext).
void* PopMerge(CSndManager* manager, DWORD what, void* current, void* restored, void* ctx);

class CSoundStack {
public:
    CSoundStack() = default;
    CSoundStack(const CSoundStack&) = delete;
    CSoundStack& operator=(const CSoundStack&) = delete;
    virtual ~CSoundStack();

    HRESULT Initialize(CSndManager* live);
    HRESULT Push();
    HRESULT Pop(DWORD flags, DWORD fadeMs);
    bool IsFull() const { return depth_ >= kSoundStackDepth; }
    bool IsEmpty() const { return depth_ == 0; }
    DWORD GetDepth() const { return depth_; }
    void Reset();
    void Clear();
    HRESULT Save(HANDLE file);
    HRESULT Load(HANDLE file);
    const CSndManager& Level(DWORD i) const { return levels_[i]; }

private:
    CSndManager levels_[kSoundStackDepth];
    DWORD depth_ = 0;
    CSndManager* live_ = nullptr;
};

}  // namespace AdvSound

extern AdvSound::CSoundStack g_SoundStack;

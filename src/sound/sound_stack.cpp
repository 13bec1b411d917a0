/*
 * Keeps copies of the live sound state on a stack and brings them back later. The levels are
 * managers initialised without a controller, so they hold a state as bytes instead of playing it.
 * Push copies the live manager into the level at depth_, and Pop copies the topmost level back
 * while PopMerge decides, object by object, what survives. Initialize has to come first, because
 * Push and Pop refuse to work without a live manager.
 */
#include "sound/sound_stack.h"

#include <cstring>

#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "data/file.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"

AdvSound::CSoundStack g_SoundStack;

namespace AdvSound {

// The keep flags count only for a kind that is also merged. With kPopMergeBgm | kPopKeepSe and a
// fade of 500 ms, a kKindBgm object found only on the live side is faded out, while every kKindSe
// object is dropped.
void* PopMerge(CSndManager* manager, DWORD what, void* current, void* restored, void* ctx) {
    if ((current == nullptr && restored == nullptr) || ctx == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    // Presets do not survive a pop, neither live nor saved ones.
    if (what == 0) return nullptr;
    const auto* pop = static_cast<const PopContext*>(ctx);
    auto* live = static_cast<CSndObject*>(current);
    auto* saved = static_cast<CSndObject*>(restored);
    const DWORD kind = live != nullptr ? live->GetKind() : saved->GetKind();
    const DWORD flags = pop->flags;
    bool merged = false;
    bool keep = false;
    if (kind == kKindBgm) {
        merged = (flags & (kPopMergeBgm | kPopMergeBoth)) != 0;
        keep = (flags & (kPopKeepBgm | kPopKeepBoth)) != 0;
    } else if (kind == kKindSe) {
        merged = (flags & (kPopMergeSe | kPopMergeBoth)) != 0;
        keep = (flags & (kPopKeepSe | kPopKeepBoth)) != 0;
    } else if ((flags & kPopMergeBoth) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Objects of any other kind arrive here with merged still false and are dropped too.
    if (!merged) return nullptr;
    if (live != nullptr && saved != nullptr) return live;
    if (saved != nullptr) {
        // A fade of 0 ms means at once: handing it to the fade would be refused, leaving the
        // restored sound at its saved volume and a live one the caller let go playing on.
        if (pop->fadeMs == 0)
            saved->SetVolume(256);
        else
            SoundFadeIn(manager, saved, pop->fadeMs);
        return saved;
    }
    if (!keep) {
        if (pop->fadeMs == 0) {
            live->DetachModule(kFadeSlot);
            live->Stop(false);
        } else {
            SoundFadeOut(manager, live, pop->fadeMs);
        }
    }
    // A sound that is fading out is returned as well, since null would drop it before the fade has
    // run.
    return live;
}

CSoundStack::~CSoundStack() {
    Clear();
}

HRESULT CSoundStack::Initialize(CSndManager* live) {
    if (live == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    for (CSndManager& level : levels_) {
        HRESULT hr = level.Initialize(nullptr, false);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    depth_ = 0;
    live_ = live;
    return S_OK;
}

HRESULT CSoundStack::Push() {
    if (live_ == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsFull()) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = levels_[depth_].CopyState(live_, nullptr, nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // Counted only after the copy worked, so after a failed push the next one writes the same
    // level again.
    ++depth_;
    return S_OK;
}

HRESULT CSoundStack::Pop(DWORD flags, DWORD fadeMs) {
    if (live_ == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsEmpty()) return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    PopContext ctx{flags, fadeMs};
    HRESULT hr = live_->CopyState(&levels_[depth_ - 1], PopMerge, &ctx);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The level is given up before the restart, so it stays popped even when ResumeAll fails.
    --depth_;
    if (live_->IsInitialized()) {
        hr = live_->ResumeAll();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

// Keeps live_, so Push works again at once; after Clear, Initialize is needed first.
void CSoundStack::Reset() {
    for (CSndManager& level : levels_) level.ResetObjects();
    depth_ = 0;
}

void CSoundStack::Clear() {
    for (CSndManager& level : levels_) level.Reset();
    depth_ = 0;
    live_ = nullptr;
}

HRESULT CSoundStack::Save(HANDLE file) {
    CRWFile out;
    HRESULT hr = out.Attach(file);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    BYTE head[10] = {'A', 'S', 'S', 'k', static_cast<BYTE>(depth_)};
    // The CRC of the first eight bytes is stored high byte first, so that Load can run it over all
    // ten and expect 0.
    const WORD crc = CalcCRC16(head, 8, nullptr);
    head[8] = static_cast<BYTE>(crc >> 8);
    head[9] = static_cast<BYTE>(crc);
    hr = out.Write(head, sizeof head);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    for (DWORD i = 0; i < depth_; ++i) {
        hr = levels_[i].SaveState(file);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

HRESULT CSoundStack::Load(HANDLE file) {
    CRWFile in;
    HRESULT hr = in.Attach(file);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    BYTE head[10];
    hr = in.Read(head, sizeof head);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    const DWORD depth = ReadLE32(head + 4);
    if (std::memcmp(head, "ASSk", 4) != 0 || depth > kSoundStackDepth ||
        CalcCRC16(head, sizeof head, nullptr) != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    for (DWORD i = 0; i < depth; ++i) {
        hr = levels_[i].LoadState(file, nullptr, nullptr);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    // Set only once every level has loaded; a failed load leaves the old depth.
    depth_ = depth;
    return S_OK;
}

}  // namespace AdvSound

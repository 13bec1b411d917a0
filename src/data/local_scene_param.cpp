#include "data/local_scene_param.h"

#include <cstring>
#include <new>

#include "core/report.h"
#include "platform/kernel/crt.h"

namespace {
constexpr HRESULT kNoMoreItems = MakeHResult(0x80070103);
}

CLocalSceneParam::CLocalSceneParam() = default;
CLocalSceneParam::~CLocalSceneParam() = default;

void CLocalSceneParam::Reset() {
    std::memset(name_, 0, sizeof(name_));
    std::memset(digest_, 0, sizeof(digest_));
    scenarioPos_ = scenarioSubPos_ = 0;
    callStack_.clear();
}

void CLocalSceneParam::SetScenarioDigest(const BYTE* digest16) {
    if (digest16 == nullptr)
        std::memset(digest_, 0, sizeof(digest_));
    else
        std::memcpy(digest_, digest16, sizeof(digest_));
}

HRESULT CLocalSceneParam::SetScenarioName(const char* name) {
    if (name == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = StringCchCopyA(name_, sizeof(name_), name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CLocalSceneParam::PushCallFrame(const ScenarioCallFrame* frame) {
    if (frame == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    try {
        callStack_.push_back(*frame);
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CLocalSceneParam::PopCallFrame(ScenarioCallFrame* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (callStack_.empty())
        return ReportHResult(kNoMoreItems, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = callStack_.back();
    callStack_.pop_back();
    return S_OK;
}

const ScenarioCallFrame* CLocalSceneParam::GetCallFrame(DWORD i) const {
    return i < callStack_.size() ? &callStack_[i] : nullptr;
}

CLocalSceneParam* GetLocalSceneParam() {
    static CLocalSceneParam param;
    return &param;
}

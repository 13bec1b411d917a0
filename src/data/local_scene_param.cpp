/*
 * Keeps the state of the running scene and moves it to and from a save file as two tagged chunks.
 * Save and Load walk the same fields in the same order, so a change to one needs the other.
 * Chapters are taken in the order they were added, call frames in reverse; Save and Load leave the
 * call frames alone. The main scenario name is kept outside the object and takes effect at a
 * Reset.
 */
#include "data/local_scene_param.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/save_container.h"
#include "platform/kernel/crt.h"

namespace {
constexpr DWORD kSceneTag = MakeSaveTag("LSNP");
constexpr DWORD kChapterTag = MakeSaveTag("CLST");
constexpr DWORD kSceneVersion = 1;

std::string g_mainScenario = "main";

HRESULT BadScene() {
    return ReportHResult(E_BAD_CHUNK, SOURCE_POS, REPORT_ERROR, kTextError);
}

HRESULT Corrupt() {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
}
}  // namespace

CLocalSceneParam::CLocalSceneParam() = default;
CLocalSceneParam::~CLocalSceneParam() = default;

// The one place that sets valid_; Load leaves that flag as it is.
void CLocalSceneParam::Reset() {
    std::memset(caption_, 0, sizeof(caption_));
    std::memset(name_, 0, sizeof(name_));
    const int title = GetApplicationTitleId();
    const char* main = title == 1 ? g_mainScenario.c_str() : title == 2 ? "main-q" : "xxxxxxxx";
    StringCchCopyA(name_, sizeof(name_), main);
    scenarioPos_ = scenarioSubPos_ = 0;
    std::memset(digest_, 0, sizeof(digest_));
    std::memset(restorePoint_, 0, sizeof(restorePoint_));
    std::fill(std::begin(values_), std::end(values_), 0u);
    values_[kTextSize] = 100;
    values_[kTextColor] = 0x00FFFFFF;
    std::memset(captionStack_, 0, sizeof(captionStack_));
    stackDepth_ = 0;
    chapters_.clear();
    callStack_.clear();
    valid_ = true;
}

// Copies without stopping at a NUL, so text must have the bytes that length promises. A length of
// 50 copies 36, and the cleared last byte ends the text. text must not point into caption_, which
// is wiped first.
void CLocalSceneParam::SetCaption(const char* text, DWORD length) {
    std::memset(caption_, 0, sizeof(caption_));
    if (text == nullptr) return;
    std::memcpy(caption_, text, std::min<DWORD>(length, SCENE_CAPTION_SIZE - 1));
}

void CLocalSceneParam::GetCaption(char* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    std::memcpy(out, caption_, SCENE_CAPTION_SIZE);
}

HRESULT CLocalSceneParam::PushCaption() {
    if (stackDepth_ >= CAPTION_STACK_DEPTH)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // stackDepth_ is the index of the next free slot: at depth 2 this fills slot 2 and the depth
    // becomes 3. The current caption stays.
    std::memcpy(captionStack_[stackDepth_++], caption_, SCENE_CAPTION_SIZE);
    return 0;
}

HRESULT CLocalSceneParam::PopCaption() {
    if (stackDepth_ == 0)
        return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    char* top = captionStack_[--stackDepth_];
    std::memcpy(caption_, top, SCENE_CAPTION_SIZE);
    caption_[SCENE_CAPTION_SIZE - 1] = '\0';
    // Save writes all ten slots whatever the depth, so a popped caption left here would still
    // reach the file.
    std::memset(top, 0, SCENE_CAPTION_SIZE);
    return 0;
}

void CLocalSceneParam::SetScenarioDigest(const BYTE* digest16) {
    if (digest16 == nullptr)
        std::memset(digest_, 0, sizeof(digest_));
    else
        std::memcpy(digest_, digest16, sizeof(digest_));
}

HRESULT CLocalSceneParam::SetScenarioName(const char* name) {
    if (name == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // StringCchCopyA fails on a name over 128 bytes but has by then stored its first 128, so name_
    // changes on that error too.
    HRESULT hr = StringCchCopyA(name_, sizeof(name_), name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CLocalSceneParam::SetRestorePoint(const char* label) {
    if (label == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = StringCchCopyA(restorePoint_, sizeof(restorePoint_), label);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CLocalSceneParam::SetTextSize(DWORD size) {
    if (size < 10 || size > 1000)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    values_[kTextSize] = size;
    return 0;
}

HRESULT CLocalSceneParam::SetCurrentWindow(DWORD index) {
    if (index != 0) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    values_[kCurrentWindow] = index;
    return 0;
}

HRESULT CLocalSceneParam::AddChapter(const ChapterRecord* record) {
    if (record == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    try {
        chapters_.push_back(*record);
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// Works as a queue with AddChapter: after adding A and B the first call gives A. The copy is made
// before pop_front destroys the element.
HRESULT CLocalSceneParam::TakeChapter(ChapterRecord* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (chapters_.empty())
        return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = chapters_.front();
    chapters_.pop_front();
    return 0;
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
        return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = callStack_.back();
    callStack_.pop_back();
    return S_OK;
}

// Single writes are not tested; the writer's Result at the end is what the caller gets. The scene
// chunk is 742 bytes of fields and a 2-byte CRC.
HRESULT CLocalSceneParam::Save(HANDLE file) const {
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CSaveWriter w(file);
    w.U32(kSceneTag);
    w.U32(kSceneVersion);
    // The terminator is left out here, as for the scenario name and restore point; Load puts it
    // back by zeroing the buffers first.
    w.Bytes(caption_, SCENE_CAPTION_SIZE - 1);
    w.Bytes(name_, SCENE_NAME_SIZE - 1);
    w.U32(scenarioPos_);
    w.U32(scenarioSubPos_);
    w.Bytes(digest_, sizeof(digest_));
    w.Bytes(restorePoint_, SCENE_NAME_SIZE - 1);
    // Written in the order of the Value enum, so reordering or inserting entries there changes the
    // file format.
    for (DWORD v : values_) w.U32(v);
    w.Bytes(captionStack_, sizeof(captionStack_));
    w.U32(stackDepth_);
    w.Crc();
    w.U32(kChapterTag);
    w.U32(0);
    w.U32(static_cast<DWORD>(chapters_.size()));
    w.Crc();
    // Each chapter closes with its own CRC: 128 + 128 + 4 + 1 + 2 = 263 bytes.
    for (const ChapterRecord& c : chapters_) {
        w.Bytes(c.name, SCENE_NAME_SIZE - 1);
        w.Bytes(c.label, SCENE_NAME_SIZE - 1);
        w.U32(c.value);
        w.U8(c.flag);
        w.Crc();
    }
    return w.Result();
}

HRESULT CLocalSceneParam::Load(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CSaveReader r(file);
    std::memset(caption_, 0, sizeof(caption_));
    const DWORD tag = r.U32();
    // Failed is tested before the content, so a failed read gives the reader's own result and not
    // BadScene.
    if (r.Failed()) return r.Result();
    if (tag != kSceneTag) return BadScene();
    const DWORD version = r.U32();
    if (r.Failed()) return r.Result();
    if (version != kSceneVersion) {
        Report(SOURCE_POS, REPORT_ERROR, "invalid format version : %u", version);
        return BadScene();
    }
    // The fields go straight into the object and are checked together by the CRC at the end, so a
    // bad chunk leaves them overwritten.
    r.Bytes(caption_, SCENE_CAPTION_SIZE - 1);
    std::memset(name_, 0, sizeof(name_));
    r.Bytes(name_, SCENE_NAME_SIZE - 1);
    scenarioPos_ = r.U32();
    scenarioSubPos_ = r.U32();
    r.Bytes(digest_, sizeof(digest_));
    std::memset(restorePoint_, 0, sizeof(restorePoint_));
    r.Bytes(restorePoint_, SCENE_NAME_SIZE - 1);
    for (DWORD& v : values_) v = r.U32();
    r.Bytes(captionStack_, sizeof(captionStack_));
    // These slots are stored with all 37 bytes, so the last one comes from the file and is forced
    // to NUL.
    for (auto& entry : captionStack_) entry[SCENE_CAPTION_SIZE - 1] = '\0';
    // A depth past the stack would let a later pop read outside it.
    stackDepth_ = std::min(r.U32(), CAPTION_STACK_DEPTH);
    const bool sceneOk = r.Crc();
    if (r.Failed()) return r.Result();
    if (!sceneOk) return BadScene();

    // Emptied once the scene chunk has passed; an earlier failure keeps the old chapters.
    chapters_.clear();
    const DWORD chapterTag = r.U32();
    r.U32();  // version: not checked
    const DWORD count = r.U32();
    const bool headOk = r.Crc();
    if (r.Failed()) return r.Result();
    if (chapterTag != kChapterTag || !headOk) return Corrupt();
    for (DWORD i = 0; i < count; ++i) {
        // A new record starts zeroed, so the 128 bytes read into each text stay terminated.
        ChapterRecord c;
        r.Bytes(c.name, SCENE_NAME_SIZE - 1);
        r.Bytes(c.label, SCENE_NAME_SIZE - 1);
        c.value = r.U32();
        c.flag = r.U8();
        const bool ok = r.Crc();
        if (r.Failed()) return r.Result();
        if (!ok) return Corrupt();
        HRESULT hr = AddChapter(&c);
        if (hr < 0) return hr;
    }
    return 0;
}

// Built on the first call and kept until the program ends, so callers must not delete it. IsValid
// is false until Reset has run.
CLocalSceneParam* GetLocalSceneParam() {
    static CLocalSceneParam param;
    return &param;
}

// The pointer holds until the next SetMainScenarioName, which may move the string.
const char* GetMainScenarioName() {
    return g_mainScenario.c_str();
}

void SetMainScenarioName(const char* name) {
    g_mainScenario = name != nullptr ? name : "main";
}

HRESULT InitSceneParams() {
    return 0;
}

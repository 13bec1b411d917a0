// Where the current play stands: the scene caption with a stack of saved captions, the running
// script's name, position and digest, the restore point, the text size and colours, the current
// message window, a few values of the game part, the chapter list, and the call stack of the
// scripts. Saved into a slot as two chunks:
//
//   "LSNP" (744 bytes, one CRC from the tag on): u32 version 1, caption 36, scenario name 128,
//   u32 position, u32 second position, digest 16, restore point 128, eleven u32 values, caption
//   stack 10 x 37, u32 stack depth, CRC
//   "CLST": u32 version 0, u32 count, CRC; per chapter: name 128, label 128, u32 value, u8 flag,
//   CRC
#pragma once

#include <deque>

#include "data/call_stack.h"
#include "platform/kernel/win_types.h"

constexpr DWORD SCENE_CAPTION_SIZE = 37;
constexpr DWORD SCENE_NAME_SIZE = 129;
constexpr DWORD CAPTION_STACK_DEPTH = 10;

struct ChapterRecord {
    char name[SCENE_NAME_SIZE] = {};
    char label[SCENE_NAME_SIZE] = {};
    DWORD value = 0;
    BYTE flag = 0;
};

class CLocalSceneParam {
public:
    CLocalSceneParam();
    virtual ~CLocalSceneParam();

    // The defaults: empty caption and stack, the running title's main scenario, text size 100,
    // white text; the chapter list and the call stack emptied; valid.
    void Reset();
    bool IsValid() const { return valid_; }

    // min(length, 36) bytes of text, terminated.
    void SetCaption(const char* text, DWORD length);
    // Copies the 37 bytes.
    void GetCaption(char* out) const;
    HRESULT PushCaption();
    HRESULT PopCaption();
    void ClearCaptionStack() { stackDepth_ = 0; }
    DWORD GetCaptionStackDepth() const { return stackDepth_; }

    // E_INVALIDARG for a null name; a name that does not fit is reported and returned.
    HRESULT SetScenarioName(const char* name);
    const char* GetScenarioName() const { return name_; }
    DWORD GetScenarioPos() const { return scenarioPos_; }
    void SetScenarioPos(DWORD position) { scenarioPos_ = position; }
    DWORD GetScenarioSubPos() const { return scenarioSubPos_; }
    void SetScenarioSubPos(DWORD value) { scenarioSubPos_ = value; }
    // A null digest zero-fills the field.
    void SetScenarioDigest(const BYTE* digest16);
    const BYTE* GetScenarioDigest() const { return digest_; }
    HRESULT SetRestorePoint(const char* label);
    const char* GetRestorePoint() const { return restorePoint_; }

    void SetGameValue2(DWORD v) { values_[kGameValue2] = v; }
    // 10..1000, else E_INVALIDARG (reported).
    HRESULT SetTextSize(DWORD size);
    DWORD GetTextSize() const { return values_[kTextSize]; }
    void SetTextColor(DWORD rgb) { values_[kTextColor] = rgb; }
    DWORD GetTextColor() const { return values_[kTextColor]; }
    void SetTextSubColor(DWORD rgb) { values_[kTextSubColor] = rgb; }
    void SetTextSubColor2(DWORD rgb) { values_[kTextSubColor2] = rgb; }
    DWORD GetTextSubColor() const { return values_[kTextSubColor]; }
    // Only window 0 exists; others are E_INVALIDARG (reported).
    HRESULT SetCurrentWindow(DWORD index);
    DWORD GetCurrentWindow() const { return values_[kCurrentWindow]; }
    HRESULT SetSmallValue(DWORD v) {
        values_[kSmallValue] = v & 0xF;
        return 0;
    }
    DWORD GetSmallValue() const { return values_[kSmallValue]; }

    // 0x8007000E when memory runs out.
    HRESULT AddChapter(const ChapterRecord* record);
    // The first chapter, removed; 0x80070103 when the list is empty.
    HRESULT TakeChapter(ChapterRecord* out);
    DWORD GetChapterCount() const { return static_cast<DWORD>(chapters_.size()); }

    DWORD GetCallStackDepth() const { return static_cast<DWORD>(callStack_.size()); }
    HRESULT PushCallFrame(const ScenarioCallFrame* frame);
    // 0x80070103 for an empty stack.
    HRESULT PopCallFrame(ScenarioCallFrame* out);

    // "LSNP" then "CLST" at the file's position.
    HRESULT Save(HANDLE file) const;
    // "LSNP" failures are 0x80040205, "CLST" failures 0x8007049C; what was read stays.
    HRESULT Load(HANDLE file);

private:
    // The eleven values of the "LSNP" chunk, in their order.
    enum Value {
        kGameValue1,
        kGameValue2,
        kGameValue3,
        kGameValue4,
        kTextSize,
        kTextColor,
        kTextSubColor,
        kTextSubColor2,
        kGameValue7,
        kCurrentWindow,
        kSmallValue,
        kValueCount
    };

    char caption_[SCENE_CAPTION_SIZE] = {};
    char name_[SCENE_NAME_SIZE] = {};
    DWORD scenarioPos_ = 0;
    DWORD scenarioSubPos_ = 0;
    BYTE digest_[16] = {};
    char restorePoint_[SCENE_NAME_SIZE] = {};
    DWORD values_[kValueCount] = {};
    char captionStack_[CAPTION_STACK_DEPTH][SCENE_CAPTION_SIZE] = {};
    DWORD stackDepth_ = 0;
    std::deque<ChapterRecord> chapters_;
    bool valid_ = false;
    std::deque<ScenarioCallFrame> callStack_;
};

// The program's one record.
CLocalSceneParam* GetLocalSceneParam();
// The adventure's main scenario, as the game's configuration names it ("main" until then).
void SetMainScenarioName(const char* name);
const char* GetMainScenarioName();
// The device start-up's hook for the scene parameters: nothing to do, 0.
HRESULT InitSceneParams();

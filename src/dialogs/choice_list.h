// The choice list: up to six framed boxes of one line each, stacked in the middle of the screen.
// They appear one after another, the player picks one with the mouse, the keys or a pad, the
// picked box blinks and all of them go, the picked one last; the picked box's display index is
// written into the caller's integer.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "dialogs/linear_motion.h"
#include "platform/kernel/win_types.h"
#include "text/poly_window.h"
#include "text/text_field.h"

class CCdReader3Factor;
class CSTexture;
class CTextFieldCharTextureBuffer;
namespace DuVUR {
class CControl;
class CItem;
}  // namespace DuVUR

// One choice as the selection command hands it over.
struct CSelaDest_Values {
    char text[226];  // code page 932, zero-terminated
    DWORD state;     // 0 selectable, 1 shown but not selectable, 2 not shown
};

struct SChoiceLayout {
    LONG choiceWidth, choiceHeight;
    DWORD unused2;
    LONG gap;
    DWORD unused4;
    LONG textOffsetX, textOffsetY;
    SkinOffset statusOffsets[2][4];  // per frame layer: normal, focused, pressed, not selectable
    PolyFrameDef frames[2];
    POINT step;  // from one choice to the next
};

constexpr DWORD CHOICE_MAX = 6;
constexpr DWORD CHOICE_TEXT_BYTES = 44;

// The record of task message 13 to the owner when navigation runs off the list: the owner
// writes the item to focus (or null) into target.
struct SChoiceNavigation {
    CTaskInfo* task;
    DWORD code;    // 0
    DWORD keyBit;  // 8 up, 0x10 down, 0x20 left, 0x40 right, 0 group moves
    DuVUR::CItem* target;
};

struct SDestChoice {
    char text[CHOICE_TEXT_BYTES + 1];
    CTextField field;
    LONG state = 2;
    LONG status = 0;
    LONG delay = 0;
    DWORD duration = 200;
    DWORD elapsed = 0;
    LONG mode = 0;  // 0 appear, 1 vanish and shrink, 2 vanish
    float centreX = 0, centreY = 0;
    float scaleX = 1, scaleY = 1;
    LONG alpha = 0;  // 0-256
    BYTE highlight = 0;
    DuVUR::CItem* item = nullptr;
};

class CTWork_Dest : public ITaskWork {
public:
    static constexpr DWORD kInteractive = 0x1;
    static constexpr DWORD kEnded = 0x2;
    static constexpr DWORD kSkipping = 0x10;
    static constexpr DWORD kEnabledByOwner = 0x20;
    static constexpr DWORD kWaitingPhase = 9;

    CTWork_Dest();
    ~CTWork_Dest() override;
    const char* GetName() override { return "CTWork_Dest"; }

    HRESULT Setup(CTaskInfo* task, DWORD count, const CSelaDest_Values* records,
                  DuVUR::CControl* control, DWORD containerId, CTextFieldCharTextureBuffer* glyphs,
                  int* result, CTaskInfo* trayTask);
    void Reset();
    HRESULT RunPhase(DWORD ms);
    HRESULT Draw();
    void UpdateItemEnable();
    void EnableByOwner(bool enable);
    DuVUR::CItem* GetEdgeItem(bool first) const;

    DWORD GetPhase() const { return phase_; }
    DWORD GetFlags() const { return flags_; }
    DWORD GetCount() const { return count_; }
    LONG GetSelected() const { return selected_; }
    const SDestChoice& GetChoice(DWORD i) const { return choices_[i]; }
    DuVUR::CItem* GetContainer() const { return container_; }

private:
    static DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form);
    static TaskMsgResult MessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
    HRESULT LoadChoices(DWORD count, const CSelaDest_Values* records);
    bool IsSkipping();
    bool UpdateChoiceMotion(SDestChoice* c, DWORD elapsed, bool skip);
    HRESULT SetChoiceText(SDestChoice* c);
    HRESULT BuildItems();

    LONG selected_ = -1;
    DWORD flags_ = 0;
    SDestChoice choices_[CHOICE_MAX];
    DWORD count_ = 0;
    DuVUR::CControl* control_ = nullptr;
    DuVUR::CItem* container_ = nullptr;
    LONG focused_ = -1;
    CBlinkCounter blink_;
    DWORD phase_ = 0;
    CTaskInfo* task_ = nullptr;
    CTextFieldCharTextureBuffer* glyphs_ = nullptr;
    CPolyWindow frame_[2];
    PolyFrameDef frameDefs_[2] = {};
    SkinOffset statusTables_[2][8] = {};
    CVTexture* video_ = nullptr;
    std::unique_ptr<CSTexture> image_;
    SIZE imageSize_{};  // written by the load job
    int* result_ = nullptr;
    DWORD loadJob_ = 0xFFFFFFFF;
    DWORD textSetup_ = 0;
    CTaskInfo* trayTask_ = nullptr;
};

// Reads record 0 of a loaded layout file; a record shorter than its 105 words, or boxes or gaps
// larger than any screen, are refused with 0x8007049C and out is left as it was.
HRESULT ReadChoiceLayout(const CCdReader3Factor* reader, SChoiceLayout* out);
HRESULT LoadChoiceLayout();

HRESULT OpenChoiceList(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority,
                       DWORD count, const CSelaDest_Values* records,
                       CTextFieldCharTextureBuffer* glyphBuffer, int* result, CTaskInfo* trayTask);
bool IsChoiceListBusy(CTaskInfo* task);
DuVUR::CItem* GetChoiceListEdgeItem(CTaskInfo* task, bool first);
HRESULT EnableChoiceList(CTaskInfo* task, bool enable);

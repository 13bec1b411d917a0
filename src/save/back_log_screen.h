// The back log's two task works: the root work that freezes the screen under the back log and
// waits for it, and the screen itself, its child.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"
#include "text/poly_window.h"
#include "text/text_field.h"
#include "ui/rc_info_form.h"
#include "ui/scroll_bar_form.h"
#include "ui/ui_item.h"

class CTextRecord;

constexpr DWORD BACK_LOG_ROWS = 14;

class CTWork_Record : public ITaskWork {
public:
    static constexpr DWORD kSteps = 10;
    static constexpr DWORD kMainStep = 9;
    static constexpr WORD kCloseId = 14;
    static constexpr WORD kScrollBarId = 15;

    // One line item: its entry's first history line (-1 none) and the item's own procedure and
    // form, kept while the line procedure stands in front of them.
    struct SEntry {
        DuVUR::CItem* item = nullptr;
        DWORD state = 0;  // 0 normal, 1 hovered, 2 pressed
        CTWork_Record* owner = nullptr;
        LONG first = -1;
        DuVUR::ItemProc ownProc = nullptr;
        void* ownForm = nullptr;
    };

    CTWork_Record() = default;
    ~CTWork_Record() override;
    const char* GetName() override { return "CTWork_Record"; }

    HRESULT Init(CTaskInfo* task, CTextRecord* history, BYTE noAutoFocus);
    HRESULT SetStep(DWORD index);
    HRESULT Move(DWORD ms);
    HRESULT Draw();

    HRESULT Scroll(LONG delta, bool byWheel);
    HRESULT FocusNextEntry(DWORD k);
    HRESULT FocusPreviousEntry(DWORD k);
    HRESULT SetHighlight(LONG serial, LONG voiceId);
    void Close();
    DWORD GetEntryColour(LONG voiceId, bool highlighted) const;

    // What the screen shows, for its owner and the tests.
    DWORD GetTop() const { return top_; }
    DWORD GetStepIndex() const { return step_; }
    DWORD GetFade() const { return fade_; }
    bool IsClosing() const { return closing_ != 0; }
    const SEntry& GetEntry(DWORD k) const { return entries_[k]; }
    DuVUR::CItem* GetCloseItem() const { return close_; }
    DuVUR::CItem* GetScrollBarItem() const { return scrollBar_; }
    DuVUR::CItem* GetRootItem() const { return root_; }
    LONG GetRowCache(DWORD k) const { return rowCache_[k]; }
    CTextField* GetField(DWORD k) { return &fields_[k]; }
    LONG GetHighlightSerial() const { return highlightSerial_; }
    LONG GetPendingVoice() const { return pendingVoice_; }
    LONG GetReplayedSerial() const { return replayedSerial_; }

private:
    HRESULT CreateItems();
    HRESULT RefreshRows();
    void ArrangeEntries();
    void UpdateScrollBar();
    DWORD VisibleEnd() const;
    DWORD MaxTop() const;
    DuVUR::CItem* FirstSelectableLine() const;
    DuVUR::CItem* LastSelectableLine() const;
    DWORD LineSerial(LONG index) const;
    HRESULT Recolour(LONG serial, DWORD colour);
    HRESULT Fade(DWORD ms, bool out, DWORD next);
    HRESULT MainStep(DWORD ms);
    void DrawPart(const SRcCell& cell, LONG x, LONG y, WORD alpha);
    void StopVoices();

    DWORD OnNotify(const DuVUR::SNotify* n, void* param);
    static DWORD ScreenProc(DuVUR::CItem* item, DWORD message, void* param, void* form);
    static DWORD LineProc(DuVUR::CItem* item, DWORD message, void* param, void* form);

    CTaskInfo* task_ = nullptr;
    CTextRecord* history_ = nullptr;
    DWORD top_ = 0;
    BYTE quality_ = 6;
    CTextFieldCharTextureBuffer pages_[BACK_LOG_ROWS];
    CTextField fields_[BACK_LOG_ROWS];
    bool fieldsCreated_ = false;
    SEntry entries_[BACK_LOG_ROWS];
    LONG rowCache_[BACK_LOG_ROWS] = {};
    DuVUR::CItem* close_ = nullptr;
    DWORD closeState_ = 0;
    DuVUR::CItem* scrollBar_ = nullptr;
    DuVUR::SScrollRange range_{0, 0, 1, BACK_LOG_ROWS};
    DWORD barState_ = 0;
    LONG focusedLine_ = -1;
    LONG highlightSerial_ = -1;
    LONG highlightVoice_ = 0;
    LONG replayedSerial_ = -1;
    LONG pendingVoice_ = 0;
    LONG textX_ = 0, textY_ = 0;
    DWORD openTop_ = 0;
    BYTE closing_ = 0;
    BYTE noAutoFocus_ = 0;
    DuVUR::CItem* root_ = nullptr;
    CPolyWindow inner_, outer_, thumb_;
    CVTexture* image_ = nullptr;  // paired with the program's back-log image
    struct SIconAnimation {
        DWORD frame = 0;
        DWORD elapsed = 0;
    } icons_[3];
    LONG hoveredPart_ = -1;
    DWORD fade_ = 0;
    DWORD step_ = 0;
    DWORD stepElapsed_ = 0;
};

class CTWork_RecordInter : public ITaskWork {
public:
    ~CTWork_RecordInter() override;
    const char* GetName() override { return "CTWork_RecordInter"; }

    CTaskInfo* screen = nullptr;
    CSTexture capture;                // the captured screen, kept for a device reset
    CVTexture* background = nullptr;  // paired with it; released through the graphics object
    CTaskInfo* backgroundTask = nullptr;
    BYTE noAutoFocus = 0;
};

// Creates the screen task in slot under parent over the program's history.
HRESULT CreateBackLogTask(CTaskInfo** slot, CTaskInfo* parent, BYTE noAutoFocus);
// Whether any voice is playing.
bool IsVoicePlaying();

// The configuration screen's pages and their control kit. A page creates its controls as UI
// items under the screen's root item, draws them with the screen's sprite batch from the layout
// texture, loads their values from the screen's edited settings and writes the player's changes
// back. Page 0 is the basic page (window mode, opacity, text speed, automatic advance, sound
// switches and volumes), page 1 the voice page (a voice switch and volume per character).
#pragma once

#include <memory>
#include <vector>

#include "core/debug_hierarchy.h"
#include "platform/kernel/win_types.h"
#include "save/config_layout.h"
#include "text/poly_window.h"
#include "ui/scroll_bar_form.h"
#include "ui/ui_item.h"

class CTWork_ConfigMode;
namespace DuVUR {
class CControl;
}

// Control kinds.
constexpr DWORD kConfigButton = 0;
constexpr DWORD kConfigCheckBox = 1;
constexpr DWORD kConfigSlider = 2;
constexpr DWORD kConfigRadio = 3;

// Visual states; sliders and radios keep a hot part or option beside them (-1 none).
constexpr DWORD kConfigStateNormal = 0;
constexpr DWORD kConfigStateHighlighted = 1;
constexpr DWORD kConfigStatePressed = 2;
constexpr DWORD kConfigStateDisabled = 3;

// Ids of the page controls: 10 and up, below the screen's buttons.
constexpr WORD kConfigFirstControlId = 10;
constexpr WORD kConfigFirstButtonId = 1010;

// One control of the screen or of a page; it is the user data of its item.
struct SConfigControlRecord {
    DuVUR::CItem* item = nullptr;
    DWORD kind = kConfigButton;
    DWORD state = kConfigStateNormal;
    const char* help = nullptr;
    const SRcCell* parts = nullptr;  // button: four, by state
    // Check box.
    const SRcCell* base = nullptr;  // four
    const SRcCell* mark = nullptr;  // four
    BYTE hasBase = 0;
    BYTE checked = 0;
    // Slider: hot part; radio: hot option.
    LONG hot = -1;
    DuVUR::SScrollRange range{0, 255, 1, 10};
    const SConfigSlider* slider = nullptr;
    const SConfigRadio* radio = nullptr;
};

// What a page control is made from: the rectangle and help text of the layout, the kind and the
// layout the program gives it (SConfigCheckBox, SConfigSlider or SConfigRadio).
struct SConfigControlDef {
    SConfigRect rect;
    DWORD kind;
    const void* layout;
    const char* help;
};

class CConfigModePgae : public virtual CDebugHierarchy {
public:
    CConfigModePgae() = default;
    ~CConfigModePgae() override = default;
    CConfigModePgae(const CConfigModePgae&) = delete;
    CConfigModePgae& operator=(const CConfigModePgae&) = delete;

    // Stores the control, the parent item and the screen, and builds the controls.
    virtual HRESULT Create(DuVUR::CControl* control, DuVUR::CItem* parent,
                           CTWork_ConfigMode* work) = 0;
    // Deletes the page's items and forgets the three pointers.
    virtual HRESULT Release() = 0;
    // Two reserved operations. Nothing in the programs calls them: ReservedA answers 0 on every
    // page; ReservedB answers 0 here and E_NOTIMPL on both pages.
    virtual HRESULT ReservedA(DWORD value) {
        (void)value;
        return S_OK;
    }
    virtual HRESULT ReservedB() { return S_OK; }
    virtual HRESULT Draw() { return S_OK; }
    virtual void SetAlpha(WORD a) { alpha_ = a < 256 ? a : 255; }
    virtual void SetPosition(LONG x, LONG y) { x_ = x, y_ = y; }
    virtual HRESULT LoadValues() { return S_OK; }
    // The id of the first / last control (0 for none) and its item through out (may be null).
    virtual WORD GetFirstItem(DuVUR::CItem** out) {
        (void)out;
        return 0;
    }
    virtual WORD GetLastItem(DuVUR::CItem** out) {
        (void)out;
        return 0;
    }
    virtual void FocusFirstItem() {}
    virtual void OnDecide(WORD id) { (void)id; }
    virtual void OnSliderChanged(WORD id, int value) { (void)id, (void)value; }
    virtual void OnRadioChanged(WORD id, int option) { (void)id, (void)option; }
    virtual HRESULT OnDeviceRestored() { return S_OK; }

    LONG GetX() const { return x_; }
    LONG GetY() const { return y_; }
    WORD GetAlpha() const { return alpha_; }

    // The control kit. CreateControl makes the item of def's kind under the page's parent item
    // with desc's id, flags, links and rectangle, and record as its user data.
    HRESULT CreateControl(SConfigControlRecord* record, const DuVUR::SItemDesc* desc,
                          const SConfigControlDef* def);
    // Queues the control's parts on the screen's sprite batch at the page offset.
    HRESULT DrawControl(const SConfigControlRecord* record);
    static HRESULT SetSliderRange(SConfigControlRecord* record, LONG min, LONG max, LONG step,
                                  LONG page);
    static HRESULT SetSliderValue(SConfigControlRecord* record, LONG value);
    static int GetSliderValue(const SConfigControlRecord* record);
    static void SetRadioSelection(SConfigControlRecord* record, DWORD option);

protected:
    // Deletes the items of the records from the control.
    void DeleteItems(SConfigControlRecord* records, DWORD count);

    LONG x_ = 0, y_ = 0;
    WORD alpha_ = 255;
    CTWork_ConfigMode* work_ = nullptr;
    DuVUR::CControl* control_ = nullptr;
    DuVUR::CItem* parent_ = nullptr;
};

class CConfigModePgae_Basic : public CConfigModePgae {
public:
    static constexpr DWORD kControls = SConfigLayout::kBasicControls;  // ids 10 .. 24

    HRESULT Create(DuVUR::CControl* control, DuVUR::CItem* parent,
                   CTWork_ConfigMode* work) override;
    HRESULT Release() override;
    HRESULT ReservedB() override { return E_NOTIMPL; }
    HRESULT Draw() override;
    HRESULT LoadValues() override;
    WORD GetFirstItem(DuVUR::CItem** out) override;
    WORD GetLastItem(DuVUR::CItem** out) override;
    void FocusFirstItem() override;
    void OnDecide(WORD id) override;
    void OnSliderChanged(WORD id, int value) override;
    void OnRadioChanged(WORD id, int option) override;
    HRESULT OnDeviceRestored() override;

    const SConfigControlRecord& GetRecord(DWORD i) const { return records_[i]; }
    const CPolyWindow& GetRadioFrame() const { return radioFrame_; }

private:
    void PlaceRadioFrame();
    SConfigControlRecord* FindRecord(WORD id);

    SConfigControlRecord records_[kControls];
    CPolyWindow radioFrame_;
};

class CConfigModePgae_Voice : public CConfigModePgae {
public:
    // Allocates the records and the character list and lists the characters of the voice page:
    // 3, 4, ... to the last, then 0, 1, 2; then shows the list from its first entry.
    HRESULT Prepare();
    // The first entry shown becomes start when it is inside the list (rows: the rest, at most a
    // page); otherwise nothing is shown.
    void SetListTop(DWORD start);

    HRESULT Create(DuVUR::CControl* control, DuVUR::CItem* parent,
                   CTWork_ConfigMode* work) override;
    HRESULT Release() override;
    HRESULT ReservedB() override { return E_NOTIMPL; }
    HRESULT Draw() override;
    HRESULT LoadValues() override;
    WORD GetFirstItem(DuVUR::CItem** out) override;
    WORD GetLastItem(DuVUR::CItem** out) override;
    void FocusFirstItem() override;
    void OnDecide(WORD id) override;
    void OnSliderChanged(WORD id, int value) override;

    DWORD GetTop() const { return top_; }
    DWORD GetRows() const { return rows_; }
    const std::vector<DWORD>& GetList() const { return list_; }
    const SConfigControlRecord& GetRecord(DWORD i) const { return records_[i]; }

private:
    // The character of a control id (-1, reported, for an id of the wrong column or range).
    LONG CharacterOf(WORD id, bool slider) const;

    DWORD top_ = 0;
    DWORD rows_ = 0;
    std::vector<SConfigControlRecord> records_;  // two per row: check box, slider
    std::vector<DWORD> list_;
};

// The page factories of the page table: E_INVALIDARG for a null out, E_OUTOFMEMORY.
HRESULT CreateBasicPage(CConfigModePgae** out);
HRESULT CreateVoicePage(CConfigModePgae** out);

// Whether the program may run in a window. The application frame installs its answer at start;
// until then windowed mode counts as available.
void SetWindowedModeQuery(bool (*query)());
bool IsWindowedModeAvailable();

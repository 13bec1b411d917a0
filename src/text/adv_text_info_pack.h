// The message text state of a window: the text records of the current page, its modes, the
// font and colour overrides, the skin name, the box position and size, how far the page has been
// put into the window, and the page's attribute buffers. Save slots carry it as the "ATxI" chunk.
#pragma once

#include <memory>

#include "data/sbts_stream.h"
#include "platform/kernel/win_types.h"
#include "text/text_info_buffers.h"

constexpr DWORD kAdvTextScriptSize = 129;
constexpr DWORD kAdvTextSkinNameSize = 65;
// Size of the chunk's fixed part: the tag and the eleven saved fields.
constexpr DWORD kAtxiFixedSize = 239;

class CAdvTextInfoPack {
public:
    CAdvTextInfoPack();
    virtual ~CAdvTextInfoPack();
    CAdvTextInfoPack(const CAdvTextInfoPack&) = delete;
    CAdvTextInfoPack& operator=(const CAdvTextInfoPack&) = delete;

    bool HasName() const { return (flags_ & 1) != 0; }
    void SetHasName(bool on) { flags_ = on ? (flags_ | 1) : (flags_ & ~1u); }
    void SetPageFlag(bool on) { pageFlags_ = on ? (pageFlags_ | 1) : (pageFlags_ & ~1u); }
    DWORD GetPageFlags() const { return pageFlags_; }
    BYTE GetDisplayMode() const { return displayMode_; }
    void SetDisplayMode(BYTE mode) { displayMode_ = mode; }
    DWORD GetTextMode() const { return textMode_; }
    void SetTextMode(DWORD mode) { textMode_ = mode; }
    bool IsClickWait() const;
    bool IsNameAllowed() const;
    HRESULT SetMessagePosition(DWORD position, const char* script);
    DWORD GetMessagePosition() const { return messagePosition_; }
    const char* GetMessageScript() const { return messageScript_; }
    HRESULT SetSkinName(const char* name);
    const char* GetSkinName() const { return skinName_; }
    void SetColourOverride(LONG colour) { colourOverride_ = colour; }
    LONG GetColourOverride() const { return colourOverride_; }
    void SetFontFace(LONG face) { fontFaceOverride_ = face; }
    LONG GetFontFace() const { return fontFaceOverride_; }
    void SetWindowPosition(LONG x, LONG y) { windowX_ = x, windowY_ = y; }
    void SetWindowSize(LONG w, LONG h) { windowW_ = w, windowH_ = h; }
    POINT GetWindowPosition() const { return POINT{windowX_, windowY_}; }
    SIZE GetWindowSize() const { return SIZE{windowW_, windowH_}; }
    DWORD GetReserved() const { return reserved_; }
    bool HasText() const { return text_->GetRecordCount() != 0; }
    void MarkShownEnd();
    WORD GetShownRecord() const { return shownRecord_; }
    WORD GetShownChars() const { return shownChars_; }
    DWORD GetShownBytes() const { return shownBytes_; }
    HRESULT CommitPage();
    void Clear();
    HRESULT Save(HANDLE file) const;
    // A damaged or short chunk leaves the pack as it was.
    HRESULT Load(HANDLE file);

    CSbtsStream& Text() { return *text_; }
    CTextRubyInfoBuffer& Ruby() { return ruby_; }
    CTextRubyInfoBuffer& Ruby2() { return ruby2_; }
    CTextHyperlinkInfoBuffer& Links() { return links_; }
    CTextHyperlinkInfoBuffer& Links2() { return links2_; }
    CTextFontInfoBuffer& Fonts() { return fonts_; }
    CTextFontInfoBuffer& Fonts2() { return fonts2_; }
    CTextIndentInfoBuffer& Indents() { return indents_; }
    CTextCharDefColorInfoBuffer& Colours() { return colours_; }

private:
    void Swap(CAdvTextInfoPack& other);

    DWORD pageFlags_ = 0;
    DWORD flags_ = 0;
    DWORD reserved_ = 0;
    DWORD messagePosition_ = 0;
    char messageScript_[kAdvTextScriptSize] = {};
    DWORD textMode_ = 0;
    BYTE displayMode_ = 0;
    LONG colourOverride_ = -1;
    LONG fontFaceOverride_ = -1;
    char skinName_[kAdvTextSkinNameSize] = {};
    LONG windowX_ = 67;
    LONG windowY_ = 50;
    LONG windowW_ = -1;
    LONG windowH_ = -1;
    WORD shownRecord_ = 0;
    WORD shownChars_ = 0;
    DWORD shownBytes_ = 0;
    std::unique_ptr<CSbtsStream> text_;
    CTextRubyInfoBuffer ruby_;
    CTextRubyInfoBuffer ruby2_;
    CTextHyperlinkInfoBuffer links_;
    CTextHyperlinkInfoBuffer links2_;
    CTextFontInfoBuffer fonts_;
    CTextFontInfoBuffer fonts2_;
    CTextIndentInfoBuffer indents_;
    CTextCharDefColorInfoBuffer colours_;
};

// The packs of the program: the message window's (window 0, the only one) and a second one.
extern CAdvTextInfoPack g_AdvTextInfoPack[1];
extern CAdvTextInfoPack g_AdvTextInfoPack2;

// The pack of the current window; null ("error") when there is no window 0 current.
CAdvTextInfoPack* GetAdvTextInfoPack();
// The pack of a window index (0xFFFFFFFF: no window).
CAdvTextInfoPack* GetAdvTextInfoPackOfWindow(DWORD window);
// 0 clears the pack of window 0; 0xFFFFFFFF every pack; anything else is an error.
void ClearAdvTextInfoPack(DWORD index);

// The font table: text names a face id, and the one global table turns it into a GDI font. At
// start-up it takes four system Japanese faces and the two private font files of the external
// characters; private files are checked against the digests of the external-character database
// before they are added for this process only, and every font is checked by asking GDI which face
// it really selected.
//
// A face id's bits 24-31 are its kind (0 system font; 1 and 2 private font files whose digests the
// database keeps under font kind 0 and 1), bits 0-23 its index.
#pragma once

#include <map>

#include "core/result_codes.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/win_types.h"

struct SFontEntry {
    DWORD id;
    char face[32];   // code page 932, terminated
    char file[260];  // empty for system fonts
    DWORD charset;
    DWORD pitchAndFamily;
};

class CFontTable {
public:
    CFontTable() = default;
    virtual ~CFontTable() { Clear(); }
    CFontTable(const CFontTable&) = delete;
    CFontTable& operator=(const CFontTable&) = delete;

    // Checks (digest, then the face GDI selects) and keeps a copy of the entry; a private file
    // that fails a check is taken out of GDI again.
    HRESULT Register(const SFontEntry* entry, const BYTE* md5);
    const SFontEntry* Find(DWORD id) const;
    // Takes the private files out of GDI and empties the table.
    void Clear();

private:
    std::map<DWORD, SFontEntry> entries_;
};

// Owns one font handle: the destructor deletes it; Set stores without deleting the one held and
// Delete deletes it and forgets it.
class CPrivateFont {
public:
    CPrivateFont() = default;
    virtual ~CPrivateFont();
    CPrivateFont(const CPrivateFont&) = delete;
    CPrivateFont& operator=(const CPrivateFont&) = delete;

    void Set(HFONT font) { font_ = font; }
    void Delete();
    bool IsEqual(HFONT font) const { return font_ == font; }
    bool IsNotEqual(HFONT font) const { return font_ != font; }
    HFONT Get() const { return font_; }

private:
    HFONT font_ = nullptr;
};

extern CFontTable g_FontTable;

// The GDI font of a face id ("@" before the face when vertical); null, reported, for an unknown
// id or a font GDI cannot make.
HFONT CreateFont(DWORD faceId, INT height, bool vertical, INT weight);
const SFontEntry* FindFont(DWORD id);
// Fills the global table with the built-in fonts, private files taken from the data folder.
// E_WRONG_STATE when GDI did not take some font as asked (the others are registered); any
// other failure, a private file whose digest differs (E_BAD_RECORD) among them, ends the
// registration with its code.
HRESULT RegisterBuiltInFonts(const char* folder);
void ClearFonts();
// 0 when the MD5 of the whole file is md5, E_BAD_RECORD when not.
HRESULT VerifyFontFile(const char* path, const BYTE md5[16]);

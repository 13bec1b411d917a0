// The external-character database: which external fonts exist (kind, number, MD5 of the font
// file) and which placeholder of the text stands for which character of which font. Filled from
// the definition file "eudd" (".def" text form, or ".bin" binary form):
//
//   ExternalSingleByteFont <number> "<32 hex digits>" { char "<placeholder>" <text code> <code>; }
//   ExternalDoubleByteFont <number> "<32 hex digits>" { char "<placeholder>" <code> <unused>; }
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

struct EudcFontRecord {
    BYTE kind;  // 0 single-byte font, 1 double-byte font
    BYTE fontId;
    BYTE md5[16];
};

struct EudcCharRecord {
    char placeholder[65];
    char textCode[3];
    DWORD textPlaceholder;
    BYTE kind;
    BYTE fontId;
    DWORD charCode;
};

class CEudcDatabase {
public:
    CEudcDatabase() = default;
    virtual ~CEudcDatabase() { Clear(); }

    HRESULT Load(const char* path, bool binaryForm);
    void Clear();
    const EudcFontRecord* FindFont(BYTE kind, BYTE fontId) const;
    bool AddFont(const EudcFontRecord* font);
    const EudcCharRecord* FindChar(const char* placeholder) const;
    bool AddChar(const EudcCharRecord* record);

    DWORD GetFontCount() const { return static_cast<DWORD>(fonts_.size()); }
    DWORD GetCharCount() const { return static_cast<DWORD>(chars_.size()); }
    // The statement handlers' working record.
    EudcCharRecord& Current() { return current_; }

private:
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, EudcCharRecord, NoCaseLess> chars_;
    std::vector<EudcFontRecord> fonts_;
    EudcCharRecord current_ = {};
};

// The statement table of the file (set up on first use).
const struct DefStatementEntry* GetEudcStatementTable();
// The program's one database.
CEudcDatabase* GetEudcDatabase();

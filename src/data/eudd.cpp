/*
 * Turns the statements of a definition file into two in-memory tables, fonts and placeholder
 * characters, and answers lookups in them. Load opens the file and hands ParseDefFile the
 * statement table with the database as context; the handlers cast that context back and store what
 * they read. A font statement starts the working record Current() with its kind and number, the
 * char statements of its block fill in the rest of the same record, and AddChar stores a copy. A
 * char statement therefore relies on the font statement before it having run.
 */
#include "data/eudd.h"

#include <cstring>
#include <new>

#include "core/report.h"
#include "data/def_file.h"
#include "data/md5.h"
#include "data/scenario_texts.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/win_error.h"

namespace {

// Shared body of both font statements; kind also selects the error texts. The font is stored at
// once, before the char statements of its block are handled.
HRESULT FontStatement(const DefTokenArray& tokens, CEudcDatabase* db, BYTE kind) {
    const bool single = kind == 0;
    const DWORD number = ParseDefNumber(tokens[1].text);
    // Tested before the cast to BYTE, which would turn 256 into 0 and name another font.
    if (number >= 256)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR,
                             single ? kTextEudSingleId : kTextEudDoubleId);
    BYTE digest[16];
    // 32 hex digits make the 16 digest bytes, so the length is checked before the text is
    // converted.
    if (std::strlen(tokens[2].text) != 32 || FAILED(MD5FromHex(digest, tokens[2].text)))
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR,
                             single ? kTextEudSingleMd5 : kTextEudDoubleMd5);
    EudcCharRecord& cur = db->Current();
    // Wipes what the previous block left in the working record; kind and fontId set here then hold
    // for every char statement of this block.
    std::memset(&cur, 0, sizeof(cur));
    cur.kind = kind;
    cur.fontId = static_cast<BYTE>(number);
    if (db->FindFont(kind, cur.fontId) != nullptr)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR,
                             single ? kTextEudSingleDup : kTextEudDoubleDup);
    EudcFontRecord font = {};
    font.kind = kind;
    font.fontId = cur.fontId;
    std::memcpy(font.md5, digest, 16);
    if (!db->AddFont(&font)) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT SingleFont(const DefTokenArray& tokens, DWORD, void* context) {
    return FontStatement(tokens, static_cast<CEudcDatabase*>(context), 0);
}
HRESULT DoubleFont(const DefTokenArray& tokens, DWORD, void* context) {
    return FontStatement(tokens, static_cast<CEudcDatabase*>(context), 1);
}

// Fills the character part of the working record and leaves kind and fontId as the font statement
// set them. The fields are written first and checked afterwards, so a rejected statement still
// changes the working record, but not the tables.
HRESULT CharStatement(const DefTokenArray& tokens, CEudcDatabase* db, bool single) {
    EudcCharRecord& cur = db->Current();
    const char* placeholder = tokens[1].text;
    const std::size_t length = std::strlen(placeholder);
    // The field has 65 bytes and at most 64 are copied, so the last byte stays 0 and the text is
    // terminated even when it is too long and about to be rejected.
    std::memset(cur.placeholder, 0, sizeof(cur.placeholder));
    std::memcpy(cur.placeholder, placeholder, length < 64 ? length : 64);
    if (single) {
        cur.textPlaceholder = ParseDefNumber(tokens[2].text);
        cur.charCode = ParseDefNumber(tokens[3].text);
    } else {
        cur.textPlaceholder = 0;
        cur.charCode = ParseDefNumber(tokens[2].text);
    }
    if (length == 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR,
                             single ? kTextEudSingleEmpty : kTextEudDoubleEmpty);
    if (length > 64) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    // The text code is later split into two bytes, so 0xFFFF is the largest that fits.
    if (single && cur.textPlaceholder >= 0x10000)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextEudTextRange);
    // A single-byte font takes codes up to 0xFF, a double-byte font up to 0xFFFF.
    if (cur.charCode >= (single ? 0x100u : 0x10000u))
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR,
                             single ? kTextEudCode1 : kTextEudCode2);
    if (db->FindChar(cur.placeholder) != nullptr)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR,
                             single ? kTextEudSingleCharDup : kTextEudDoubleCharDup);
    if (!db->AddChar(&cur)) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT SingleChar(const DefTokenArray& tokens, DWORD, void* context) {
    return CharStatement(tokens, static_cast<CEudcDatabase*>(context), true);
}
HRESULT DoubleChar(const DefTokenArray& tokens, DWORD, void* context) {
    return CharStatement(tokens, static_cast<CEudcDatabase*>(context), false);
}
// Nothing is left to do at the end of a block: each char statement has already stored its own
// record.
HRESULT EndBlock(const DefTokenArray&, DWORD, void*) {
    return S_OK;
}

void DebugMessage(const SourcePos*, const char* text, void*) {
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

}  // namespace

// Orders the map keys without regard to case, so "Abc" and "ABC" count as the same placeholder,
// both in lookups and as duplicates.
bool CEudcDatabase::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return CompareStringA(0x400, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
}

// The block tables are defined before the top table because its entries point to them. The
// handlers depend on the argument patterns: with "snn", tokens[1] is the placeholder and tokens[2]
// and tokens[3] are the numbers.
const DefStatementEntry* GetEudcStatementTable() {
    static const DefStatementEntry singleBlock[] = {
        {"char", "snn", SingleChar, nullptr}, {g_defEndBlockKeyword, "", EndBlock, nullptr}, {}};
    static const DefStatementEntry doubleBlock[] = {
        {"char", "snn", DoubleChar, nullptr}, {g_defEndBlockKeyword, "", EndBlock, nullptr}, {}};
    static const DefStatementEntry top[] = {
        {"ExternalSingleByteFont", "ns", SingleFont, singleBlock},
        {"ExternalDoubleByteFont", "ns", DoubleFont, doubleBlock},
        {}};
    return top;
}

CEudcDatabase* GetEudcDatabase() {
    static CEudcDatabase db;
    return &db;
}

// Adds to what the database already holds; Clear is a separate call. Records stored before a
// failing statement are not taken back here.
HRESULT CEudcDatabase::Load(const char* path, bool binaryForm) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    HRESULT hr = S_OK;
    // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides whether
    // the call failed.
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        hr = ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    } else {
        hr = ParseDefFile(file, size, binaryForm, GetEudcStatementTable(), DebugMessage, this);
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CloseHandle(file);
    return hr;
}

void CEudcDatabase::Clear() {
    chars_.clear();
    fonts_.clear();
}

// The result points into the vector: a later AddFont may move the records, and Clear removes them.
const EudcFontRecord* CEudcDatabase::FindFont(BYTE kind, BYTE fontId) const {
    for (const EudcFontRecord& f : fonts_)
        if (f.kind == kind && f.fontId == fontId) return &f;
    return nullptr;
}

bool CEudcDatabase::AddFont(const EudcFontRecord* font) {
    if (font == nullptr || FindFont(font->kind, font->fontId) != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    fonts_.push_back(*font);
    return true;
}

// Null is reported as an error, while a placeholder that is too long or unknown quietly gives
// null. A found record stays at its address until Clear, since adding to a map does not move its
// other entries.
const EudcCharRecord* CEudcDatabase::FindChar(const char* placeholder) const {
    if (placeholder == nullptr) return Report(SOURCE_POS, REPORT_ERROR, kTextError), nullptr;
    if (std::strlen(placeholder) > 64) return nullptr;
    auto it = chars_.find(placeholder);
    return it != chars_.end() ? &it->second : nullptr;
}

// Stores a copy under its placeholder, so the caller can go on reusing its record. An empty or
// already known placeholder is refused.
bool CEudcDatabase::AddChar(const EudcCharRecord* record) {
    if (record == nullptr || record->placeholder[0] == '\0') {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Cuts the key at 64 bytes and terminates it, so the lookup does not depend on the record's
    // own last byte.
    char key[65];
    std::memcpy(key, record->placeholder, 64);
    key[64] = '\0';
    if (chars_.find(key) != chars_.end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    EudcCharRecord copy = *record;
    std::memcpy(copy.placeholder, key, sizeof(key));
    // Stores the text code as a two-byte string, high byte first: 0x8140 becomes the bytes 0x81,
    // 0x40, 0. Records of double-byte fonts come from CharStatement with text code 0 and get an
    // empty string.
    copy.textCode[0] = static_cast<char>((record->textPlaceholder >> 8) & 0xFF);
    copy.textCode[1] = static_cast<char>(record->textPlaceholder & 0xFF);
    copy.textCode[2] = '\0';
    // Running out of memory becomes false, which CharStatement turns into a reported E_FAIL,
    // instead of an exception passing through the parser.
    try {
        chars_.emplace(key, copy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

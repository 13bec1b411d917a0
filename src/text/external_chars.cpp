/*
 * Tells codes of the external area apart by their two bytes, and swaps such a code for a glyph
 * code and a face id found in the external-character database. LoadExternalChars fills that
 * database from a folder and ReleaseExternalChars empties it, so loading has to come before a
 * lookup can succeed.
 */
#include "text/external_chars.h"

#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "data/eudd.h"
#include "data/file_utils.h"

namespace {
// The path buffers of the loader.
constexpr std::size_t kPathSize = 260;
}  // namespace

bool IsExternalCharCode(DWORD code) {
    if (code < 0xF000 || code > 0xFA00) return false;
    const DWORD lead = code >> 8, trail = code & 0xFF;
    // 0xF040 passes; 0xF07F falls in the gap between the trail ranges, and 0xF940 passes the
    // coarse test above but fails on its lead byte.
    return lead >= 0xF0 && lead <= 0xF8 &&
           ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC));
}

bool LookupExternalChar(DWORD* code, DWORD* face, DWORD) {
    if (code == nullptr || face == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const char key[3] = {static_cast<char>((*code >> 8) & 0xFF), static_cast<char>(*code & 0xFF),
                         '\0'};
    const EudcCharRecord* entry = GetEudcDatabase()->FindChar(key);
    if (entry == nullptr) return false;
    DWORD kind;
    // The face id's top byte is the entry's kind plus one: kind 1 with font id 0 gives 0x02000000.
    switch (entry->kind) {
        case 0:
            kind = 0x01000000;
            break;
        case 1:
            kind = 0x02000000;
            break;
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
    }
    *face = kind | entry->fontId;
    *code = entry->charCode;
    return true;
}

HRESULT LoadExternalChars(const char* folder) {
    if (folder == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char base[kPathSize];
    // "eudd" and the longer of the two endings must fit behind the folder.
    if (std::strlen(folder) + std::strlen("eudd.def") >= kPathSize)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The folder is joined as it stands, so it must bring its own trailing separator.
    std::snprintf(base, sizeof base, "%seudd", folder);
    char path[kPathSize];
    bool binary = false;
    HRESULT hr = FindDefOrBin(path, sizeof path, base, &binary);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = GetEudcDatabase()->Load(path, binary);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

void ReleaseExternalChars() {
    GetEudcDatabase()->Clear();
}

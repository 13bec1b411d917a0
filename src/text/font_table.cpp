#include "text/font_table.h"

#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "data/eudd.h"
#include "data/file.h"
#include "data/md5.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/module.h"

CFontTable g_FontTable;

namespace {

constexpr DWORD kEndOfList = 0xFFFFFFFF;

// "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝", "ばんてろ文字" in code page 932.
const SFontEntry kBuiltInFonts[] = {
    {0x00000000, "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", "", 128, 1},
    {0x00000001, "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", "", 128, 2},
    {0x00000002, "\x82\x6c\x82\x72 \x96\xbe\x92\xa9", "", 128, 1},
    {0x00000003, "\x82\x6c\x82\x72 \x82\x6f\x96\xbe\x92\xa9", "", 128, 2},
    {0x01000000, "x-glyph [velk-a68s]", "eudc1.bin", 1, 2},
    {0x02000000, "\x82\xce\x82\xf1\x82\xc4\x82\xeb\x95\xb6\x8e\x9a", "eudc2.bin", 1, 0},
    {kEndOfList, "", "", 0, 0},
};

// "異なるフォントが選択されました", "標準フォントは代替フォントを使用します。",
// "フォントの登録に失敗".
const char kTextOtherFace[] =
    "\x88\xd9\x82\xc8\x82\xe9\x83\x74\x83\x48\x83\x93\x83\x67\x82\xaa\x91\x49\x91\xf0\x82\xb3\x82"
    "\xea\x82\xdc\x82\xb5\x82\xbd";
const char kTextSubstitute[] =
    "\x95\x57\x8f\x80\x83\x74\x83\x48\x83\x93\x83\x67\x82\xcd\x91\xe3\x91\xd6\x83\x74\x83\x48\x83"
    "\x93\x83\x67\x82\xf0\x8e\x67\x97\x70\x82\xb5\x82\xdc\x82\xb7\x81\x42";
const char kTextRegisterFailed[] =
    "\x83\x74\x83\x48\x83\x93\x83\x67\x82\xcc\x93\x6f\x98\x5e\x82\xc9\x8e\xb8\x94\x73";

using AddFontResourceExFn = int (*)(LPCSTR, DWORD, PVOID);

DWORD KindOf(DWORD id) {
    return id >> 24;
}

// Adds the file for this process: the extended call when gdi32 exports it, else the plain one.
HRESULT AddPrivateFile(const char* file) {
    SetLastError(0);
    auto addEx = reinterpret_cast<AddFontResourceExFn>(
        GetProcAddress(GetModuleHandleA("gdi32"), "AddFontResourceExA"));
    if (addEx != nullptr) {
        if (addEx(file, FR_PRIVATE, nullptr) < 1) {
            Report(SOURCE_POS, REPORT_ERROR, "error : code=%u", GetLastError());
            return kFontFaceMismatch;
        }
        return S_OK;
    }
    if (AddFontResourceA(file) < 1) {
        Report(SOURCE_POS, REPORT_ERROR, "error : code=%u", GetLastError());
        return kFontFaceMismatch;
    }
    return S_OK;
}

// The face GDI selects for the entry, into face (32 bytes).
HRESULT SelectedFace(const SFontEntry& e, char face[32]) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) {
        ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
        return kFontFaceMismatch;
    }
    HFONT font = CreateFontA(10, 0, 0, 0, 0, FALSE, FALSE, FALSE, e.charset, 0, 0, 0,
                             e.pitchAndFamily, e.face);
    if (font == nullptr) {
        ReleaseDC(nullptr, dc);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return kFontFaceMismatch;
    }
    HGDIOBJ old = SelectObject(dc, font);
    face[0] = '\0';
    GetTextFaceA(dc, 32, face);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    if (face[0] == '\0') {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return kFontFaceMismatch;
    }
    return S_OK;
}

}  // namespace

HRESULT CFontTable::Register(const SFontEntry* e, const BYTE* md5) {
    if (e == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD kind = KindOf(e->id);
    if (kind >= 3) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (entries_.count(e->id) != 0)
        return ReportHResult(kFontIdTaken, SOURCE_POS, REPORT_ERROR, kTextError);
    const bool privateFile = kind == 1 || kind == 2;
    if (privateFile) {
        HRESULT hr = VerifyFontFile(e->file, md5);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        hr = AddPrivateFile(e->file);
        if (FAILED(hr)) return hr;
    }
    char face[32];
    HRESULT hr = SelectedFace(*e, face);
    if (SUCCEEDED(hr) && _mbscmp(face, e->face) != 0) {
        Report(SOURCE_POS, REPORT_INFO, "%s\nid=0x%08x\nrequest=\"%s\"\nresult =\"%s\"",
               kTextOtherFace, e->id, e->face, face);
        if (privateFile) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            hr = kFontFaceMismatch;
        } else {
            Report(SOURCE_POS, REPORT_WARNING, kTextSubstitute);
        }
    }
    if (SUCCEEDED(hr) && !entries_.emplace(e->id, *e).second) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        hr = E_FAIL;
    }
    if (FAILED(hr) && e->file[0] != '\0') RemoveFontResourceA(e->file);
    return hr;
}

const SFontEntry* CFontTable::Find(DWORD id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

void CFontTable::Clear() {
    for (const auto& [id, entry] : entries_) {
        const DWORD kind = KindOf(id);
        if (kind == 1 || kind == 2) RemoveFontResourceA(entry.file);
    }
    entries_.clear();
}

CPrivateFont::~CPrivateFont() {
    if (font_ != nullptr) DeleteObject(font_);
}

void CPrivateFont::Delete() {
    if (font_ != nullptr) DeleteObject(font_);
}

HFONT CreateFont(DWORD faceId, INT height, bool vertical, INT weight) {
    const SFontEntry* e = FindFont(faceId);
    if (e == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, "not found : face=0x%08x", faceId);
        return nullptr;
    }
    char name[40];
    std::snprintf(name, sizeof name, vertical ? "@%s" : "%s", e->face);
    HFONT font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, e->charset, 0, 0, 0,
                             e->pitchAndFamily, name);
    if (font == nullptr)
        Report(SOURCE_POS, REPORT_ERROR, "font create failed : face=0x%08x, v=%s", faceId,
               vertical ? "yes" : "no");
    return font;
}

const SFontEntry* FindFont(DWORD id) {
    return g_FontTable.Find(id);
}

HRESULT RegisterBuiltInFonts(const char* folder) {
    if (folder == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    g_FontTable.Clear();
    HRESULT result = S_OK;
    for (const SFontEntry* builtIn = kBuiltInFonts; builtIn->id != kEndOfList; ++builtIn) {
        SFontEntry e = *builtIn;
        const DWORD kind = KindOf(e.id);
        const BYTE* md5 = nullptr;
        if (kind == 1 || kind == 2) {
            const EudcFontRecord* record = GetEudcDatabase()->FindFont(
                static_cast<BYTE>(kind - 1), static_cast<BYTE>(e.id & 0xFFFFFF));
            if (record == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return result;
            }
            md5 = record->md5;
        } else if (kind != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return result;
        }
        if (e.file[0] != '\0') {
            // The folder and the file name must fit the entry's field.
            const std::size_t folderLength = std::strlen(folder);
            const std::size_t fileLength = std::strlen(builtIn->file);
            if (folderLength + fileLength >= sizeof e.file)
                return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
            std::memcpy(e.file, folder, folderLength);
            std::memcpy(e.file + folderLength, builtIn->file, fileLength + 1);
        }
        HRESULT hr = g_FontTable.Register(&e, md5);
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, "%s : id=0x%08x, face=\"%s\", code=0x%08x",
                   kTextRegisterFailed, e.id, e.face, static_cast<DWORD>(hr));
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            // A font file that is not the one the database describes costs its characters, not
            // the start: it counts as a font that failed its checks.
            if (hr != kFontFaceMismatch && hr != kFontDigestMismatch) return hr;
            result = kFontFaceMismatch;
        }
    }
    return result;
}

void ClearFonts() {
    g_FontTable.Clear();
}

HRESULT VerifyFontFile(const char* path, const BYTE md5[16]) {
    if (path == nullptr || md5 == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ULONGLONG size = 0;
    hr = file.GetSize(&size);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CMD5 digest;
    digest.Init();
    BYTE chunk[1024];
    while (size > 0) {
        const DWORD n =
            size < sizeof chunk ? static_cast<DWORD>(size) : static_cast<DWORD>(sizeof chunk);
        hr = file.ReadMD5(chunk, n, &digest);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        size -= n;
    }
    BYTE actual[16];
    if (!digest.Final(actual)) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return std::memcmp(actual, md5, 16) == 0 ? S_OK : kFontDigestMismatch;
}

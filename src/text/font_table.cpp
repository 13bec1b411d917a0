/*
 * Keeps a table from face ids to font descriptions and makes GDI fonts from it.
 * RegisterBuiltInFonts empties the global table, completes the built-in entries with a folder and
 * a digest, and passes them to Register, which puts them through the file check and the face check
 * before storing a copy. CreateFont and FindFont then read that table. The digests come from the
 * external-character database, so it has to be loaded before the built-in fonts are registered.
 */
#include "text/font_table.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/eudd.h"
#include "data/file.h"
#include "data/md5.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/module.h"

CFontTable g_FontTable;

namespace {

constexpr DWORD kEndOfList = 0xFFFFFFFF;

// A built-in entry; the face is a code page 932 text (KQ_CP932) that fits the entry.
template <std::size_t N>
constexpr SFontEntry BuiltInFont(DWORD id, const char (&face)[N], const char* file, DWORD charset,
                                 DWORD pitchAndFamily) {
    // N counts the terminator, so a face may have at most 31 bytes of text.
    static_assert(N <= sizeof(SFontEntry::face), "the face does not fit the entry");
    // Value-initialising fills both texts with zeros, which is what terminates the file name, as
    // the loop below copies no terminator. A file name too long for its field would write outside
    // the array and so fail to compile in the constexpr table.
    SFontEntry e{};
    e.id = id;
    for (std::size_t i = 0; i < N; ++i) e.face[i] = face[i];
    for (std::size_t i = 0; file[i] != '\0'; ++i) e.file[i] = file[i];
    e.charset = charset;
    e.pitchAndFamily = pitchAndFamily;
    return e;
}

constexpr SFontEntry kBuiltInFonts[] = {
    BuiltInFont(0x00000000, KQ_CP932("ＭＳ ゴシック"), "", 128, 1),
    BuiltInFont(0x00000001, KQ_CP932("ＭＳ Ｐゴシック"), "", 128, 2),
    BuiltInFont(0x00000002, KQ_CP932("ＭＳ 明朝"), "", 128, 1),
    BuiltInFont(0x00000003, KQ_CP932("ＭＳ Ｐ明朝"), "", 128, 2),
    BuiltInFont(0x01000000, "x-glyph [velk-a68s]", "eudc1.bin", 1, 2),
    BuiltInFont(0x02000000, KQ_CP932("ばんてろ文字"), "eudc2.bin", 1, 0),
    BuiltInFont(kEndOfList, "", "", 0, 0),
};

const char* const kTextOtherFace = KQ_CP932("異なるフォントが選択されました");
const char* const kTextSubstitute = KQ_CP932("標準フォントは代替フォントを使用します。");
const char* const kTextRegisterFailed = KQ_CP932("フォントの登録に失敗");

using AddFontResourceExFn = int (*)(LPCSTR, DWORD, PVOID);

DWORD KindOf(DWORD id) {
    return id >> 24;
}

// Adds the file for this process: the extended call when gdi32 exports it, else the plain one.
HRESULT AddPrivateFile(const char* file) {
    // Clears a code left by earlier calls, so that a failure report does not show a stale one.
    SetLastError(0);
    auto addEx = reinterpret_cast<AddFontResourceExFn>(
        GetProcAddress(GetModuleHandleA("gdi32"), "AddFontResourceExA"));
    if (addEx != nullptr) {
        // The result is the number of fonts added, so 0 means failure.
        if (addEx(file, FR_PRIVATE, nullptr) < 1) {
            Report(SOURCE_POS, REPORT_ERROR, "error : code=%u", GetLastError());
            return E_WRONG_STATE;
        }
        return S_OK;
    }
    if (AddFontResourceA(file) < 1) {
        Report(SOURCE_POS, REPORT_ERROR, "error : code=%u", GetLastError());
        return E_WRONG_STATE;
    }
    return S_OK;
}

// The face GDI selects for the entry, into face (32 bytes).
HRESULT SelectedFace(const SFontEntry& e, char face[32]) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) {
        ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
        return E_WRONG_STATE;
    }
    // GDI maps a face it does not have to the nearest one it has and still returns a font, so a
    // valid handle proves nothing about the face. That is why the font is selected and its real
    // name read back.
    HFONT font = CreateFontA(10, 0, 0, 0, 0, FALSE, FALSE, FALSE, e.charset, 0, 0, 0,
                             e.pitchAndFamily, e.face);
    if (font == nullptr) {
        ReleaseDC(nullptr, dc);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_WRONG_STATE;
    }
    HGDIOBJ old = SelectObject(dc, font);
    // An empty name marks the failure of GetTextFaceA, whose result is not looked at; the test
    // further down relies on it.
    face[0] = '\0';
    GetTextFaceA(dc, 32, face);
    // A font cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    if (face[0] == '\0') {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_WRONG_STATE;
    }
    return S_OK;
}

}  // namespace

// The order matters: the digest is checked before GDI is given the file, and the file is added
// before the face is asked for, since GDI could otherwise answer with a substitute. The md5 is
// used for kinds 1 and 2 and may be null for kind 0.
HRESULT CFontTable::Register(const SFontEntry* e, const BYTE* md5) {
    if (e == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD kind = KindOf(e->id);
    if (kind >= 3) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // A duplicate id is refused before GDI is touched, so the entry already held keeps its font.
    if (entries_.count(e->id) != 0)
        return ReportHResult(E_OBJECT_ALREADY_EXISTS, SOURCE_POS, REPORT_ERROR, kTextError);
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
        // A substitute is an error for a private file, whose glyphs no other font can stand in
        // for, but just a warning for a system face. That entry is stored with the requested name,
        // and fonts made from it show GDI's substitute.
        if (privateFile) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            hr = E_WRONG_STATE;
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

// The pointer leads into the map itself. Later registrations do not move it, but Clear makes it
// dangle.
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
    // The handle is forgotten with the font, so that the destructor does not delete it again.
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
}

HFONT CreateFont(DWORD faceId, INT height, bool vertical, INT weight) {
    const SFontEntry* e = FindFont(faceId);
    if (e == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, "not found : face=0x%08x", faceId);
        return nullptr;
    }
    // The longest name is "@", 31 bytes of face and the terminator, 33 bytes in all, so it is not
    // cut.
    char name[40];
    std::snprintf(name, sizeof name, vertical ? "@%s" : "%s", e->face);
    HFONT font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, e->charset, 0, 0, 0,
                             e->pitchAndFamily, name);
    if (font == nullptr)
        Report(SOURCE_POS, REPORT_ERROR, "font create failed : face=0x%08x, v=%s", faceId,
               vertical ? "yes" : "no");
    // The caller owns the font and has to delete it, for instance through a CPrivateFont.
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
        // Works on a copy, because the built-in table is constant and the copy's file field is
        // about to receive the folder.
        SFontEntry e = *builtIn;
        const DWORD kind = KindOf(e.id);
        const BYTE* md5 = nullptr;
        if (kind == 1 || kind == 2) {
            // The database counts font kinds from 0, one below the id's kind: 0x02000000 asks for
            // kind 1, index 0.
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
            // Equality is refused too, as the terminator needs a byte: with the 9 characters of
            // "eudc1.bin" a folder of 250 fits and one of 251 does not.
            if (folderLength + fileLength >= sizeof e.file)
                return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
            std::memcpy(e.file, folder, folderLength);
            // The name is read from the built-in entry because the copy's was just overwritten by
            // the folder; the extra byte is the terminator.
            std::memcpy(e.file + folderLength, builtIn->file, fileLength + 1);
        }
        HRESULT hr = g_FontTable.Register(&e, md5);
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, "%s : id=0x%08x, face=\"%s\", code=0x%08x",
                   kTextRegisterFailed, e.id, e.face, static_cast<DWORD>(hr));
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            // A font GDI does not take as asked costs its characters, and the others follow; a
            // font file that is not the one the database describes ends the registration.
            if (hr != E_WRONG_STATE) return hr;
            result = E_WRONG_STATE;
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
    // The file passes through in pieces, so its size does not matter: 2500 bytes are read as 1024,
    // 1024 and 452. An empty file skips the loop and is compared by the digest of no data.
    while (size > 0) {
        const DWORD n =
            size < sizeof chunk ? static_cast<DWORD>(size) : static_cast<DWORD>(sizeof chunk);
        hr = file.ReadMD5(chunk, n, &digest);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        size -= n;
    }
    BYTE actual[16];
    if (!digest.Final(actual)) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return std::memcmp(actual, md5, 16) == 0 ? S_OK : E_BAD_RECORD;
}

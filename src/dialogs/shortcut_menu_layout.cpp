/*
 * Loads what the pop-up menus are drawn with: a layout made of 32-bit words read strictly in file
 * order, and a skin held as a system-memory image plus a video texture. The layout is parsed into
 * local variables and copied to the globals only after the checks pass, while the adventure part's
 * menu tables are filled from the same cursor on the way. The getters hand out the globals, which
 * stay zero, empty or null until a load succeeds.
 */
#include "dialogs/shortcut_menu_layout.h"

#include <new>

#include "core/report.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "dialogs/part_menu_tables.h"
#include "graphics/graphics.h"
#include "graphics/png_texture.h"
#include "graphics/texture.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt.h"
#include "platform/user/msgbox.h"

namespace GsMenu {

namespace {

const char* const kTextMenuLayoutBad =
    KQ_CP932("「ShortcutMenu.rcinfo」ファイルの書式が不正です。%s");
const char* const kTextMenuLayoutPlaceholder = KQ_CP932("Ａ");

SShortcutMenuLayout g_menuLayout{};
SMenuDecoration g_menuTop{};
SMenuDecoration g_menuBottom{};
std::vector<SMenuCell> g_menuCells;

// The image is owned here through new and delete, the video texture through g_Graphics. After
// LoadShortcutMenuSkin they are either both set or both null.
CSTexture* g_menuSkinImage = nullptr;
CVTexture* g_menuSkin = nullptr;

// Each read moves the cursor, so x must be read before y.
POINT ReadMenuPoint(CCdReader31* c) {
    POINT p;
    p.x = static_cast<LONG>(c->ReadU32());
    p.y = static_cast<LONG>(c->ReadU32());
    return p;
}

SIZE ReadMenuSize(CCdReader31* c) {
    SIZE s;
    s.cx = static_cast<LONG>(c->ReadU32());
    s.cy = static_cast<LONG>(c->ReadU32());
    return s;
}

// Size, offset, then the four sources; the further pairs and the blend index stay 0.
void ReadMenuImageGroup(CCdReader31* c, SMenuImageGroup* g) {
    *g = {};
    // The file order differs from the struct's, where the offset comes after the sources. One
    // group takes 2 + 2 + 8 = 12 words.
    g->size = ReadMenuSize(c);
    g->offset = ReadMenuPoint(c);
    for (POINT& p : g->source) p = ReadMenuPoint(c);
}

// The file stores the size before the place, the reverse of the struct's order.
void ReadMenuDecoration(CCdReader31* c, SMenuDecoration* d) {
    d->w = static_cast<LONG>(c->ReadU32());
    d->h = static_cast<LONG>(c->ReadU32());
    d->x = static_cast<LONG>(c->ReadU32());
    d->y = static_cast<LONG>(c->ReadU32());
}

// Formats once into a fixed buffer, cutting a longer text short, and uses it for the log and for a
// modal box.
void ShowMenuLayoutError() {
    char text[256];
    _snprintf_s(text, _TRUNCATE, kTextMenuLayoutBad, kTextMenuLayoutPlaceholder);
    Report(SOURCE_POS, REPORT_ERROR, "%s", text);
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_ICONERROR);
}

}  // namespace

const SShortcutMenuLayout& GetShortcutMenuLayout() {
    return g_menuLayout;
}
const SMenuDecoration& GetShortcutMenuTopDecoration() {
    return g_menuTop;
}
const SMenuDecoration& GetShortcutMenuBottomDecoration() {
    return g_menuBottom;
}
// Elements of this vector must not be held across a reload or a release, since both swap its
// storage away.
const std::vector<SMenuCell>& GetShortcutMenuCells() {
    return g_menuCells;
}

// Fills the globals from an opened file. Failures after the table allocation free the part's
// tables again, and no failure changes the globals of this file.
HRESULT ReadShortcutMenuLayout(const CCdReader3Factor* reader) {
    CCdReader31 cursor;
    cursor.Attach(reader);
    DWORD count = 0;
    DWORD offsets[SHORTCUT_MENU_ENTRY_COUNT] = {};
    // A null reader or an empty entry table leaves count at 0 and is refused below, so reader is
    // not null from there on.
    if (reader != nullptr && reader->GetEntryTableSize() >= CD3_ENTRY_SIZE) {
        do {
            // Entries beyond the sixth are counted but not stored, so a file with seven entries is
            // refused by its count without writing past the array.
            if (count < SHORTCUT_MENU_ENTRY_COUNT) offsets[count] = cursor.GetIndexWord(1);
            ++count;
        } while (cursor.Next() == 0);
    }
    if (count != SHORTCUT_MENU_ENTRY_COUNT) {
        ShowMenuLayoutError();
        return E_BAD_RECORD;
    }

    const DWORD poolSize = reader->GetDataPoolSize();
    HRESULT hr = AllocPartMenuTables(offsets, poolSize, SHORTCUT_MENU_FIXED_BYTES);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);

    // The cells lie between the last two offsets, inside the data.
    if (offsets[5] < offsets[4] || offsets[5] > poolSize) {
        FreePartMenuTables();
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // A cell is six words, 24 bytes: 48 bytes between the offsets give two cells, and a remainder
    // is dropped. The blend index is not in the file.
    const DWORD cellCount = (offsets[5] - offsets[4]) / SHORTCUT_MENU_CELL_SIZE;
    std::vector<SMenuCell> cells;
    try {
        cells.resize(cellCount);
    } catch (const std::bad_alloc&) {
        FreePartMenuTables();
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextErrorParam, cellCount,
                             cellCount);
    }

    // From here to the second decoration the reads consume the 73 words of
    // SHORTCUT_MENU_FIXED_BYTES: 17 for rows and separator, 4 * 12 for the image groups and 2 * 4
    // for the decorations. Adding or moving a read shifts everything after it.
    SShortcutMenuLayout l{};
    l.rowGap = static_cast<LONG>(cursor.ReadU32());
    l.rowSize = ReadMenuSize(&cursor);
    for (POINT& p : l.rowSource) p = ReadMenuPoint(&cursor);
    l.grayedHighlightSource = ReadMenuPoint(&cursor);
    l.separatorSize = ReadMenuSize(&cursor);
    l.separatorSource = ReadMenuPoint(&cursor);
    ReadMenuImageGroup(&cursor, &l.subMenuImage1);
    ReadMenuImageGroup(&cursor, &l.subMenuImage2);
    ReadMenuImageGroup(&cursor, &l.checkBox);
    ReadMenuImageGroup(&cursor, &l.checkMark);
    SMenuDecoration top{}, bottom{};
    ReadMenuDecoration(&cursor, &top);
    ReadMenuDecoration(&cursor, &bottom);
    // Continues on the same cursor. The cells are read from wherever it stops, not by seeking to
    // offsets[4].
    hr = ReadPartMenuLayout(&cursor);
    if (FAILED(hr)) {
        FreePartMenuTables();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    for (SMenuCell& cell : cells) {
        cell.offsetX = static_cast<LONG>(cursor.ReadU32());
        cell.offsetY = static_cast<LONG>(cursor.ReadU32());
        cell.sourceX = static_cast<LONG>(cursor.ReadU32());
        cell.sourceY = static_cast<LONG>(cursor.ReadU32());
        cell.w = static_cast<LONG>(cursor.ReadU32());
        cell.h = static_cast<LONG>(cursor.ReadU32());
        cell.blend = 0;
    }
    // Sizes and places far off any screen are damaged data: they would overflow the pages'
    // arithmetic.
    auto inRange = [](LONG v) { return v >= -32768 && v <= 32767; };
    bool sane = inRange(l.rowGap) && inRange(l.rowSize.cx) && inRange(l.rowSize.cy) &&
                inRange(l.separatorSize.cx) && inRange(l.separatorSize.cy);
    for (const SMenuImageGroup* g : {&l.subMenuImage1, &l.subMenuImage2, &l.checkBox, &l.checkMark})
        sane = sane && inRange(g->offset.x) && inRange(g->offset.y);
    for (const SMenuDecoration* d : {&top, &bottom}) sane = sane && inRange(d->w) && inRange(d->h);
    for (const SMenuCell& c : cells)
        sane = sane && inRange(c.offsetX) && inRange(c.offsetY) && inRange(c.w) && inRange(c.h);
    if (!sane) {
        FreePartMenuTables();
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The commit point. The skin pointer in l is null, so a reload also clears the one set when a
    // menu opened.
    g_menuLayout = l;
    g_menuTop = top;
    g_menuBottom = bottom;
    g_menuCells.swap(cells);
    return S_OK;
}

HRESULT LoadShortcutMenuLayout() {
    CCdReader3Factor reader;
    // The loader reports its own failures; an unreadable file has no entries.
    LoadCd3FromArchive(&reader, "ShortcutMenu.rcinfo.cd3", "kq7710.bin");
    return ReadShortcutMenuLayout(&reader);
}

void ReleaseShortcutMenuLayout() {
    // Swapping with an empty vector gives the memory back, which clear() need not do. The layout
    // and the decorations keep their last values.
    std::vector<SMenuCell>().swap(g_menuCells);
    FreePartMenuTables();
}

CVTexture* GetShortcutMenuSkin() {
    return g_menuSkin;
}

CSTexture* GetShortcutMenuSkinImage() {
    return g_menuSkinImage;
}

// Copes with either texture missing, because the loader calls it both before it starts and to undo
// a load that failed partway.
void ReleaseShortcutMenuSkin() {
    if (g_menuSkin != nullptr) {
        g_Graphics.ReleaseTexture(g_menuSkin);
        g_menuSkin = nullptr;
    }
    if (g_menuSkinImage != nullptr) {
        g_menuSkinImage->Release();
        delete g_menuSkinImage;
        g_menuSkinImage = nullptr;
    }
}

HRESULT LoadShortcutMenuSkin() {
    ReleaseShortcutMenuSkin();
    constexpr UINT kEdge = 256;
    HRESULT hr = g_Graphics.CreateTexture(&g_menuSkin, kEdge, 1, D3DFMT_UNKNOWN, false, "MenuBase");
    if (FAILED(hr)) {
        // Reset so that a later release does not act on a pointer from the failed call.
        g_menuSkin = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    g_menuSkinImage = new (std::nothrow) CSTexture;
    if (g_menuSkinImage == nullptr) {
        ReleaseShortcutMenuSkin();
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = g_menuSkinImage->Create(&g_Graphics, kEdge, D3DFMT_UNKNOWN);
    if (FAILED(hr)) {
        ReleaseShortcutMenuSkin();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CArchiveReader member;
    hr = OpenArchiveMember(&member, "wnd.arc", "MenuBase.png", nullptr);
    if (FAILED(hr)) {
        ReleaseShortcutMenuSkin();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    SIZE size{};
    hr = LoadPngToSTexture(g_menuSkinImage, &size, member.GetHandle(), "MenuBase.png",
                           D3DFMT_UNKNOWN, false, nullptr, nullptr);
    // Closed before the result is tested, so both outcomes close the member.
    member.Close();
    if (FAILED(hr)) {
        ReleaseShortcutMenuSkin();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = g_menuSkin->AttachSTexture(g_menuSkinImage);
    if (FAILED(hr)) {
        ReleaseShortcutMenuSkin();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

}  // namespace GsMenu

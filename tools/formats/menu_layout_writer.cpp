/*
 * Turns a menu layout description into one cd3 stream. FillShortcutMenuLayout appends the values
 * to a Cd3Builder in a fixed order, notes the offsets where the lists and the cells begin, and
 * adds the entries from those offsets once the data is complete. One public function returns the
 * bytes, the other writes the same stream to a file. The stream carries no tags or counts, so the
 * order of the calls is the format and must change together with the reader.
 */
#include "formats/menu_layout_writer.h"

#include "formats/cd3_writer.h"

namespace kqtools {

namespace {

void AddMenuLong(Cd3Builder* b, LONG v) {
    b->AddU32(static_cast<DWORD>(v));
}

void AddMenuPoint(Cd3Builder* b, POINT p) {
    AddMenuLong(b, p.x);
    AddMenuLong(b, p.y);
}

void AddMenuGroup(Cd3Builder* b, const MenuImageGroupDesc& g) {
    AddMenuLong(b, g.w);
    AddMenuLong(b, g.h);
    AddMenuLong(b, g.offsetX);
    AddMenuLong(b, g.offsetY);
    for (POINT p : g.source) AddMenuPoint(b, p);
}

// w, h, x, y as the reader takes them.
void AddMenuDecoration(Cd3Builder* b, const std::array<LONG, 4>& d) {
    AddMenuLong(b, d[2]);
    AddMenuLong(b, d[3]);
    AddMenuLong(b, d[0]);
    AddMenuLong(b, d[1]);
}

// The stream; the marks are the pool offsets where entry 0 (the words and list 1), lists 2-4,
// the cells and the end begin.
void FillShortcutMenuLayout(const ShortcutMenuLayoutDesc& d, Cd3Builder& b) {
    AddMenuLong(&b, d.rowGap);
    AddMenuLong(&b, d.rowW);
    AddMenuLong(&b, d.rowH);
    for (POINT p : d.rowSource) AddMenuPoint(&b, p);
    AddMenuPoint(&b, d.grayedHighlightSource);
    AddMenuLong(&b, d.separatorW);
    AddMenuLong(&b, d.separatorH);
    AddMenuPoint(&b, d.separatorSource);
    AddMenuGroup(&b, d.subMenuImage1);
    AddMenuGroup(&b, d.subMenuImage2);
    AddMenuGroup(&b, d.checkBox);
    AddMenuGroup(&b, d.checkMark);
    AddMenuDecoration(&b, d.top);
    AddMenuDecoration(&b, d.bottom);
    for (DWORD w : d.partWords) b.AddU32(w);

    // Entry 0 holds everything up to the end of list 1; entries 1-3 begin lists 2-4.
    std::vector<DWORD> marks;
    for (const auto& list : d.partLists) {
        // An empty AddData adds no bytes and gives the offset reached so far, so an empty list
        // shares its mark with whatever follows it.
        marks.push_back(marks.empty() ? 0 : b.AddData(nullptr, 0));
        for (const PartMenuRecordDesc& r : list) {
            b.AddU32(r.id);
            b.AddU32(r.x);
            b.AddU32(r.y);
            b.AddU32(r.subList);
            b.AddData(&r.checkable, 1);
        }
    }
    marks.push_back(b.AddData(nullptr, 0));
    for (const auto& cell : d.cells)
        for (LONG v : cell) AddMenuLong(&b, v);
    marks.push_back(b.AddData(nullptr, 0));

    // There are six marks: four for the lists and two around the cells. A larger entryCount
    // repeats the last one, so with 8 the entries 5, 6 and 7 all point at the end; a smaller one
    // drops the later marks.
    for (DWORD i = 0; i < d.entryCount; ++i)
        b.AddEntry(static_cast<WORD>(i), 0, marks[i < marks.size() ? i : marks.size() - 1]);
}

}  // namespace

std::vector<BYTE> BuildShortcutMenuLayout(const ShortcutMenuLayoutDesc& desc) {
    Cd3Builder b;
    FillShortcutMenuLayout(desc, b);
    std::vector<BYTE> bytes;
    std::string error;
    b.Build(&bytes, &error);
    return bytes;
}

bool WriteShortcutMenuLayout(const std::string& linuxPath, const ShortcutMenuLayoutDesc& desc,
                             std::string* error) {
    Cd3Builder b;
    FillShortcutMenuLayout(desc, b);
    return b.WriteFile(linuxPath, error);
}

}  // namespace kqtools

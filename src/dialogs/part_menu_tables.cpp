/*
 * Keeps the menu definitions in module-wide tables: one layout record, and a heap array with its
 * count for each list. Loading takes two calls in order: AllocPartMenuTables sizes the lists from
 * the file's offsets, then ReadPartMenuLayout fills as many records as were counted. The getters
 * hand out pointers into these tables, so a list pointer is good only until the next
 * AllocPartMenuTables or FreePartMenuTables.
 */
#include "dialogs/part_menu_tables.h"

#include <new>

#include "core/report.h"
#include "data/cd3_reader.h"

namespace {
SPartMenuLayout g_partMenuLayout{};
SPartMenuItemDef* g_partMenuLists[PART_MENU_LIST_COUNT] = {};
DWORD g_partMenuCounts[PART_MENU_LIST_COUNT] = {};

POINT ReadPartMenuPoint(CCdReader31* cursor) {
    POINT p;
    p.x = static_cast<LONG>(cursor->ReadU32());
    p.y = static_cast<LONG>(cursor->ReadU32());
    return p;
}
}  // namespace

HRESULT AllocPartMenuTables(const DWORD* offsets, DWORD poolSize, DWORD leadBytes) {
    FreePartMenuTables();
    DWORD counts[PART_MENU_LIST_COUNT];
    for (DWORD i = 0; i < PART_MENU_LIST_COUNT; ++i) {
        // 64 bits: the lead added to an offset must not wrap.
        unsigned long long begin = offsets[i];
        // Only list 1 has other data in front of it. With offsets[0] = 0, leadBytes = 8 and
        // offsets[1] = 126 it begins at 8 + 84 = 92, and the 34 bytes left are two records.
        if (i == 0)
            begin += static_cast<unsigned long long>(leadBytes) + PART_MENU_LAYOUT_WORDS * 4;
        const DWORD end = offsets[i + 1];
        if (begin > end || end > poolSize || (end - begin) % PART_MENU_RECORD_SIZE != 0)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i + 1,
                                 i + 1);
        counts[i] = static_cast<DWORD>((end - begin) / PART_MENU_RECORD_SIZE);
    }
    // Allocation starts after all regions have passed, so a refused file leaves the tables empty.
    for (DWORD i = 0; i < PART_MENU_LIST_COUNT; ++i) {
        const DWORD count = counts[i];
        g_partMenuLists[i] = new (std::nothrow) SPartMenuItemDef[count + 1]{};
        if (g_partMenuLists[i] == nullptr) {
            FreePartMenuTables();
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextErrorParam,
                                 count + 1, count + 1);
        }
        g_partMenuCounts[i] = count;
        g_partMenuLists[i][count].id = 0xFFFFFFFF;
    }
    return S_OK;
}

HRESULT ReadPartMenuLayout(CCdReader31* cursor) {
    if (cursor == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    SPartMenuLayout& l = g_partMenuLayout;
    // The reads up to the lists take 4 + 8 + 1 + 2 + 6 = 21 words and must stay equal to
    // PART_MENU_LAYOUT_WORDS.
    l.baseX = cursor->ReadU32();
    l.baseY = cursor->ReadU32();
    l.itemWidth = cursor->ReadU32();
    l.itemHeight = cursor->ReadU32();
    for (POINT& p : l.stateOffset) p = ReadPartMenuPoint(cursor);
    l.rewindIndex = cursor->ReadU32();
    l.rewindStartImage = ReadPartMenuPoint(cursor);
    for (POINT& p : l.rewindChoiceImage) p = ReadPartMenuPoint(cursor);

    for (DWORD i = 0; i < PART_MENU_LIST_COUNT; ++i) {
        for (DWORD k = 0; k < g_partMenuCounts[i]; ++k) {
            SPartMenuItemDef& def = g_partMenuLists[i][k];
            def.id = cursor->ReadU32();
            def.x = cursor->ReadU32();
            def.y = cursor->ReadU32();
            const DWORD sub = cursor->ReadU32();
            def.checkable = cursor->ReadU8();
            def.baseX = l.baseX;
            def.baseY = l.baseY;
            if (sub > PART_MENU_SUB_LIST_MAX)
                return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextErrorParam, sub,
                                     sub);
            // The number is 1-based. The arrays all exist by now, so a record may point to a list
            // that is filled later.
            def.subMenu = sub != 0 ? g_partMenuLists[sub - 1] : nullptr;
        }
    }
    return S_OK;
}

// The layout record keeps its values; only the lists go.
void FreePartMenuTables() {
    for (DWORD i = 0; i < PART_MENU_LIST_COUNT; ++i) {
        delete[] g_partMenuLists[i];
        g_partMenuLists[i] = nullptr;
        g_partMenuCounts[i] = 0;
    }
}

const SPartMenuLayout* GetPartMenuLayout() {
    return &g_partMenuLayout;
}

const SPartMenuItemDef* GetPartMenuList(DWORD list) {
    return list >= 1 && list <= PART_MENU_LIST_COUNT ? g_partMenuLists[list - 1] : nullptr;
}

DWORD GetPartMenuListCount(DWORD list) {
    return list >= 1 && list <= PART_MENU_LIST_COUNT ? g_partMenuCounts[list - 1] : 0;
}

// The gallery's CG information read from a compiled data file in memory: the load must end in a
// result code; a refused file leaves no table, and an accepted one holds only sheets the layout
// has, picture kinds the viewer draws, and variations inside the loaded file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frontend/extras/extra_cg_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const HRESULT hr = LoadCgInfoFromMemory(data, static_cast<DWORD>(size));
    const CgInfoTable& t = GetCgInfo();
    if (FAILED(hr)) {
        if (t.CategoryCount() != 0) std::abort();
        return 0;
    }
    const CgInfoLayout& l = t.Layout();
    if (l.sheetCount < 1 || l.sheetCount > CG_INFO_MAX_SHEETS || l.columns == 0 || l.rows == 0 ||
        l.sheetColumns == 0 || l.sheetRows == 0)
        std::abort();
    for (DWORD c = 1; c <= t.CategoryCount(); ++c) {
        const CgCategory* category = t.Category(c);
        if (category == nullptr || category->count < 0) std::abort();
        for (LONG i = 0; i < category->count; ++i) {
            const CgEntry* e = category->entries[i];
            if (e->sheet < 0 || static_cast<DWORD>(e->sheet) >= l.sheetCount || e->cell < 0)
                std::abort();
            for (DWORD v = 0; v < e->variationCount; ++v)
                if (e->Variation(v).kind > CG_INFO_MAX_KIND) std::abort();
        }
    }
    ReleaseCgInfo();
    return 0;
}

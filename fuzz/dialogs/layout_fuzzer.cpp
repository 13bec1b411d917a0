// A dialog layout file from outside, read as the program reads it after loading: the reader must
// end in a result code, and the lists and cells it accepts must be whole. The CRC trails are made
// good first so that mutations reach the layout reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../common/crc_repair.h"
#include "data/cd3_reader.h"
#include "dialogs/choice_list.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/part_menu_tables.h"
#include "dialogs/shortcut_menu_layout.h"
#include "dialogs/system_tray.h"
#include "platform/user/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static bool started = [] {
        platform::user::headless::UseHeadless();
        // A refused menu layout shows its error box; the box answers on its own.
        platform::user::headless::OnUnexpectedBox([](const platform::user::headless::AskedBox&) {});
        return true;
    }();
    (void)started;
    fuzzcrc::Bytes bytes(data, data + size);
    fuzzcrc::RepairCd3(bytes);
    CCdReader3Factor reader;
    if (FAILED(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())))) return 0;
#if defined(KQ_LAYOUT_SHORTCUT_MENU)
    if (SUCCEEDED(GsMenu::ReadShortcutMenuLayout(&reader))) {
        std::size_t total = GsMenu::GetShortcutMenuCells().size() * GsMenu::SHORTCUT_MENU_CELL_SIZE;
        for (DWORD list = 1; list <= PART_MENU_LIST_COUNT; ++list) {
            const SPartMenuItemDef* defs = GetPartMenuList(list);
            const DWORD n = GetPartMenuListCount(list);
            if (defs == nullptr || defs[n].id != 0xFFFFFFFFu) std::abort();
            // A submenu is one of lists 1-3.
            for (DWORD k = 0; k < n; ++k) {
                const SPartMenuItemDef* sub = defs[k].subMenu;
                if (sub != nullptr && sub != GetPartMenuList(1) && sub != GetPartMenuList(2) &&
                    sub != GetPartMenuList(3))
                    std::abort();
            }
            total += static_cast<std::size_t>(n) * PART_MENU_RECORD_SIZE;
        }
        if (total > reader.GetDataPoolSize()) std::abort();
    }
    platform::user::headless::TakeAskedBoxes();
    GsMenu::ReleaseShortcutMenuLayout();
#elif defined(KQ_LAYOUT_TRAY)
    STrayLayout layout{};
    const HRESULT hr = ReadSystemTrayLayout(&reader, &layout);
    if (SUCCEEDED(hr) && (layout.pairCount > TRAY_BUTTONS || (hr == S_OK) != layout.complete))
        std::abort();
    for (DWORD f : layout.functions)
        if (f >= TRAY_BUTTONS) std::abort();
#elif defined(KQ_LAYOUT_CHOICE)
    SChoiceLayout layout{};
    if (SUCCEEDED(ReadChoiceLayout(&reader, &layout)) && reader.GetDataPoolSize() < 105 * 4)
        std::abort();
#else
    SDialogLayout layout{};
    if (SUCCEEDED(ReadDialogLayout(&reader, &layout)) && reader.GetDataPoolSize() < 115 * 4)
        std::abort();
#endif
    return 0;
}

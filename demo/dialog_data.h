// The demo's pictures of the in-game dialogs, the choice list, the button tray and the pop-up
// menu, drawn in code, and the pop-up menu's layout.
#pragma once

#include <filesystem>

#include "formats/dialog_layout_writer.h"
#include "formats/gaf4_writer.h"
#include "formats/menu_layout_writer.h"

namespace demo {

// "dialog.4ag": image 0 the window frame (a 64 x 64 background block, then a 64 x 64 border
// block), image 1 the four 120 x 39 button cells (disabled, normal / focused, pressed) and,
// from y 80, eight 223 x 15 check-box cells (unticked normal, focused, pressed, disabled, then
// the same ticked), each with its caption "次回から表示しない".
kqtools::Gaf4File DialogImages();
// "SelectionWnd.4ag": 48 x 48 frame blocks, status k at x 48k; the background layer in row 0,
// the border layer in row 48.
kqtools::Gaf4File SelectionImages();
// "SystemTray.4ag": the frame block (0, 0) and the background block (32, 0), 32 x 32 each; the
// eight buttons' 32 x 24 cells, each with its function's word, function f in the row at
// y 32 + 24f, cells at x 32c: normal, focused, pressed, disabled, then the same checked.
kqtools::Gaf4File TrayImages();
// "MenuBase.png", 256 x 256: see the layout below for where each part lies.
kqtools::RgbaImage MenuSkin();
// The labels of the adventure's shortcut menu, drawn with the GDI font ("MenuItemAdv.png").
kqtools::RgbaImage MenuItemAdvImage();
// The dialogs' layout over "dialog.4ag": the window's background and border blocks, the
// check-box cells.
kqtools::DialogLayoutDesc DialogLayout();
// The choice list's layout over "SelectionWnd.4ag".
kqtools::ChoiceLayoutDesc ChoiceLayout();
// The button tray's layout over "SystemTray.4ag": the strip at the top right.
kqtools::TrayLayoutDesc TrayLayout();
// The layout of the pop-up menu over that skin, with the adventure part's menu definitions.
kqtools::ShortcutMenuLayoutDesc ShortcutMenuLayout();

// Writes the pictures and the dialogs' layouts into wnd/, the tray's and the menu's into pack/.
bool WriteDialogData(const std::filesystem::path& wnd, const std::filesystem::path& pack);

}  // namespace demo

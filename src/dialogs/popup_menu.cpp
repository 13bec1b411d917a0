/*
 * Runs a popup menu with nested submenus as a task. OpenPopupMenu creates the task and Setup
 * builds every page at once, all as direct children of one container item; a page is told apart by
 * the owner in its rows' records. Focus notifications reach OnNotify through ContainerProc and
 * enable or disable the submenu pages, while Draw paints only the enabled items. A choice or a
 * cancel ends in Close, which sends the parent one message and stops the task. Move watches the
 * raw input for releases and pushes that should dismiss the menu, and asks the parent first.
 */
#include "dialogs/popup_menu.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/pointer_on_screen.h"
#include "graphics/texture.h"
#include "sound/system_se.h"
#include "ui/button_form.h"
#include "ui/ui_control.h"

namespace GsMenu {

namespace {

using DuVUR::CItem;

// Id of the top page's upper edge; BuildPage numbers everything else downwards from here.
constexpr DWORD kMenuBaseId = 65535;
constexpr DWORD kThumbnailPass = 2;

CTaskWorkAlloc<CTWork_PopupMenu> g_popupMenuAlloc;

TaskResult* PopupMenuMove(TaskResult* out, CTaskInfo* task) {
    CTWork_PopupMenu* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_PopupMenu>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    hr = w->Move();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* PopupMenuDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_PopupMenu* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_PopupMenu>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // The menu is left out of this pass, so it does not appear in the picture drawn by it.
    if (GetDrawPassKind() == kThumbnailPass) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        w->Draw();
        g_Graphics.EndScene();
    }
    return SetTaskResult(out, TASK_DONE);
}

// Items a page creates: its edges, its rows and every nested page.
DWORD CountPageItems(const CMenu* menu) {
    DWORD n = menu->GetCount() + 2;
    // A page of three rows, one of them with a submenu of two rows, counts 3 + 2 + 2 + 2 = 9.
    // BuildPage reserves ids by this number, so it has to match what BuildPage really creates.
    for (DWORD i = 0; i < menu->GetCount(); ++i)
        if (const CMenu* sub = menu->ItemAt(i)->subMenu) n += CountPageItems(sub);
    return n;
}

bool IsSeparator(const SMenuItem& item) {
    return (item.flags & MENU_ITEM_SEPARATOR) != 0;
}

// The nearest non-separator item before or after i, wrapping; i itself when there is none.
DWORD NeighbourRow(const CMenu* menu, DWORD i, bool forward) {
    const DWORD n = menu->GetCount();
    for (DWORD step = 1; step < n; ++step) {
        // Adding n before subtracting keeps the unsigned value from wrapping below zero. With four
        // rows and a separator at 1, going forward from 0 gives 2 and going back from 0 gives 3.
        const DWORD j = forward ? (i + step) % n : (i + n - step) % n;
        if (!IsSeparator(*menu->ItemAt(j))) return j;
    }
    return i;
}

}  // namespace

CTWork_PopupMenu::~CTWork_PopupMenu() {
    ReleasePages();
}

void CTWork_PopupMenu::ReleasePages() {
    // The items go before the records, because each item holds a bare pointer to its record.
    if (container_ != nullptr && control_ != nullptr) control_->DeleteItem(container_);
    container_ = nullptr;
    records_.clear();
    openCount_ = 0;
    // The layer is popped only if Setup pushed one; clearing the flag makes a second call harmless
    // to the control's layers.
    if (layerPushed_ && control_ != nullptr) control_->PopLayer();
    layerPushed_ = 0;
}

SMenuRow* CTWork_PopupMenu::NewRecord(DWORD level, CItem* owner) {
    // Each record is allocated on its own, so its address stays the same while records_ grows and
    // the items keep pointing at it.
    auto record = std::make_unique<SMenuRow>();
    *record = SMenuRow{};
    record->level = level;
    record->owner = owner;
    records_.push_back(std::move(record));
    return records_.back().get();
}

// Creates one item under the container, whatever page it belongs to. The record travels as the
// item's user pointer, which is how OnNotify, EnablePage and Draw find it again. Negative sizes
// become 0.
CItem* CTWork_PopupMenu::MakeItem(const char* kind, DWORD id, DWORD flags, LONG x, LONG y, LONG w,
                                  LONG h, DWORD up, DWORD down, DWORD left, DWORD right,
                                  SMenuRow* record, void* param) {
    DuVUR::SItemDesc d;
    d.id = id;
    d.flags = flags;
    d.x = x, d.y = y, d.w = std::max<LONG>(w, 0), d.h = std::max<LONG>(h, 0);
    d.linkUp = up, d.linkDown = down, d.linkLeft = left, d.linkRight = right;
    d.user = reinterpret_cast<std::uintptr_t>(record);
    d.owner = this;
    return control_->CreateItem(container_, kind, &d, param);
}

HRESULT CTWork_PopupMenu::Setup(CTaskInfo* task, const SPopupMenuDesc* desc,
                                const SShortcutMenuLayout& layout) {
    if (task == nullptr || desc == nullptr || desc->control == nullptr || desc->menu == nullptr ||
        layout.skin == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Has to come before control_ is replaced: the old items and the old layer belong to the old
    // control.
    ReleasePages();
    task_ = task;
    control_ = desc->control;
    layout_ = layout;
    keepLayer_ = desc->keepLayer;
    rightActivates_ = desc->rightActivates;
    activationMask_ = rightActivates_ ? 0x3 : 0x1;
    if (!keepLayer_) layerPushed_ = control_->PushLayer() ? 1 : 0;
    openCount_ = 0;
    currentLevel_ = 0;
    rowHighlighted_ = 0;
    closed_ = 0;
    // A button still held from opening the menu must not dismiss it when it is let go. These two
    // flags start at 0 in that case, and Move sets them once the release has been seen.
    activationUp_ = g_Input.IsHold(activationMask_) == 0;
    rightUp_ = g_Input.IsHold(0x2) == 0;

    // Stands for the container the way a row's record stands for its submenu: first and last name
    // the end rows of the top page.
    containerRecord_ = SMenuRow{};
    DuVUR::SItemDesc d;
    d.id = desc->containerId;
    d.w = 1024;
    d.h = 576;
    d.linkUp = DuVUR::kLinkPrev;
    d.linkDown = DuVUR::kLinkNext;
    d.linkLeft = DuVUR::kLinkPrev;
    d.linkRight = DuVUR::kLinkNext;
    d.user = reinterpret_cast<std::uintptr_t>(&containerRecord_);
    d.owner = this;
    container_ = control_->CreateItem(desc->parentItem, DuVUR::kItemKindItem, &d, nullptr);
    if (container_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    container_->SetProc(&CTWork_PopupMenu::ContainerProc);
    container_->SetForm(this);
    // Read after the push above, so the container gets the layer that is current for this menu.
    container_->SetLayer(control_->GetLayer());

    const SMenuDecoration& top = GetShortcutMenuTopDecoration();
    const SMenuDecoration& bottom = GetShortcutMenuBottomDecoration();
    const LONG sepH = layout_.separatorSize.cy;
    // The space rows may occupy, in the same coordinates as GetX and GetY. The decorations and one
    // separator height are kept free above and below, since the edges and decorations are placed
    // outside the rows.
    area_ = RECT{container_->GetX(), container_->GetY() + top.h + sepH,
                 container_->GetX() + container_->GetWidth(),
                 container_->GetY() + container_->GetHeight() - bottom.h - sepH};
    const std::vector<SMenuCell>& cells = GetShortcutMenuCells();
    if (!cells.empty()) {
        LONG pageH = top.h + bottom.h + 2 * sepH;
        for (DWORD i = 0; i < desc->menu->GetCount(); ++i)
            pageH += IsSeparator(*desc->menu->ItemAt(i)) ? sepH : layout_.rowSize.cy;
        const LONG pageW = layout_.rowSize.cx;
        // Extra cells may stick out of the page, so the area shrinks by the overhang on each side.
        // With rows 200 wide, a cell at offset -10 and 230 wide gives minX -10 and maxX 220: the
        // left border moves in by 10 and the right one by 20.
        LONG minX = 0, minY = 0, maxX = pageW, maxY = pageH;
        for (const SMenuCell& c : cells) {
            minX = std::min(minX, c.offsetX);
            minY = std::min(minY, c.offsetY);
            maxX = std::max(maxX, c.offsetX + c.w);
            maxY = std::max(maxY, c.offsetY + c.h);
        }
        area_.left -= minX;
        area_.top -= minY;
        area_.right += pageW - maxX;
        area_.bottom += pageH - maxY;
    }

    // The same x is passed for both sides, so the page opens to the right or left of a single
    // point. The first row starts one separator height lower to leave room for the upper edge.
    HRESULT hr =
        BuildPage(container_, DuVUR::kLinkStay, kMenuBaseId, desc->menu, 0, desc->x, desc->x,
                  desc->y + sepH, &containerRecord_.first, &containerRecord_.last);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Only the top page is enabled here; submenu pages wait for OpenPage.
    EnablePage(container_, true);
    RequestSystemSe(3);
    if (GetGameSystemInf()->IsAutoSelectDefault() && desc->focusFirstRow &&
        containerRecord_.first != nullptr)
        containerRecord_.first->SetFocus(false);
    return S_OK;
}

// Builds one page and, by recursion, the pages below it. The owner is the container or the row
// that opens the page, and x0 to x1 is the horizontal extent to open beside. Ids run down from
// base: upper edge, rows, lower edge, then the submenu pages. With base 65535 and three rows, the
// rows are 65534 to 65532, the lower edge is 65531 and the first submenu starts at 65530.
HRESULT CTWork_PopupMenu::BuildPage(CItem* owner, DWORD leftLink, DWORD base, const CMenu* menu,
                                    DWORD level, LONG x0, LONG x1, LONG y, CItem** first,
                                    CItem** last) {
    const DWORD n = menu->GetCount();
    *first = *last = nullptr;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow; an area with no width collapses to its left border.
    x0 = std::clamp(x0, area_.left, std::max(area_.left, area_.right));
    x1 = std::clamp(x1, area_.left, std::max(area_.left, area_.right));
    if (x0 > x1) {
        Report(SOURCE_POS, REPORT_WARNING, kTextWarning);
        x1 = x0;
    }
    y = std::clamp(y, area_.top, std::max(area_.top, area_.bottom));
    const LONG rowW = layout_.rowSize.cx, rowH = layout_.rowSize.cy;
    const LONG sepW = layout_.separatorSize.cx, sepH = layout_.separatorSize.cy;
    const LONG gap = layout_.rowGap;
    const LONG pageW = std::max(rowW, sepW);
    LONG pageH = 0;
    for (DWORD i = 0; i < n; ++i)
        pageH += (IsSeparator(*menu->ItemAt(i)) ? sepH : rowH) + (i > 0 ? gap : 0);

    // The right side is preferred, then the left, then flush with the right border. In an area
    // from 0 to 1024, a page 200 wide opened from a row at 700 to 900 would reach 1100, so it goes
    // to 700 - 200 = 500.
    LONG px = x1 + 1;
    if (x1 + pageW > area_.right) px = x0 - pageW >= area_.left ? x0 - pageW : area_.right - pageW;
    LONG py = y;
    // A page that is too low moves up until it ends at the border. One taller than the area starts
    // at the top and runs past the bottom.
    if (y + pageH > area_.bottom) py = std::max(area_.bottom - pageH, area_.top);
    // From here on positions are relative to the container, as MakeItem passes them on for a child
    // of it.
    px -= container_->GetX();
    py -= container_->GetY();

    const DWORD lastRow = base - n, firstRow = base - 1;
    SMenuRow* edge = NewRecord(level, owner);
    // The edges carry the separator flag so that OnNotify and Draw treat them as separators. Their
    // links lead to the page's first and last rows.
    edge->item.flags = MENU_ITEM_SEPARATOR;
    if (MakeItem(DuVUR::kItemKindItem, base, 0x11, px, py - sepH - gap, sepW, sepH, lastRow,
                 firstRow, lastRow, firstRow, edge, nullptr) == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);

    DWORD used = 0;  // items of earlier submenu pages of this page
    bool firstSelectable = true;
    LONG rowY = py;
    for (DWORD i = 0; i < n; ++i) {
        const SMenuItem& item = *menu->ItemAt(i);
        const DWORD id = base - 1 - i;
        SMenuRow* record = NewRecord(level, owner);
        record->item = item;
        // State 3 is the resting state of a grayed row and also the index of its images in Draw.
        record->state = (item.flags & MENU_ITEM_GRAYED) ? 3 : 0;
        const bool separator = IsSeparator(item);
        // Skips this page's n + 2 ids and those of earlier submenus. In the example above, a first
        // submenu of two rows uses four ids, so the next submenu starts at 65526.
        const DWORD subBase = base - n - 2 - used;
        DWORD flags = 0x11;
        // At most one item gets this bit: the first row of the top page that is not a separator. A
        // grayed row counts too.
        if (!separator && level == 0 && firstSelectable) {
            flags |= 0x4;
            firstSelectable = false;
        }
        // Up and down pass over separators and wrap round at the ends. With base 65535 and a
        // separator as the second of four rows, down from 65534 leads to 65532.
        const DWORD up = base - 1 - NeighbourRow(menu, i, false);
        const DWORD down = base - 1 - NeighbourRow(menu, i, true);
        // The first row of the submenu is one below its base, because the base itself is the
        // submenu's upper edge. The submenu is built later, so the link is worked out from the
        // numbering.
        const DWORD right = item.subMenu != nullptr ? subBase - 1 : DuVUR::kLinkStay;
        DuVUR::SButtonParam param{1, rightActivates_};
        CItem* row = MakeItem(separator ? DuVUR::kItemKindItem : DuVUR::kItemKindButton, id, flags,
                              px, rowY, separator ? sepW : rowW, separator ? sepH : rowH, up, down,
                              leftLink, right, record, separator ? nullptr : &param);
        if (row == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        if (i == 0) *first = row;
        *last = row;
        rowY += (separator ? sepH : rowH) + gap;
        if (item.subMenu != nullptr) {
            // The row becomes the owner of the new page, and its id the target of the page's left
            // links, so left leads back to it. The submenu's first row lines up with this row
            // unless the area forces it elsewhere. The ends of the submenu are stored in this
            // row's record for ContainerProc.
            HRESULT hr = BuildPage(row, id, subBase, item.subMenu, level + 1, row->GetX(),
                                   row->GetX() + rowW, row->GetY(), &record->first, &record->last);
            if (FAILED(hr)) return hr;
            used += CountPageItems(item.subMenu);
        }
    }
    // The first and last rows named by the edges' links.
    if (n > 0) {
        *first = container_->FindChild(firstRow);
        *last = container_->FindChild(lastRow);
    }
    SMenuRow* bottomEdge = NewRecord(level, owner);
    bottomEdge->item.flags = MENU_ITEM_SEPARATOR;
    if (MakeItem(DuVUR::kItemKindItem, base - n - 1, 0x11, px, rowY, sepW, sepH, lastRow, firstRow,
                 lastRow, firstRow, bottomEdge, nullptr) == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Switches one page by checking the owner of every child, since the pages share the container.
// Deeper pages have other owners and are not touched; ClosePagesAbove handles them one by one.
void CTWork_PopupMenu::EnablePage(CItem* owner, bool enable) {
    if (container_ == nullptr) return;
    for (DWORD i = 0; i < container_->GetChildCount(); ++i) {
        CItem* child = container_->GetChildAt(i);
        const SMenuRow* record = child->GetUserPointer<SMenuRow>();
        if (record != nullptr && record->owner == owner) child->Enable(enable);
    }
}

void CTWork_PopupMenu::OpenPage(CItem* row) {
    // At the limit the submenu simply stays closed and the rest of the menu keeps working.
    if (openCount_ >= POPUP_MENU_MAX_PAGES) {
        Report(SOURCE_POS, REPORT_WARNING, kTextWarning);
        return;
    }
    EnablePage(row, true);
    // The entry at index k is the row on level k whose submenu, on level k + 1, is open. This
    // holds because OnNotify cuts the list to the row's level before it calls here.
    openPages_[openCount_++] = row;
}

// Closes the pages deeper than the given level and keeps that level's own page. With two submenus
// open, level 1 disables only openPages_[1], while level 0 disables both.
void CTWork_PopupMenu::ClosePagesAbove(DWORD level) {
    for (DWORD k = level; k < openCount_; ++k) EnablePage(openPages_[k], false);
    if (level < openCount_) openCount_ = level;
    currentLevel_ = std::min(currentLevel_, level);
}

void CTWork_PopupMenu::Close(DWORD value) {
    if (closed_) return;
    // Set before the message goes out, so a parent that closes the menu while handling it does not
    // get a second one.
    closed_ = 1;
    // The message lives on the stack and is valid only during the call. The value is the chosen
    // item's id, or 0 for a cancel, so an item with id 0 could not be told from a cancel.
    SPopupMenuMessage m{task_, POPUP_MENU_CLOSED, value};
    if (task_ != nullptr) {
        task_->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&m));
        task_->Stop();
    }
}

bool CTWork_PopupMenu::IsItemFocused() const {
    const CItem* focus = control_ != nullptr ? control_->GetFocus() : nullptr;
    // Submenu rows are direct children of the container as well, so this one comparison covers
    // every page.
    return focus != nullptr && container_ != nullptr && focus->GetParent() == container_;
}

DWORD CTWork_PopupMenu::ContainerProc(CItem* item, DWORD message, void* param, void* form) {
    auto* work = static_cast<CTWork_PopupMenu*>(form);
    if (work == nullptr) return CItem::DefaultProc(item, message, param, form);
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) return work->OnNotify(param);
    if (message == DuVUR::UIM_NAVIGATED_INTO && param != nullptr) {
        auto* into = static_cast<DuVUR::SNavigatedInto*>(param);
        const SMenuRow* page = &work->containerRecord_;
        // When navigation enters the container, the target is an end row of the page last in use.
        // On level 1 that page belongs to openPages_[0], whose record holds its first and last
        // rows; on level 0 the container's own record serves. Going backwards enters at the last
        // row.
        if (work->currentLevel_ > 0 && work->currentLevel_ <= work->openCount_)
            page = work->openPages_[work->currentLevel_ - 1]->GetUserPointer<SMenuRow>();
        if (page != nullptr) into->target = into->backwards ? page->last : page->first;
        return 0;
    }
    return CItem::DefaultProc(item, message, param, form);
}

DWORD CTWork_PopupMenu::OnNotify(const void* param) {
    const auto* n = static_cast<const DuVUR::SNotify*>(param);
    SMenuRow* record = n->item != nullptr ? n->item->GetUserPointer<SMenuRow>() : nullptr;
    if (record == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    const bool grayed = (record->item.flags & MENU_ITEM_GRAYED) != 0;
    // Separators and grayed rows can be highlighted, but they neither open nor close pages and
    // cannot be chosen: clicks and decisions fall through to the default. At rest they return to
    // state 3 instead of 0.
    if (IsSeparator(record->item) || grayed) {
        switch (n->code) {
            case DuVUR::UIN_PRESS_LEFT:
            case DuVUR::UIN_FOCUS_LOST:
                record->state = 3;
                break;
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
            case DuVUR::UIN_PRESSED:
                record->state = 1;
                currentLevel_ = record->level;
                rowHighlighted_ = 1;
                break;
            case DuVUR::UIN_CHILD_FOCUS:
                if (grayed) RequestSystemSe(0);
                break;
            case DuVUR::UIN_CANCEL:
                Close(0);
                RequestSystemSe(2);
                break;
            default:
                break;
        }
        return 0;
    }
    switch (n->code) {
        case DuVUR::UIN_PRESS_LEFT:
        case DuVUR::UIN_FOCUS_LOST:
            record->state = 0;
            break;
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            // Must precede OpenPage, which appends to the list. Moving to another row of the same
            // page thus closes the neighbour's submenu first, and returning to a row from its
            // submenu closes that submenu and opens it again.
            ClosePagesAbove(record->level);
            if (record->item.subMenu != nullptr) OpenPage(n->item);
            record->state = 1;
            currentLevel_ = record->level;
            rowHighlighted_ = 1;
            break;
        case DuVUR::UIN_PRESSED:
            record->state = 2;
            break;
        case DuVUR::UIN_CHILD_FOCUS:
            RequestSystemSe(0);
            break;
        case DuVUR::UIN_CLICKED:
        case DuVUR::UIN_DECIDED:
            // A row with a submenu is not a choice. Focus has already opened its page, so the row
            // just goes back from pressed to highlighted.
            if (record->item.subMenu != nullptr) {
                record->state = 1;
            } else {
                RequestSystemSe(1);
                Close(record->item.id);
            }
            break;
        case DuVUR::UIN_CANCEL:
            Close(0);
            RequestSystemSe(2);
            break;
        default:
            break;
    }
    return 0;
}

HRESULT CTWork_PopupMenu::Move() {
    // A row chosen earlier has closed the menu already, and its button release must not count as a
    // dismissal too.
    if (closed_) return S_OK;
    const DWORD released = g_Input.IsRelease(0xFFFFFFFF);
    const DWORD pushed = g_Input.IsPush(0xFFFFFFFF);
    DWORD value = 0;
    // The first matching input wins: a release of an activation button, a push in the 0x300 bits,
    // then a release of 0x2 when that button does not activate rows. The first needs either a
    // highlighted row or a release seen earlier, so letting go of the press that opened the menu
    // does nothing.
    if ((rowHighlighted_ || activationUp_) && (released & activationMask_))
        value = released & activationMask_;
    else if (pushed & 0x300)
        value = pushed & 0x300;
    else if (!rightActivates_ && rightUp_ && (released & 0x2))
        value = 0x2;
    if (value != 0) {
        SPopupMenuMessage m{task_, POPUP_MENU_CLOSE_REQUEST, value};
        const TaskMsgResult keep =
            task_->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&m));
        // The parent decides: 0 closes the menu as cancelled, and any other answer leaves it open.
        if (keep == 0) {
            Close(0);
            RequestSystemSe(2);
        }
    }
    // Updated after the test above, so the first release only arms the flag and the next one can
    // dismiss the menu.
    if (released & activationMask_) activationUp_ = 1;
    if (released & 0x2) rightUp_ = 1;
    return S_OK;
}

void CTWork_PopupMenu::DrawPiece(CVTexture* texture, LONG x, LONG y, LONG sx, LONG sy, LONG w,
                                 LONG h, WORD alpha) {
    // Images that are not set and layout entries without a size are passed over here, so Draw need
    // not check them.
    if (texture == nullptr || w < 1 || h < 1) return;
    const RECT src{sx, sy, sx + w, sy + h};
    DrawSprite(&g_Graphics, nullptr, x, y, texture, &src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
               alpha, 0);
}

HRESULT CTWork_PopupMenu::Draw() {
    if (container_ == nullptr || container_->GetChildCount() == 0) return S_OK;
    CVTexture* skin = layout_.skin;
    const SMenuDecoration& top = GetShortcutMenuTopDecoration();
    const SMenuDecoration& bottom = GetShortcutMenuBottomDecoration();
    // The top decoration ends at this item's upper border, and the extra cells below are placed
    // from the same point.
    const CItem* topEdge = container_->GetLastChild();
    DrawPiece(skin, topEdge->GetX(), topEdge->GetY() - top.h, top.x, top.y, top.w, top.h, 255);

    const CItem* lowest = nullptr;
    for (DWORD i = container_->GetChildCount(); i-- > 0;) {
        const CItem* child = container_->GetChildAt(i);
        const SMenuRow* r = child->GetUserPointer<SMenuRow>();
        // Closed pages are disabled, which is all that keeps them off the screen.
        if (r == nullptr || child->IsDisabled()) continue;
        const bool grayed = (r->item.flags & MENU_ITEM_GRAYED) != 0;
        const WORD alpha = grayed ? 128 : 255;
        // Capped because the value indexes the image sources, where 3 is the last one used.
        const DWORD state = std::min<DWORD>(r->state, 3);
        const LONG x = child->GetX(), y = child->GetY();
        if (IsSeparator(r->item)) {
            DrawPiece(skin, x, y, layout_.separatorSource.x, layout_.separatorSource.y,
                      layout_.separatorSize.cx, layout_.separatorSize.cy, alpha);
        } else {
            // A grayed row has a highlight image of its own, while its label below stays on source
            // 3 whether highlighted or not.
            const POINT bg =
                grayed && r->state == 1 ? layout_.grayedHighlightSource : layout_.rowSource[state];
            DrawPiece(skin, x, y, bg.x, bg.y, layout_.rowSize.cx, layout_.rowSize.cy, alpha);
            if (r->item.subMenu != nullptr) {
                for (const SMenuImageGroup* g : {&layout_.subMenuImage1, &layout_.subMenuImage2})
                    DrawPiece(skin, x + g->offset.x, y + g->offset.y, g->source[state].x,
                              g->source[state].y, g->size.cx, g->size.cy, alpha);
            }
            const POINT label = grayed ? r->item.source[3] : r->item.source[state];
            DrawPiece(r->item.image, x + r->item.labelOffset.x, y + r->item.labelOffset.y, label.x,
                      label.y, r->item.labelSize.cx, r->item.labelSize.cy, alpha);
            const bool checked = (r->item.flags & MENU_ITEM_CHECKED) != 0;
            // A checked item shows its box even without the checkable flag. Rows with a submenu
            // show neither box nor mark.
            if ((checked || (r->item.flags & MENU_ITEM_CHECKABLE)) && r->item.subMenu == nullptr) {
                const SMenuImageGroup& box = layout_.checkBox;
                DrawPiece(skin, x + box.offset.x, y + box.offset.y, box.source[state].x,
                          box.source[state].y, box.size.cx, box.size.cy, alpha);
                if (checked) {
                    const SMenuImageGroup& mark = layout_.checkMark;
                    DrawPiece(skin, x + mark.offset.x, y + mark.offset.y, mark.source[state].x,
                              mark.source[state].y, mark.size.cx, mark.size.cy, alpha);
                }
            }
        }
        // Finds the enabled item that reaches furthest down, across all open pages; the bottom
        // decoration is hung under it after the loop.
        if (lowest == nullptr ||
            child->GetY() + child->GetHeight() > lowest->GetY() + lowest->GetHeight())
            lowest = child;
    }
    if (lowest != nullptr)
        DrawPiece(skin, lowest->GetX(), lowest->GetY() + lowest->GetHeight(), bottom.x, bottom.y,
                  bottom.w, bottom.h, 255);
    for (const SMenuCell& c : GetShortcutMenuCells())
        DrawPiece(skin, topEdge->GetX() + c.offsetX, topEdge->GetY() + c.offsetY - top.h, c.sourceX,
                  c.sourceY, c.w, c.h, 255);
    return S_OK;
}

// ---- the interface ----

HRESULT OpenPopupMenu(CTaskInfo** slot, CTaskInfo* parent, const SPopupMenuDesc* desc) {
    if (desc == nullptr || desc->control == nullptr || desc->menu == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_popupMenuAlloc, "GsMenu::CTWork_PopupMenu") ==
        nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        // The slot was given the task at creation and must not keep pointing to it after the
        // release.
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetStep(PopupMenuMove, nullptr);
    task->SetDrawStep(PopupMenuDraw, nullptr);
    task->SetPriority(desc->movePriority);
    task->SetDrawPriority(desc->drawPriority);
    task->Show();
    LinkTask(parent, task, 1);
    CVTexture* skin = GetShortcutMenuSkin();
    if (skin != nullptr && GetShortcutMenuSkinImage() != nullptr) {
        HRESULT hr = skin->UpdateFromSTexture(true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // A local copy, so setting the skin does not alter the shared layout. Setup refuses a null
    // skin.
    SShortcutMenuLayout layout = GetShortcutMenuLayout();
    layout.skin = skin;
    CTWork_PopupMenu* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_PopupMenu>(task, &w);
    if (SUCCEEDED(hr)) hr = w->Setup(task, desc, layout);
    if (FAILED(hr)) {
        // The task is linked to its parent by now, so it is stopped instead of being released
        // directly as above.
        task->Stop();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Counts as a cancel: the parent receives POPUP_MENU_CLOSED with value 0, and no sound is played.
// A null task or one without this menu's work is ignored, and a menu already closed sends nothing
// more.
void ClosePopupMenu(CTaskInfo* menuTask) {
    CTWork_PopupMenu* w = nullptr;
    if (menuTask != nullptr && SUCCEEDED(CastTaskWork<CTWork_PopupMenu>(menuTask, &w))) w->Close(0);
}

bool IsPopupMenuOpen(CTaskInfo* menuTask) {
    CTWork_PopupMenu* w = nullptr;
    if (menuTask == nullptr) return false;
    if (FAILED(CastTaskWork<CTWork_PopupMenu>(menuTask, &w))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Tells whether the task carries this menu's work; closed_ is not consulted.
    return true;
}

bool IsPopupMenuItemFocused(CTaskInfo* menuTask) {
    CTWork_PopupMenu* w = nullptr;
    if (menuTask == nullptr || FAILED(CastTaskWork<CTWork_PopupMenu>(menuTask, &w))) return false;
    return w->IsItemFocused();
}

}  // namespace GsMenu

void GetPopupMenuPosition(POINT* out) {
    if (out == nullptr) return;
    switch (GetGameSystemInf()->GetPopupMenuPos()) {
        // The lower right corner of the 1024 x 576 container. Used as the opening point, it leaves
        // no room to the right or below, so BuildPage shifts the page left and up into the corner.
        case 0:
            *out = {1024, 576};
            return;
        // The upper left corner; BuildPage clamps the point to the area, so the decorations still
        // fit above the rows.
        case 1:
            *out = {0, 0};
            return;
        default: {
            // Over a bar beside the picture, the pointer's client position as it is.
            const ScreenPointer pointer = PointerOnScreen();
            *out =
                pointer.overPicture ? pointer.at : POINT{g_Input.GetMouseX(), g_Input.GetMouseY()};
            return;
        }
    }
}

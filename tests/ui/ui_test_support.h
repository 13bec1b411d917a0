// A UI control of its own for each test, driven frame by frame through an input object whose
// logical buttons come from a scripted game pad, on the virtual clock. Items log what reaches
// them as short strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/input.h"
#include "platform/kernel/clock.h"
#include "platform/user/headless.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace uitest {

using namespace DuVUR;

// A pad whose buttons the test sets; button i raises logical bit kPadBits[i].
class ScriptedPad : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        for (int i = 0; i < 64; ++i) {
            buttons[i] = held[i] ? 0x80 : 0;
            analog[i] = held[i] ? 255 : 0;
        }
        return true;
    }
    bool held[64] = {};
};

constexpr DWORD kPadBits[] = {kUiLeftClick, kUiRightClick, kUiMiddleClick, kUiUp,
                              kUiDown,      kUiLeft,       kUiRight,       kUiDecide,
                              kUiCancel,    kUiNextGroup,  kUiPrevGroup};

// Everything that reached the logged items, in order.
struct Log {
    std::vector<std::string> lines;
    std::map<std::string, DWORD> answers;  // "m6 3" -> answer of that message to item 3
    void Add(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

inline std::string Name(const CItem* item) {
    return item == nullptr ? "-" : std::to_string(item->GetId());
}

// Notification records as text: "n<code> <child>[ <extra>...]".
inline std::string DescribeNotify(const void* param) {
    const auto* n = static_cast<const SNotify*>(param);
    std::string s = "n" + std::to_string(n->code) + " " + Name(n->item);
    switch (n->code) {
        case UIN_CHILD_FOCUS: {
            const auto* f = static_cast<const SNotifyFocusGot*>(param);
            s += " from " + Name(f->previous) + (f->byMouse ? " mouse" : " key");
            break;
        }
        case UIN_CHILD_UNFOCUS:
            s += " to " + Name(static_cast<const SNotifyFocusLost*>(param)->next);
            break;
        case UIN_PART_HIGHLIGHT:
        case UIN_PART_PRESS:
        case UIN_PART_LEAVE:
        case UIN_PART_RELEASE: {
            const auto* p = static_cast<const SNotifyPart*>(param);
            s += " part " + std::to_string(p->part) + (p->byPointer ? " ptr" : " key");
            break;
        }
        case UIN_POSITION:
            s += " pos " + std::to_string(static_cast<const SNotifyPosition*>(param)->position);
            break;
        case UIN_CHOICE_HIGHLIGHT:
        case UIN_CHOICE_PRESS:
        case UIN_CHOICE_LEAVE:
        case UIN_CHOICE_UNHIGHLIGHT:
        case UIN_CHOICE_CLICKED:
        case UIN_CHOICE_DECIDED: {
            const auto* c = static_cast<const SNotifyChoice*>(param);
            s += " choice " + std::to_string(c->choice) + (c->byPointer ? " ptr" : " key");
            break;
        }
        default:
            break;
    }
    return s;
}

// The procedure of logged containers: notifications are logged (and answered from the log's
// answers), then handled as by the default procedure.
inline DWORD ContainerProc(CItem* item, DWORD message, void* param, void* form) {
    Log* log = item->GetUserPointer<Log>();
    if (message == UIM_DESTROY && log != nullptr) log->Add("m2 " + Name(item));
    if (message == UIM_NOTIFY && log != nullptr) {
        std::string line = DescribeNotify(param);
        log->Add(line);
        auto it = log->answers.find(line.substr(0, line.find(' ', line.find(' ') + 1)));
        return it != log->answers.end() ? it->second : 0;
    }
    return CItem::DefaultProc(item, message, param, form);
}

// The procedure of logged leaves: focus, pointer, destruction and input messages are logged
// ("m7 <id> mouse", "m4 <id> in|out", ...) and answered from the log's answers ("m6 <id>").
inline DWORD LeafProc(CItem* item, DWORD message, void* param, void* form) {
    Log* log = item->GetUserPointer<Log>();
    if (log != nullptr) {
        std::string key = "m" + std::to_string(message) + " " + Name(item);
        switch (message) {
            case UIM_SETFOCUS:
                log->Add(key +
                         (static_cast<const SFocusParam*>(param)->byMouse ? " mouse" : " key"));
                break;
            case UIM_KILLFOCUS:
            case UIM_DESTROY:
                log->Add(key);
                break;
            case UIM_POINTER:
                log->Add(key + (static_cast<const SPointerParam*>(param)->inside ? " in" : " out"));
                break;
            default:
                break;
        }
        auto it = log->answers.find(key);
        if (it != log->answers.end()) return it->second;
    }
    return CItem::DefaultProc(item, message, param, form);
}

class UiFixture : public ::testing::Test {
public:
    void SetUp() override {
        // Windows, carets and the input method of these tests are the headless layer's.
        platform::user::headless::UseHeadless();
        platform::ClockUseVirtual(kStart);
        for (DWORD i = 0; i < std::size(kPadBits); ++i)
            input_.AddAssignment(kPadBits[i], 1, static_cast<BYTE>(i));
        input_.SetDevice(0, &pad_);
        ASSERT_TRUE(control_.BuildRootItem());
        MoveTo(1023, 575);
    }
    void TearDown() override {
        control_.ReleaseRootItem();
        platform::ClockUseReal();
    }

    static DWORD PackPoint(LONG x, LONG y) {
        return (static_cast<DWORD>(y) << 16) | (static_cast<DWORD>(x) & 0xFFFF);
    }
    void SetHeld(DWORD mask) {
        for (DWORD i = 0; i < std::size(kPadBits); ++i) pad_.held[i] = (mask & kPadBits[i]) != 0;
    }

    // One 16 ms frame with these logical buttons held and the wheel turned.
    void Frame(DWORD held = 0, LONG notches = 0, DWORD lines = 3) {
        platform::ClockAdvanceMs(16);
        input_.UpdateIdleTime();
        if (moveTo_ != 0xFFFFFFFFu) input_.SetMousePosition(moveTo_);
        moveTo_ = 0xFFFFFFFFu;
        SetHeld(held);
        input_.Update(true, false, 16);
        SWheelParam wheel{notches, lines};
        ASSERT_TRUE(control_.Update(&input_, &wheel));
    }
    // The pointer moves to (x, y) in this frame.
    void MoveTo(LONG x, LONG y, DWORD held = 0) {
        moveTo_ = PackPoint(x, y);
        Frame(held);
    }
    // A key (or button) pressed in one frame and released in the next.
    void Press(DWORD mask) {
        Frame(mask);
        Frame(0);
    }

    // A logged container under parent (null: the root) covering the whole screen.
    CItem* Container(CItem* parent, DWORD id, DWORD flags = 0) {
        SItemDesc d;
        d.id = id;
        d.flags = flags;
        d.w = 1024;
        d.h = 576;
        d.user = reinterpret_cast<std::uintptr_t>(&log_);
        CItem* item = control_.CreateItem(parent, kItemKindItem, &d, nullptr);
        if (item != nullptr) item->SetProc(&ContainerProc);
        return item;
    }
    // A logged "Item" leaf.
    CItem* Leaf(CItem* parent, DWORD id, LONG x, LONG y, DWORD flags = kItemFocusable,
                DWORD up = kLinkNone, DWORD down = kLinkNone, DWORD left = kLinkNone,
                DWORD right = kLinkNone) {
        SItemDesc d;
        d.id = id;
        d.flags = flags;
        d.x = x;
        d.y = y;
        d.w = 100;
        d.h = 40;
        d.linkUp = up;
        d.linkDown = down;
        d.linkLeft = left;
        d.linkRight = right;
        d.user = reinterpret_cast<std::uintptr_t>(&log_);
        CItem* item = control_.CreateItem(parent, kItemKindItem, &d, nullptr);
        if (item != nullptr) item->SetProc(&LeafProc);
        return item;
    }
    // An item of a form kind with the container's log as its user word.
    CItem* Make(CItem* parent, const char* kind, DWORD id, LONG x, LONG y, LONG w, LONG h,
                void* param, DWORD flags = kItemFocusable) {
        SItemDesc d;
        d.id = id;
        d.flags = flags;
        d.x = x;
        d.y = y;
        d.w = w;
        d.h = h;
        d.user = reinterpret_cast<std::uintptr_t>(&log_);
        return control_.CreateItem(parent, kind, &d, param);
    }

    static constexpr std::uint64_t kStart = 5000000;
    ScriptedPad pad_;
    CInputPlus input_;
    CControl control_;
    Log log_;
    DWORD moveTo_ = 0xFFFFFFFFu;
};

using Lines = std::vector<std::string>;

}  // namespace uitest

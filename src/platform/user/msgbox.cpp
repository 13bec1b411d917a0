// Message boxes: the installed front's box, else SDL's box on a helper thread, while the caller
// keeps answering sent messages; or the headless script.
#include "platform/user/msgbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/kernel/callback_boundary.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/session_end.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/win_error.h"
#include "platform/user/headless.h"
#include "platform/user/message.h"
#include "platform/user/user_internal.h"
#include "platform/user/window.h"

namespace platform::user::detail {
namespace {

// A box kept open by the script, while it is open.
struct KeptOpen {
    headless::AskedBox box;
    int answer = 0;  // 0 while nobody answered
};

// The scripted answer of a box that stays open.
constexpr int kKeepOpen = -1;

// What the tests said to answer, and what was asked.
struct Script {
    std::mutex mutex;
    std::deque<int> answers;
    std::vector<headless::AskedBox> asked;
    std::function<void(const headless::AskedBox&)> onUnexpected;
    // Oldest first; it and their answers change under the wait lock, where their threads wait.
    std::vector<std::shared_ptr<KeptOpen>> open;
};

Script& Sc() {
    static auto* script = new Script();
    return *script;
}

struct BoxFront {
    std::mutex mutex;
    platform::user::MessageBoxFront show;
};

BoxFront& Bf() {
    static auto* front = new BoxFront();
    return *front;
}

// Waits as an open box waits for its answer, serving what other threads send this one: until a
// test answers it, or the session ends, which closes it with the answer that changes nothing.
int WaitWhileOpen(const headless::AskedBox& box) {
    auto kept = std::make_shared<KeptOpen>();
    kept->box = box;
    platform::ChangeWaitState([&] { Sc().open.push_back(kept); });
    int answer = 0;
    {
        const platform::SessionEndWake wake([] { platform::NotifyWaitStateChanged(); });
        auto queue = CurrentQueue();
        for (;;) {
            platform::user::ServeWhileModal();
            platform::WaitUntil(
                [&] {
                    return kept->answer != 0 || platform::SessionEndSignal() != 0 ||
                           !queue->sends.empty();
                },
                INFINITE);
            std::lock_guard<std::mutex> guard(platform::WaitLock());
            if (kept->answer != 0) {
                answer = kept->answer;
                break;
            }
            if (platform::SessionEndSignal() != 0) {
                answer = platform::user::NoChangeAnswer(box.type);
                break;
            }
        }
    }
    platform::ChangeWaitState([&] {
        auto& open = Sc().open;
        open.erase(std::find(open.begin(), open.end(), kept));
    });
    return answer;
}

}  // namespace

int HeadlessMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    headless::AskedBox box;
    box.owner = owner;
    box.text = text ? text : "";
    box.caption = caption ? caption : "";
    box.textUtf8 = platform::Cp932ToUtf8(box.text);
    box.captionUtf8 = platform::Cp932ToUtf8(box.caption);
    box.type = type;
    box.threadId = GetCurrentThreadId();
    std::function<void(const headless::AskedBox&)> unexpected;
    bool keepOpen = false;
    {
        std::lock_guard<std::mutex> guard(Sc().mutex);
        if (platform::SessionEndSignal() != 0) {
            // Not shown: the script's answers stay for the boxes of a later run.
            box.answer = platform::user::NoChangeAnswer(type);
        } else if (!Sc().answers.empty()) {
            box.answer = Sc().answers.front();
            Sc().answers.pop_front();
            keepOpen = box.answer == kKeepOpen;
        } else {
            box.expected = false;
            box.answer = platform::user::NoChangeAnswer(type);
            unexpected = Sc().onUnexpected;
        }
        if (!keepOpen) Sc().asked.push_back(box);
    }
    if (keepOpen) {
        box.answer = WaitWhileOpen(box);
        std::lock_guard<std::mutex> guard(Sc().mutex);
        Sc().asked.push_back(box);
    }
    if (!box.expected) {
        if (unexpected) {
            unexpected(box);
        } else {
            // Nobody scripted an answer and nobody listens: a headless run cannot go on
            // pretending someone answered.
            std::fprintf(stderr, "unexpected message box: [%s] %s\n", box.captionUtf8.c_str(),
                         box.textUtf8.c_str());
            std::abort();
        }
    }
    return box.answer;
}

}  // namespace platform::user::detail

namespace platform::user::headless {

void QueueMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> guard(detail::Sc().mutex);
    detail::Sc().answers.push_back(answer);
}

std::vector<AskedBox> TakeAskedBoxes() {
    std::lock_guard<std::mutex> guard(detail::Sc().mutex);
    std::vector<AskedBox> r;
    r.swap(detail::Sc().asked);
    return r;
}

void OnUnexpectedBox(std::function<void(const AskedBox&)> handler) {
    std::lock_guard<std::mutex> guard(detail::Sc().mutex);
    detail::Sc().onUnexpected = std::move(handler);
}

void QueueMessageBoxKeptOpen() {
    QueueMessageBoxAnswer(detail::kKeepOpen);
}

bool WaitForOpenBox(int timeoutMs, AskedBox* box) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(platform::WaitLock());
            if (!detail::Sc().open.empty()) {
                if (box != nullptr) *box = detail::Sc().open.back()->box;
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool AnswerOpenBox(int answer) {
    bool answered = false;
    platform::ChangeWaitState([&] {
        auto& open = detail::Sc().open;
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if ((*it)->answer != 0) continue;
            (*it)->answer = answer;
            answered = true;
            break;
        }
    });
    return answered;
}

}  // namespace platform::user::headless

void platform::user::SetMessageBoxFront(MessageBoxFront front) {
    std::lock_guard<std::mutex> guard(detail::Bf().mutex);
    detail::Bf().show = std::move(front);
}

void platform::user::detail::ResetMessageBoxScript() {
    std::lock_guard<std::mutex> guard(Sc().mutex);
    Sc().answers.clear();
    Sc().asked.clear();
}

using namespace platform::user::detail;

namespace {

// The box on a display: the installed front's, else SDL's on a helper thread. Either way this
// thread runs a modal loop meanwhile.
int ShowRealMessageBox(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                       UINT type) {
    platform::user::MessageBoxFront front;
    {
        std::lock_guard<std::mutex> guard(Bf().mutex);
        front = Bf().show;
    }
    if (front) {
        const int answer =
            front(owner, textUtf8, captionUtf8, type, [] { platform::user::ServeWhileModal(); });
        if (answer >= 0) return answer;
    }

    // SDL's box runs on a helper thread; this thread waits for it and meanwhile runs what other
    // threads send to it and, polling, the window system's events. The session's end does not
    // close it: SDL shows it from a process of its own that it offers no way to close, and a box
    // left behind would outlive the game on the screen.
    struct Shared {
        bool done = false;
        int answer = 0;
    };
    auto shared = std::make_shared<Shared>();
    std::thread box([shared, textUtf8, captionUtf8, type] {
        const int answer = platform::CallbackBoundary(
            "message box", 0, [&] { return Driver().ShowMessageBox(textUtf8, captionUtf8, type); });
        platform::ChangeWaitState([&] {
            shared->answer = answer;
            shared->done = true;
        });
    });
    auto queue = CurrentQueue();
    const bool polling = Driver().NeedsPolling();
    for (;;) {
        platform::user::ServeWhileModal();
        {
            std::lock_guard<std::mutex> guard(platform::WaitLock());
            if (shared->done) break;
        }
        platform::WaitUntil([&] { return shared->done || !queue->sends.empty(); },
                            polling ? 10 : INFINITE);
    }
    box.join();
    return shared->answer;
}

}  // namespace

int platform::user::NoChangeAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return IDOK;
        case MB_YESNO:
            return IDNO;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        default:
            return IDCANCEL;
    }
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if ((type & MB_TYPEMASK) > MB_RETRYCANCEL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (Driver().IsHeadless()) return HeadlessMessageBox(owner, text, caption, type);
    // Once the session ends nobody is there to answer.
    if (platform::SessionEndSignal() != 0) return platform::user::NoChangeAnswer(type);

    std::string textUtf8 = platform::Cp932ToUtf8(text ? text : "");
    // No caption: the system's word for an error.
    std::string captionUtf8 = caption ? platform::Cp932ToUtf8(caption) : "エラー";
    // As a modal loop, the box disables its owner while it is open: the owner's input and its
    // close button wait for the answer. The owner keeps answering the desktop meanwhile.
    HWND top = owner;
    while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
    const bool reenable = top && IsWindowEnabled(top);
    if (reenable) EnableWindow(top, FALSE);
    const int answer = ShowRealMessageBox(top, textUtf8, captionUtf8, type);
    if (reenable && IsWindow(top)) EnableWindow(top, TRUE);
    return answer;
}

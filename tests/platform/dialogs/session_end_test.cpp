// The session's end told while a box or a dialog waits for its answer, headless: a box closes at
// once with the answer that changes nothing, a dialog ends as its cancel ends it (or with IDCANCEL
// where its procedure keeps it open), and once the session has ended a box is not shown and a
// dialog ends as soon as it opens.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/session_end.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "support/session_end_signal.h"

namespace {

namespace hd = platform::dialogs::headless;
namespace hu = platform::user::headless;

constexpr char kCaption[] = "Session";
constexpr UINT kAsk = WM_APP + 1;
// What the dialog's own cancel ends it with.
constexpr INT_PTR kCancelled = 55;
// An answer no session's end gives: what frees a box or dialog the session's end left waiting.
constexpr int kFreed = IDYES;

struct DialogRun {
    bool refusesCancel = false;  // its procedure keeps it open at a cancel
    bool asks = false;           // it asks a yes/no question once it runs
    int cancels = 0;             // the cancels its procedure saw
    int answer = 0;              // the question's answer
};

INT_PTR CALLBACK SessionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            if (reinterpret_cast<DialogRun*>(lParam)->asks) PostMessageA(dialog, kAsk, 0, 0);
            return TRUE;
        case kAsk:
            run->answer = MessageBoxA(dialog, "question", kCaption, MB_YESNO | MB_ICONQUESTION);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) EndDialog(dialog, IDOK);
            if (LOWORD(wParam) == IDCANCEL) {
                ++run->cancels;
                if (!run->refusesCancel) EndDialog(dialog, kCancelled);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR RunDialog(DialogRun* run) {
    const platform::dialogs::DialogTemplate t =
        platform::dialogs::DialogBuilder(120, 50)
            .Caption(kCaption)
            .Button(IDOK, "OK", 10, 30, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP)
            .Button(IDCANCEL, "Cancel", 60, 30, 40, 14)
            .Build();
    return platform::dialogs::DialogBoxTemplate(nullptr, t, nullptr, &SessionDialogProc,
                                                reinterpret_cast<LPARAM>(run));
}

bool BoxOpen() {
    return hu::WaitForOpenBox(0);
}

bool DialogOpen() {
    return hd::FindDialog(kCaption) != nullptr;
}

// Frees what the session's end left waiting: the box with an answer it never gives, then the
// dialog with OK.
void FreeWhatWaits() {
    hu::AnswerOpenBox(kFreed);
    if (HWND dialog = hd::FindDialog(kCaption)) hd::Click(dialog, IDOK);
}

class SessionEndBoxes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hu::UseHeadless();
        hd::UseHeadless();
    }
    void SetUp() override {
        hu::ResetInput();
        signal(SIGTERM, SIG_DFL);
    }
};

TEST_F(SessionEndBoxes, AnOpenBoxClosesWithTheAnswerThatChangesNothing) {
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        platform::SessionEndSignals signals([] {});
        hu::QueueMessageBoxKeptOpen();
        int answer = 0;
        {
            kqtest::SessionEndWhenOpen end(&BoxOpen, &FreeWhatWaits);
            answer = MessageBoxA(nullptr, "text", kCaption, c.type | MB_ICONWARNING);
            end.Ended();
            ASSERT_TRUE(end.Sent());
            EXPECT_FALSE(end.Released()) << "the session's end left the box open";
        }
        EXPECT_EQ(answer, c.answer);
        const std::vector<hu::AskedBox> asked = hu::TakeAskedBoxes();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].answer, c.answer);
    }
}

TEST_F(SessionEndBoxes, AnOpenDialogEndsAsCancelled) {
    const struct {
        const char* name;
        DialogRun run;
        bool (*open)();
        INT_PTR result;
        int answer;
    } cases[] = {
        {"its cancel ends it", {}, &DialogOpen, kCancelled, 0},
        {"its procedure refuses the cancel", {true, false}, &DialogOpen, IDCANCEL, 0},
        {"it asks a question", {false, true}, &BoxOpen, kCancelled, IDNO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SessionEndSignals signals([] {});
        DialogRun run = c.run;
        if (run.asks) hu::QueueMessageBoxKeptOpen();
        INT_PTR result = 0;
        {
            kqtest::SessionEndWhenOpen end(c.open, &FreeWhatWaits);
            result = RunDialog(&run);
            end.Ended();
            ASSERT_TRUE(end.Sent());
            EXPECT_FALSE(end.Released()) << "the session's end left the dialog open";
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(run.cancels, 1);
        EXPECT_EQ(run.answer, c.answer);
        hu::TakeAskedBoxes();
    }
}

// A logout must not wait for a box asked on the way out, nor for a dialog opened then; the answers
// a test queued stay for the boxes someone answers.
TEST_F(SessionEndBoxes, OnceTheSessionHasEndedNothingWaits) {
    hu::QueueMessageBoxAnswer(IDYES);
    DialogRun run;
    int answer = 0;
    INT_PTR result = 0;
    {
        platform::SessionEndSignals signals([] {});
        raise(SIGHUP);
        answer = MessageBoxA(nullptr, "text", kCaption, MB_YESNO);
        kqtest::SessionEndWhenOpen freeAHangingDialog(&DialogOpen, &FreeWhatWaits, 0);
        result = RunDialog(&run);
        freeAHangingDialog.Ended();
        EXPECT_FALSE(freeAHangingDialog.Released());
    }
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(result, kCancelled);
    EXPECT_EQ(MessageBoxA(nullptr, "text", kCaption, MB_YESNO), IDYES);
}

}  // namespace

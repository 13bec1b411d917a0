// The developer dialog's float field on the headless dialogs: its initial state, the number read
// from its edit on its command and shown back formatted, text that is no number, and other
// commands left alone.
#include <gtest/gtest.h>

#include <vector>

#include "core/float_field.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/user/headless.h"

namespace hd = platform::dialogs::headless;

namespace {

CFloatField g_field;

INT_PTR CALLBACK FieldProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND) return g_field.OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    return FALSE;
}

TEST(FloatField, TheCommandReadsTheNumberAndShowsItBack) {
    platform::user::headless::UseHeadless();
    hd::UseHeadless();
    g_field = CFloatField{};
    g_field.InitFloatField(7, 9);
    EXPECT_EQ(std::vector<DWORD>(g_field.state.begin(), g_field.state.end()),
              (std::vector<DWORD>{0, 7, 9, 0, 0, 255}));

    const platform::dialogs::DialogTemplate t =
        platform::dialogs::DialogBuilder(200, 60)
            .Style(WS_POPUP | WS_CAPTION)
            .Edit(CFloatField::kInput, 5, 5, 80, 12)
            .Label(CFloatField::kOutput, "", 5, 20, 80, 10)
            .Button(CFloatField::kCommand, "set", 100, 5, 40, 14)
            .Button(1290, "other", 100, 22, 40, 14)
            .Build();
    HWND dialog = platform::dialogs::CreateDialogTemplate(nullptr, t, nullptr, FieldProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    struct Step {
        const char* typed;
        int button;
        float value;
        const char* shown;
    } steps[] = {
        {"2.5", CFloatField::kCommand, 2.5f, "2.500000"},
        {"-0.125", CFloatField::kCommand, -0.125f, "-0.125000"},
        {"abc", CFloatField::kCommand, -0.125f, "-0.125000"},  // no number: the value stays
        {"8", 1290, -0.125f, "-0.125000"},                     // another command: nothing read
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(hd::SetText(dialog, CFloatField::kInput, s.typed));
        ASSERT_TRUE(hd::Click(dialog, s.button));
        EXPECT_FLOAT_EQ(g_field.value, s.value) << s.typed;
        EXPECT_EQ(hd::Read(dialog, CFloatField::kOutput).text, s.shown) << s.typed;
    }
    // Only the command itself, with notification 0, is the field's.
    hd::SetText(dialog, CFloatField::kInput, "4");
    EXPECT_FALSE(g_field.OnCommand(dialog, CFloatField::kCommand, 1));
    EXPECT_FALSE(g_field.OnCommand(dialog, 1290, 0));
    EXPECT_FLOAT_EQ(g_field.value, -0.125f);
    EXPECT_TRUE(g_field.OnCommand(dialog, CFloatField::kCommand, 0));
    EXPECT_FLOAT_EQ(g_field.value, 4.0f);
    DestroyWindow(dialog);
}

}  // namespace

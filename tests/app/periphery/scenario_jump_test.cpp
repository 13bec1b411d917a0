// The scenario-jump dialog driven headless: it lists the scripts of the archive and the folder,
// fills the labels of the chosen one, and answers with both names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/scenario_jump_dialog.h"
#include "data/file_utils.h"
#include "data/varc_writer.h"
#include "formats/cd3_writer.h"
#include "periphery_support.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"

namespace {

namespace hd = platform::dialogs::headless;
// These tests run the scenario-jump dialog against a small archive and a loose script built afresh
// for each test. The dialog is modal, so Start runs it on a second thread while the test thread
// reads and works its controls; Finish joins that thread and returns the dialog's answer, 1 for an
// accepted choice and 2 otherwise. The last test needs no second thread, because there the dialog
// ends by itself. Message boxes are answered from a queue that must be filled before the step that
// asks.
constexpr int kTemplate = 9200;

// Builds a script with one entry for each label. Without labels it still adds one unnamed entry,
// so the script has content but nothing to list. The check is an EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::vector<BYTE> LabelScript(std::vector<std::string> labels) {
    kqtools::Cd3Builder b;
    for (const std::string& label : labels) b.AddName(1, label, b.AddEntry(1, 0, 0xFFFFFFFF));
    if (labels.empty()) b.AddEntry(1, 0, 0xFFFFFFFF);
    std::vector<BYTE> out;
    EXPECT_TRUE(b.Build(&out, nullptr));
    return out;
}

class ScenarioJumpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::user::headless::UseHeadless();
        hd::UseHeadless();
        RegisterScenarioJumpDialog(kTemplate);
    }
    // Puts two scripts and one file of another kind in the archive, and a third script in the
    // folder of the same name, so a right listing has to merge both places and skip other.bin.
    void SetUp() override {
        std::vector<varc::ArchiveMember> members(3);
        members[0].name = "scene02.cd3";
        members[0].data = LabelScript({"start", "middle"});
        members[1].name = "empty.cd3";
        members[1].data = LabelScript({});
        members[2].name = "other.bin";
        members[2].data = {1};
        ASSERT_EQ(varc::WriteSingleArchive(folder / "CDFiles.arc", members, nullptr), 0u);
        TestFolder::WriteFile(folder / "CDFiles/loose01.cd3", LabelScript({"here"}));
        SetDataFolder((folder.Program() + "\\").c_str());
        // Discards boxes left over from earlier, so the counts in the tests start at zero.
        platform::user::headless::TakeAskedBoxes();
    }
    void TearDown() override {
        // A std::thread destroyed while still joinable ends the whole process, so it must be
        // joined here when the test did not reach Finish.
        if (runner.joinable()) {  // a failed test leaves the dialog open: close it
            if (HWND open = hd::FindDialog("ScenarioJumbDialog")) hd::PressEscape(open);
            runner.join();
        }
        SetDataFolder("");
    }
    // Runs the dialog modally on a thread of its own; returns the dialog once shown.
    HWND Start(ScenarioJumpResult* result) {
        runner = std::thread([this, result] {
            answer = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTemplate), nullptr,
                                     ScenarioJumpDialogProc, reinterpret_cast<LPARAM>(result));
        });
        return hd::WaitForDialog("ScenarioJumbDialog", 5000);
    }
    // The join comes before the read because the other thread writes the answer. It also makes the
    // runner unjoinable, which lets TearDown skip its clean-up.
    INT_PTR Finish() {
        runner.join();
        return answer;
    }
    TestFolder folder;
    std::thread runner;
    INT_PTR answer = 0;
};

TEST_F(ScenarioJumpTest, ListsTheScriptsAndAnswersWithTheChosenLabel) {
    ScenarioJumpResult result;
    // The fill leaves no terminator anywhere, so the string comparisons at the end pass only if
    // the dialog wrote both names with their ending zeros.
    std::memset(&result, 'x', sizeof result);
    HWND dialog = Start(&result);
    ASSERT_NE(dialog, nullptr);
    hd::ControlView scenarios = hd::Read(dialog, IDC_JUMP_SCENARIO);
    // Names come without their extension and in sorted order, with the loose script between the
    // two archived ones.
    EXPECT_EQ(scenarios.items, (std::vector<std::string>{"empty", "loose01", "scene02"}));
    EXPECT_FALSE(hd::Read(dialog, IDOK).enabled);
    EXPECT_FALSE(hd::Read(dialog, IDC_JUMP_LABEL).enabled);
    // Three groups with their options below them.
    hd::ControlView options = hd::Read(dialog, IDC_JUMP_OPTIONS);
    // 3 groups and 7 + 2 + 5 = 14 options give 17 nodes, read as one flat list with each group
    // ahead of its options. The last option's 0x2000 is bit 13, which fits one bit for each of the
    // 14 options, counted from 0x1.
    ASSERT_EQ(options.tree.size(), 3u + 7u + 2u + 5u);
    EXPECT_EQ(options.tree[0].data, static_cast<LPARAM>(0x80000001));
    EXPECT_EQ(options.tree[1].data, 0x1);
    EXPECT_EQ(options.tree[1].depth, 1);
    EXPECT_EQ(options.tree.back().data, 0x2000);

    // A scenario without labels: the label list says so and stays off.
    ASSERT_TRUE(hd::SelectItemByText(dialog, IDC_JUMP_SCENARIO, "empty"));
    hd::ControlView labels = hd::Read(dialog, IDC_JUMP_LABEL);
    EXPECT_FALSE(labels.enabled);
    ASSERT_EQ(labels.items.size(), 1u);
    EXPECT_EQ(labels.items[0], KQ_CP932("scene が存在していません"));
    EXPECT_EQ(hd::Read(dialog, IDC_JUMP_FILE).text, "empty");
    EXPECT_FALSE(hd::Read(dialog, IDOK).enabled);

    ASSERT_TRUE(hd::SelectItemByText(dialog, IDC_JUMP_SCENARIO, "scene02"));
    labels = hd::Read(dialog, IDC_JUMP_LABEL);
    EXPECT_TRUE(labels.enabled);
    // The script was built with "start" first, so this order shows that the labels are sorted as
    // well.
    EXPECT_EQ(labels.items, (std::vector<std::string>{"middle", "start"}));
    ASSERT_TRUE(hd::SelectItemByText(dialog, IDC_JUMP_LABEL, "start"));
    EXPECT_EQ(hd::Read(dialog, IDC_JUMP_TARGET).text, "start");
    EXPECT_TRUE(hd::Read(dialog, IDOK).enabled);
    ASSERT_TRUE(hd::Click(dialog, IDOK));
    EXPECT_EQ(Finish(), 1);
    EXPECT_STREQ(result.scenario, "scene02");
    EXPECT_STREQ(result.label, "start");
    EXPECT_TRUE(platform::user::headless::TakeAskedBoxes().empty());
}

TEST_F(ScenarioJumpTest, OptionChecksCascadeAndAJumpWithoutLabelIsRefused) {
    ScenarioJumpResult result;
    HWND dialog = Start(&result);
    ASSERT_NE(dialog, nullptr);
    HWND tree = GetDlgItem(dialog, IDC_JUMP_OPTIONS);
    // Checks are made on the dialog's thread, as a person's would be.
    auto group = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    auto first = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(group)));
    // Checking a group checks its items. Clearing one item clears the group, and checking that
    // item again restores it, since its siblings stayed checked throughout.
    SetJumpOptionCheck(tree, group, true);
    EXPECT_TRUE(GetJumpOptionCheck(tree, first));
    SetJumpOptionCheck(tree, first, false);
    EXPECT_FALSE(GetJumpOptionCheck(tree, group));  // no longer all its items
    SetJumpOptionCheck(tree, first, true);
    EXPECT_TRUE(GetJumpOptionCheck(tree, group));

    // Queued ahead of the command, because the box is asked while SendMessageA is still waiting
    // for the dialog's thread.
    platform::user::headless::QueueMessageBoxAnswer(IDOK);
    // OK is off while nothing is chosen; a command that comes all the same is refused.
    EXPECT_FALSE(hd::PressEnter(dialog));
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    auto boxes = platform::user::headless::TakeAskedBoxes();
    // A single box means that the Enter press asked nothing and only the direct command was
    // refused with a message. The dialog stays open after it, so Escape can still close it with 2.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ScenarioJumbDialog");
    ASSERT_TRUE(hd::PressEscape(dialog));
    EXPECT_EQ(Finish(), 2);
}

TEST_F(ScenarioJumpTest, NothingToListOrNoResultEndsAtOnce) {
    // Both sources have to go, since a script in either one would give the dialog something to
    // list.
    std::filesystem::remove(folder / "CDFiles.arc");
    std::filesystem::remove_all(folder / "CDFiles");
    platform::user::headless::QueueMessageBoxAnswer(IDOK);
    ScenarioJumpResult result;
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTemplate), nullptr, ScenarioJumpDialogProc,
                              reinterpret_cast<LPARAM>(&result)),
              2);
    platform::user::headless::QueueMessageBoxAnswer(IDOK);
    // The scripts are still gone here, yet the second box is about the argument: a null result is
    // reported ahead of an empty list.
    EXPECT_EQ(
        DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTemplate), nullptr, ScenarioJumpDialogProc, 0),
        2);
    auto boxes = platform::user::headless::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.substr(0, 8), "CDFiles ");
    EXPECT_EQ(boxes[1].text, KQ_CP932("引数が無効です。"));
}

}  // namespace

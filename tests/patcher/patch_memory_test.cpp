// The patch engine when memory runs out: this program's operator new (failing_allocation.h) fails,
// while armed, a request of at least a given size as it would on a full heap (after a given
// number of such requests have been served).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "formats/paf_writer.h"
#include "patcher/patch_interpreter.h"
#include "patcher/patch_texts.h"
#include "patcher_fixture.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/path_map.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "support/failing_allocation.h"

namespace {

using namespace patcher;

// Requests of 4096 bytes or more fail once `served` of them have been given.
struct FailingHeap {
    explicit FailingHeap(int served) { failing_allocation::FailFrom(4096, served); }
    ~FailingHeap() { failing_allocation::Disarm(); }
};

const std::string kLong(6000, 'a');  // a string the failing heap refuses

// Each record whose string cannot be read into memory refuses the patch with its own text.
TEST(PatchMemory, ARecordThatCannotBeReadRefusesThePatchWithItsText) {
    const struct {
        const char* name;
        std::function<void(kqtools::PafBuilder&)> add;
        const char* text;
    } cases[] = {
        {"application name", [](kqtools::PafBuilder& b) { b.TargetAppName(-1, kLong, {}); },
         kTextAppNameNoMemory},
        {"registry key", [](kqtools::PafBuilder& b) { b.RegistryKey(1, kLong); },
         kTextRegistryNoMemory},
        {"source folder", [](kqtools::PafBuilder& b) { b.TargetSrcFolder(kLong); },
         kTextSrcFolderNoMemory},
        {"version file", [](kqtools::PafBuilder& b) { b.RunCheck(kLong); }, kTextRunCheckNoMemory},
        {"file", [](kqtools::PafBuilder& b) { b.TargetSrcFile(kLong); }, kTextSrcFileNoMemory},
        {"masked file", [](kqtools::PafBuilder& b) { b.TargetSrcFileM(kLong); },
         kTextSrcFileMNoMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqtools::PafBuilder b;
        b.Setup(64, 1);
        c.add(b);
        const std::vector<BYTE> bytes = b.Bytes();
        CPafReader reader;
        ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.size()), 0);
        PatchWork work;
        int result = PATCH_GO_ON;
        {
            FailingHeap heap(0);
            result = ValidatePatch(reader, work);
        }
        EXPECT_EQ(result, PATCH_ERROR);
        EXPECT_STREQ(work.Message, c.text);
        EXPECT_EQ(reader.CurrentIndex(), 0u) << "the reader is back at the first record";
    }
}

// The check passes and the operation itself runs out: the run stops with the operation's text.
TEST(PatchMemory, AnOperationThatRunsOutStopsTheRunWithItsText) {
    ASSERT_TRUE(platform::user::headless::UseHeadless());
    patcher_test::TempFolder tmp;
    kqtools::PafBuilder b;
    b.Setup(64, 0);
    b.TargetAppName(-1, kLong, {});
    std::string error;
    ASSERT_TRUE(b.Write(tmp / "big.paf", &error)) << error;
    platform::user::headless::TakeAskedBoxes();
    platform::user::headless::QueueMessageBoxAnswer(IDOK);
    int result = 0;
    {
        FailingHeap heap(1);  // the check reads the name; the operation's own read fails
        result = RunPatchWithoutDialog(platform::ToProgramPath(tmp / "big.paf").c_str());
    }
    EXPECT_EQ(result, PATCH_ERROR);
    const std::vector<platform::user::headless::AskedBox> boxes =
        platform::user::headless::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textUtf8, patcher_test::Utf8(kTextAppNameNoMemory));
}

// Memory runs out before the patch runs (the copy of the program's words, the opening of the patch
// file): the dialog tells it and can be closed with OK, and nothing escapes the worker.
TEST(PatchMemory, RunningOutBeforeThePatchRunsLeavesTheDialogClosable) {
    const std::string path(5000, 'p');
    std::vector<std::string> words = {"Mendrel", path};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    platform::SetCommandLineArguments(static_cast<int>(words.size()), argv.data());
    const struct {
        const char* name;
        std::function<void()> arm;
    } cases[] = {
        {"the words' copy", [] { failing_allocation::FailNth(1); }},
        {"the patch file's open", [] { failing_allocation::FailFrom(4096); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        patcher_test::RecordingFront front;
        c.arm();
        EXPECT_NO_THROW(WorkerMain(&front));
        failing_allocation::Disarm();
        EXPECT_EQ(front.log, kTextNoMemory);
        EXPECT_EQ(front.icon, IDI_EXCLAMATION_ID);
        EXPECT_TRUE(front.okEnabled);
    }
}

}  // namespace

// A sequence whose tables cannot be allocated: this program's operator new (failing_allocation.h)
// fails, while armed, any request of at least a given size as it would on a full heap.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sequence_writer.h"
#include "games/sprite_sequence.h"
#include "platform/kernel/cp932_literal.h"
#include "support/failing_allocation.h"

namespace {

// One sheet and one group of 400 cells: the cell table alone takes 5,600 bytes.
std::vector<BYTE> LargeSequence() {
    kqtools::SequenceDesc d;
    d.images = {"crowd"};
    d.groups.emplace_back();
    for (int i = 0; i < 400; ++i) d.groups[0].push_back({1, 8, 8, 0, 0, 0, 0});
    d.timeline = {{100, 1}, {100, 1}};
    std::vector<BYTE> file;
    std::string error;
    EXPECT_TRUE(kqtools::BuildSequenceFile(kqtools::SequenceRecords(d), &file, &error)) << error;
    return file;
}

TEST(SpriteSequenceMemory, TablesThatCannotBeAllocatedAreReportedAndLeaveTheSequenceClear) {
    const std::vector<BYTE> file = LargeSequence();
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(file.data(), static_cast<DWORD>(file.size())), S_OK);
    CSequence7734 seq;
    std::string message;
    ASSERT_EQ(seq.Parse(reader, "crowd.Sprite7734.cd3", &message), S_OK);
    ASSERT_EQ(seq.GetCellCount(), 400u);

    message.reserve(256);  // the report's text needs nothing from the failing heap
    failing_allocation::FailFrom(4096);
    const HRESULT hr = seq.Parse(reader, "crowd.Sprite7734.cd3", &message);
    failing_allocation::Disarm();
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(message, KQ_CP932("crowd.Sprite7734.cd3: メモリを確保できません"));
    EXPECT_EQ(seq.GetImageCount(), 0u);
    EXPECT_EQ(seq.GetCellCount(), 0u);
    EXPECT_EQ(seq.GetGroupCount(), 0u);
    EXPECT_EQ(seq.GetTimelineCount(), 0u);
    DWORD loop = 0;
    EXPECT_FALSE(seq.GetLoop(&loop));
}

}  // namespace

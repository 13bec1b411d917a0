// The cell arrangement: free-room search page by page, the one half-block move that makes room
// for a full block, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/rect_arrangement.h"
#include "support/report_recorder.h"

using AdvObject::CRectArrangement;

namespace {

// Runs the page-and-cell allocator through scripted cases and checks where blocks land, which
// moves are announced and how refusals are reported. In the table test a Case is a list of Steps
// played in order on a fresh arrangement. Slot numbers are kept by step index, so a later free can
// name the step that made the block, and the same index travels as the block's extra pointer,
// which ties a recorded Move to its block. The other tests cover the slot limit, the severity of
// reports and bad dimensions.
struct Move {
    DWORD srcPage, srcX, srcY, dstPage, dstX, dstY;
    void* extra;
};

// Runs inside the arrangement's own calls, with context being the vector given to SetMoveCallback.
// Codes other than 1 are answered with 0 and not recorded, so the vector's size is the number of
// code 1 notices.
HRESULT RecordMove(DWORD code, const CRectArrangement::MoveInfo* info, void* context) {
    if (code == 1)
        static_cast<std::vector<Move>*>(context)->push_back({info->srcPage, info->srcX, info->srcY,
                                                             info->dstPage, info->dstX, info->dstY,
                                                             info->extra});
    return 0;
}

// Which fields count depends on kind: kAlloc ignores page, x and y, while kFree reads page alone.
// Only a width is given, as the runner passes a height of 2 for each block.
struct Step {
    enum Kind { kAlloc, kAllocAt, kFree } kind;
    BYTE w;
    DWORD page;  // AllocAt position, or the slot of a Free given as the step index
    WORD x, y;
    HRESULT result;
    // Expected place of the new block (for successful allocations).
    DWORD wantPage, wantX;
};

struct Case {
    const char* name;
    DWORD pages;
    std::vector<Step> steps;
    std::vector<Move> moves;  // extra holds the index of the moved block's step
};

}  // namespace

TEST(RectArrangement, AllocationTable) {
    using S = Step;
    // Trace of the second case: half blocks stand on page 0 column 0 and page 1 column 1, and page
    // 2 is full. A full block fits nowhere, so the half block of step 1 moves from page 1 column 1
    // to page 0 column 1, and the new block gets page 1. In the third case page 0 holds the half
    // block and page 1 is full, so no other half page could take it in and the search ends empty.
    const std::vector<Case> cases = {
        {"freed page 0 is found again without a move",
         2,
         {{S::kAlloc, 1, 0, 0, 0, 0, 0, 0},
          {S::kAlloc, 2, 0, 0, 0, 0, 1, 0},
          {S::kFree, 0, 0, 0, 0, 0, 0, 0},
          {S::kAlloc, 2, 0, 0, 0, 0, 0, 0}},
         {}},
        {"a half block moves down to make room",
         3,
         {{S::kAllocAt, 1, 0, 0, 0, 0, 0, 0},
          {S::kAllocAt, 1, 1, 1, 0, 0, 1, 1},
          {S::kAllocAt, 2, 2, 0, 0, 0, 2, 0},
          {S::kAlloc, 2, 0, 0, 0, 0, 1, 0}},
         {{1, 1, 0, 0, 1, 0, reinterpret_cast<void*>(1)}}},
        {"a half block alone on page 0 is never moved",
         2,
         {{S::kAllocAt, 1, 0, 0, 0, 0, 0, 0},
          {S::kAllocAt, 2, 1, 0, 0, 0, 1, 0},
          {S::kAlloc, 2, 0, 0, 0, E_NO_MORE_ITEMS, 0, 0}},
         {}},
        {"half pages on pages 1 and 2 are not joined",
         3,
         {{S::kAllocAt, 2, 0, 0, 0, 0, 0, 0},
          {S::kAllocAt, 1, 1, 0, 0, 0, 1, 0},
          {S::kAllocAt, 1, 2, 1, 0, 0, 2, 1},
          {S::kAlloc, 2, 0, 0, 0, E_NO_MORE_ITEMS, 0, 0}},
         {}},
        {"taken cells collide and keep the slot number free",
         1,
         {{S::kAlloc, 1, 0, 0, 0, 0, 0, 0},
          {S::kAllocAt, 1, 0, 0, 0, E_OBJECT_ALREADY_EXISTS, 0, 0},
          {S::kAllocAt, 1, 0, 1, 0, 0, 0, 1}},
         {}},
        {"shapes other than 1 x 2 and 2 x 2 are not built",
         1,
         {{S::kAlloc, 3, 0, 0, 0, E_NOTIMPL, 0, 0}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRectArrangement arrangement;
        std::vector<Move> moves;
        arrangement.SetMoveCallback(&RecordMove, &moves);
        ASSERT_EQ(arrangement.Create(c.pages, 2, 2), S_OK);
        // 0xFFFF marks steps that have produced no slot.
        std::vector<WORD> slots(c.steps.size(), 0xFFFF);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // The step index posing as a pointer; it is compared but never dereferenced.
            void* extra = reinterpret_cast<void*>(i);
            HRESULT hr = 0;
            if (s.kind == S::kFree) {
                hr = arrangement.Free(slots[s.page]);
            } else if (s.kind == S::kAlloc) {
                hr = arrangement.Allocate(s.w, 2, extra, &slots[i]);
            } else {
                hr = arrangement.AllocateAt(s.page, s.x, s.y, s.w, 2, extra, &slots[i]);
            }
            EXPECT_EQ(hr, s.result) << "step " << i;
            if (hr == 0 && s.kind != S::kFree) {
                // 99 lies beyond the pages and columns of these cases, so an output left unwritten
                // would show up as a mismatch.
                DWORD page = 99, x = 99;
                ASSERT_EQ(arrangement.GetSlotInfo(slots[i], nullptr, &page, &x, nullptr), S_OK);
                EXPECT_EQ(page, s.wantPage) << "step " << i;
                EXPECT_EQ(x, s.wantX) << "step " << i;
            }
        }
        // Fatal, because the loop below indexes both lists by the same i.
        ASSERT_EQ(moves.size(), c.moves.size());
        for (size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(moves[i].srcPage, c.moves[i].srcPage);
            EXPECT_EQ(moves[i].srcX, c.moves[i].srcX);
            EXPECT_EQ(moves[i].srcY, c.moves[i].srcY);
            EXPECT_EQ(moves[i].dstPage, c.moves[i].dstPage);
            EXPECT_EQ(moves[i].dstX, c.moves[i].dstX);
            EXPECT_EQ(moves[i].dstY, c.moves[i].dstY);
            EXPECT_EQ(moves[i].extra, c.moves[i].extra);
        }
    }
}

TEST(RectArrangement, SlotNumbersRunOutAtOneHundred) {
    CRectArrangement arrangement;
    ASSERT_EQ(arrangement.Create(100, 2, 2), S_OK);
    WORD slot = 0;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(arrangement.Allocate(1, 2, nullptr, &slot), S_OK);
    // Numbers are handed out upwards from 0, so the hundredth block has slot 99.
    EXPECT_EQ(slot, 99);
    // Half the cells are still free, but no slot number is left.
    EXPECT_EQ(arrangement.Allocate(1, 2, nullptr, &slot), E_NO_MORE_ITEMS);
    // Naming the position does not help: the lack of a slot number refuses this call too.
    EXPECT_EQ(arrangement.AllocateAt(99, 0, 0, 1, 2, nullptr, &slot), E_NO_MORE_ITEMS);
    EXPECT_EQ(arrangement.Free(7), S_OK);
    // Freeing an empty slot gives 1, which is neither S_OK nor a failure code.
    EXPECT_EQ(arrangement.Free(7), 1);
    EXPECT_EQ(arrangement.Allocate(1, 2, nullptr, &slot), S_OK);
    // The freed number is used again for the next block.
    EXPECT_EQ(slot, 7);
}

// A full block that no move can make room for is a search that found nothing; a half block with
// no free column is refused outright.
TEST(RectArrangement, NoRoomIsReportedByShape) {
    CRectArrangement arrangement;
    ASSERT_EQ(arrangement.Create(1, 2, 2), S_OK);
    WORD slot = 0;
    ASSERT_EQ(arrangement.Allocate(1, 2, nullptr, &slot), S_OK);
    // The second half block fills the only page: one page of 2 x 2 cells has room for two blocks
    // of 1 x 2.
    ASSERT_EQ(arrangement.Allocate(1, 2, nullptr, &slot), S_OK);
    // The size test has to come first: for a line shorter than the tail the unsigned subtraction
    // would wrap and compare would throw.
    const auto endsWith = [](const ReportRecorder& r, const std::string& tail) {
        for (const std::string& line : r.lines)
            if (line.size() >= tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    };
    {
        ReportRecorder reports;
        EXPECT_EQ(arrangement.Allocate(2, 2, nullptr, &slot), E_NO_MORE_ITEMS);
        // Both refusals return the same code, so the severity at the end of the report line is
        // what tells them apart. Each block has its own recorder, which keeps the first refusal's
        // lines out of the second check.
        EXPECT_TRUE(endsWith(reports, " : report\n"));
        EXPECT_FALSE(endsWith(reports, " : error\n"));
    }
    {
        ReportRecorder reports;
        EXPECT_EQ(arrangement.Allocate(1, 2, nullptr, &slot), E_NO_MORE_ITEMS);
        EXPECT_TRUE(endsWith(reports, " : error\n"));
        EXPECT_FALSE(endsWith(reports, " : report\n"));
    }
}

TEST(RectArrangement, CreateRefusals) {
    CRectArrangement arrangement;
    // Page count, then cells across and down. 0 and 101 lie just outside the accepted range of 1
    // to 100, and the other three are grids other than 2 x 2.
    const DWORD bad[][3] = {{0, 2, 2}, {101, 2, 2}, {1, 3, 3}, {1, 2, 1}, {1, 1, 2}};
    for (const auto& b : bad) EXPECT_EQ(arrangement.Create(b[0], b[1], b[2]), E_INVALIDARG);
    // After refusals alone there are no slots, so even slot 0 is unknown.
    EXPECT_EQ(arrangement.GetSlotInfo(0, nullptr, nullptr, nullptr, nullptr), E_NOT_FOUND);
}

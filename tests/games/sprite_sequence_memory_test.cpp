// A sequence whose tables cannot be allocated: this program replaces the global operator new so
// that, while armed, any request of at least a given size fails as it would on a full heap.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sequence_writer.h"
#include "games/sprite_sequence.h"
#include "platform/kernel/cp932_literal.h"

namespace {

thread_local std::size_t t_failFrom = 0;  // 0: nothing fails

void* Allocate(std::size_t size) {
    if (t_failFrom != 0 && size >= t_failFrom) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// Every form that pairs with the deletes below is replaced, so that nothing allocated by another
// operator new (the sanitizers' own, under them) comes to std::free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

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
    t_failFrom = 4096;
    const HRESULT hr = seq.Parse(reader, "crowd.Sprite7734.cd3", &message);
    t_failFrom = 0;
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

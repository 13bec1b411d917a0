// The image set's contents list owns its entries: it cannot be copied (two owners would free them
// twice), and its entries go with it, also through a pointer to the list.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "graphics/gaf4_contents_info.h"

namespace {

static_assert(!std::is_copy_constructible_v<C4agContentsInfo>);
static_assert(!std::is_copy_assignable_v<C4agContentsInfo>);
static_assert(std::has_virtual_destructor_v<C4agContentsInfo>);

TEST(ImageSetContents, TheListKeepsItsEntriesInOrderUntilItGoes) {
    auto list = std::make_unique<C4agContentsInfo>();
    for (const char* name : {"bg0000", "bg0001", "立ち絵"}) list->entries.push_back({name});
    ASSERT_EQ(list->entries.size(), 3u);
    EXPECT_EQ(list->entries[0].name, "bg0000");
    EXPECT_EQ(list->entries[2].name, "立ち絵");
    list.reset();  // the sanitizer run finds what it would leave behind
}

}  // namespace

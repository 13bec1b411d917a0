// The contents list of an image set: its entries and their names, owned and freed with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "graphics/gaf4_contents_info.h"

namespace {

static_assert(!std::is_copy_constructible_v<C4agContentsInfo>);
static_assert(!std::is_copy_assignable_v<C4agContentsInfo>);
static_assert(std::has_virtual_destructor_v<C4agContentsInfo>);

TEST(Gaf4ContentsInfo, KeepsItsEntriesInOrderAndFreesThemWithItself) {
    auto info = std::make_unique<C4agContentsInfo>();
    EXPECT_EQ(info->GetCount(), 0u);
    // Names longer than any short-string buffer, so that freeing them is real work.
    const std::string names[] = {std::string(64, 'a') + "\\bg0000",
                                 "背景\\夕焼けの教室と廊下の一枚絵", std::string(300, 'z')};
    for (const std::string& name : names) info->entries.push_back({name});
    ASSERT_EQ(info->GetCount(), 3u);
    for (UINT i = 0; i < info->GetCount(); ++i) EXPECT_EQ(info->entries[i].name, names[i]) << i;
    info.reset();
}

}  // namespace

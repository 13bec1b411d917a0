// Texture records of the game screens: a record released gives its video texture back to the
// graphics object, deletes its system texture and is zeroed, and CQorTexture releases every
// record it holds when it goes.
#include <gtest/gtest.h>

#include "graphics/qor_texture.h"
#include "graphics_test_support.h"

namespace {

using KitTextureRecords = gfxtest::GraphicsTest;

// A record with a system texture of that edge, and a video texture made from it when asked.
void Fill(STextureRecord* record, UINT edge, bool video) {
    auto* system = new CSTexture;
    ASSERT_EQ(system->Create(&g_Graphics, edge, D3DFMT_A8R8G8B8), S_OK);
    record->system = system;
    record->imageSize = SIZE{static_cast<LONG>(edge), static_cast<LONG>(edge)};
    if (video) {
        ASSERT_EQ(CreateVideoFromSystem(record, system, D3DFMT_UNKNOWN, "record"), S_OK);
    }
}

TEST_F(KitTextureRecords, AReleasedRecordIsZeroed) {
    const size_t before = g_Graphics.GetTextureCount();
    STextureRecord record;
    Fill(&record, 16, true);
    record.reserved[2] = 7;
    EXPECT_EQ(g_Graphics.GetTextureCount(), before + 1);
    ReleaseTextureRecord(&record);
    EXPECT_EQ(g_Graphics.GetTextureCount(), before);
    EXPECT_EQ(record.video, nullptr);
    EXPECT_EQ(record.system, nullptr);
    EXPECT_EQ(record.reserved[2], 0u);
    EXPECT_EQ(record.imageSize.cx, 0);
}

TEST_F(KitTextureRecords, CQorTextureReleasesEveryRecord) {
    const size_t before = g_Graphics.GetTextureCount();
    {
        CQorTexture textures;
        textures.records.resize(4);
        Fill(&textures.records[0], 16, true);
        Fill(&textures.records[1], 32, false);  // a system texture alone
        Fill(&textures.records[3], 8, true);    // record 2 stays empty
        EXPECT_EQ(g_Graphics.GetTextureCount(), before + 2);
    }
    EXPECT_EQ(g_Graphics.GetTextureCount(), before);
}

}  // namespace

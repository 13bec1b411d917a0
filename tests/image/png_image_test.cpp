/*
 * Saves pictures from CPng to files and loads them back, passing through an optional rectangle, a
 * row callback and a byte transform. The pixel values encode their own index, so a check on one
 * byte shows which source pixel landed there. The second test follows a palette file into RGBA and
 * out again, and makes sure a failed save leaves the picture usable.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/png_image.h"
#include "image_test_support.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "support/test_folder.h"

namespace {

// The stream is stored XORed with a byte that depends on its offset.
void Mask(void* data, UINT length, UINT offset, void*) {
    // XOR with the same byte twice restores the data, so one function serves saving and loading.
    // The key follows the offset in the stream, 1 at offset 0, 8 at 1, 15 at 2, so the result does
    // not depend on how the data is split into calls.
    auto* p = static_cast<BYTE*>(data);
    for (UINT i = 0; i < length; ++i) p[i] ^= static_cast<BYTE>((offset + i) * 7 + 1);
}

// Counts its calls through arg and returns 0, with which the save or load carries on.
UINT CountRows(UINT, UINT, void* arg) {
    ++*static_cast<UINT*>(arg);
    return 0;
}

TEST(PngImage, SavesAndLoadsThroughTransformsAndRectangles) {
    TestFolder folder;
    CPng image;
    EXPECT_EQ(image.SaveFile(folder.Program("x.png").c_str(), nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              19u);
    EXPECT_EQ(image.Create(0, 5), 4u);
    ASSERT_EQ(image.Create(5, 4), 0u);
    // Twenty pixels of a 5 x 4 picture: byte 0 is ten times the pixel index and alpha is 200 plus
    // the index.
    for (UINT i = 0; i < 20; ++i) {
        BYTE* p = image.GetBits() + 4 * i;
        p[0] = static_cast<BYTE>(i * 10), p[1] = 1, p[2] = 2, p[3] = static_cast<BYTE>(200 + i);
    }
    // A refused colour type must leave the layout as it was.
    EXPECT_EQ(image.SetColorType(4), 4u);
    EXPECT_EQ(image.GetColorType(), static_cast<UINT>(PNG_LAYOUT_RGBA));
    const RECT outside{10, 10, 20, 20};
    EXPECT_EQ(image.SaveFile(folder.Program("x.png").c_str(), &outside, nullptr, nullptr, nullptr,
                             nullptr),
              17u);
    const RECT part{1, -3, 99, 3};  // clamped to (1, 0) - (5, 3)
    UINT rows = 0;
    ASSERT_EQ(
        image.SaveFile(folder.Program("x.png").c_str(), &part, CountRows, &rows, Mask, nullptr),
        0u);
    EXPECT_EQ(rows, 3u);

    CPng back;
    EXPECT_NE(back.LoadFile(folder.Program("x.png").c_str(), nullptr, nullptr, nullptr, nullptr),
              0u)
        << "masked bytes are no PNG";
    // The count is reset because the callback keeps adding to it; the same image object is used
    // again after its failed load.
    rows = 0;
    ASSERT_EQ(back.LoadFile(folder.Program("x.png").c_str(), CountRows, &rows, Mask, nullptr), 0u);
    EXPECT_EQ(rows, 3u);
    ASSERT_EQ(back.GetWidth(), 4u);
    ASSERT_EQ(back.GetHeight(), 3u);
    EXPECT_EQ(back.GetPitch(), 16u);
    // Pixel (1, 0) has index 1, so 1 * 10 = 10. Pixel (1, 1) has index 6, so its alpha is 206,
    // found one 16-byte row down.
    EXPECT_EQ(back.GetBits()[0], 10);        // pixel (1, 0)
    EXPECT_EQ(back.GetBits()[16 + 3], 206);  // pixel (1, 1) alpha
}

TEST(PngImage, PalettesLoadAsRgbaAndOnePixelColumnsWork) {
    TestFolder folder;
    imagetest::PngDesc desc;
    desc.width = 1, desc.height = 3, desc.colorType = 3, desc.bitDepth = 8;
    desc.palette = {9, 8, 7, 6, 5, 4};
    // The indices 0, 1, 0 give rows of (9, 8, 7), (6, 5, 4) and (9, 8, 7).
    TestFolder::WriteFile(folder / "p.png", imagetest::MakePng(desc, {0, 1, 0}));
    CPng image;
    UINT rows = 0;
    ASSERT_EQ(image.LoadFile(folder.Program("p.png").c_str(), CountRows, &rows, nullptr, nullptr),
              0u);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(image.GetColorType(), static_cast<UINT>(PNG_LAYOUT_RGBA));
    // At 4 bytes a row, byte 4 is the red of row 1, byte 7 its alpha, which is opaque since the
    // file has no transparency, and byte 8 the red of row 2.
    EXPECT_EQ(image.GetBits()[4], 6);
    EXPECT_EQ(image.GetBits()[7], 255);
    ASSERT_EQ(image.SaveFile(folder.Program("q.png").c_str(), nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              0u);
    CPng again;
    ASSERT_EQ(again.LoadFile(folder.Program("q.png").c_str(), nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(again.GetColorType(), static_cast<UINT>(PNG_LAYOUT_RGBA))
        << "written as colour type 6";
    EXPECT_EQ(again.GetBits()[8], 9);

    // A save that fails in the writer keeps the picture: it can be saved elsewhere.
    HANDLE readOnly = CreateFileA(folder.Program("q.png").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle was opened for reading, so the first write fails and the save reports 11.
    EXPECT_EQ(again.Save(readOnly, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 11u);
    CloseHandle(readOnly);
    ASSERT_NE(again.GetBits(), nullptr);
    EXPECT_EQ(again.GetWidth(), 1u);
    EXPECT_EQ(again.GetBits()[8], 9);
    ASSERT_EQ(again.SaveFile(folder.Program("r.png").c_str(), nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              0u);
    EXPECT_EQ(
        again.LoadFile(folder.Program("none.png").c_str(), nullptr, nullptr, nullptr, nullptr), 6u);
}

}  // namespace

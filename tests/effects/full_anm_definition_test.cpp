// The animation definitions: their record layout, the lists they carry and the files refused;
// the writer and the tool's lists.
#include <gtest/gtest.h>

#include <vector>

#include "data/cd3_reader.h"
#include "effects/full_anm_definition.h"
#include "formats/anm_writer.h"
#include "formats/cd3_writer.h"

namespace {

// The defaults form a valid file, so a test changes just the part it is about. Frames come in
// threes: the frame number, how long it is held, and a step.
struct Records {
    std::vector<WORD> ids{1, 2, 3, 0};
    std::vector<DWORD> head{0, 30, 14};  // layout, SE delay, SE number
    std::vector<DWORD> images{1, 2};
    std::vector<DWORD> frames{0, 10, 16, 1, 20, 256};
};

// Lays the three lists one after another and writes one entry per id, in the order of ids. With
// the defaults the lists start at 0, 12 and 20 and the data ends at 44.
std::vector<BYTE> Build(const Records& r) {
    const std::vector<DWORD>* lists[3] = {&r.head, &r.images, &r.frames};
    // An empty list takes no room: the next record starts where it would have.
    std::vector<DWORD> at;
    DWORD pos = 0;
    for (int k = 0; k < 3; ++k) {
        at.push_back(pos);
        pos += static_cast<DWORD>(lists[k]->size() * 4);
    }
    at.push_back(pos);
    kqtools::Cd3Builder exact;
    for (int k = 0; k < 3; ++k)
        for (DWORD v : *lists[k]) exact.AddU32(v);
    for (std::size_t i = 0; i < r.ids.size(); ++i) {
        // Ids 1 to 3 point at their own list wherever they stand in the order, so {2, 1, 3, 0}
        // gives entries at 12, 0, 20 and 44. The end mark 0 and unknown ids such as 4 point at the
        // end of the data.
        const DWORD which = r.ids[i] == 0 ? 3 : (r.ids[i] <= 3 ? r.ids[i] - 1u : 3u);
        exact.AddEntry(r.ids[i], 0, at[which]);
    }
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_TRUE(exact.Build(&bytes, &error)) << error;
    return bytes;
}

HRESULT Parse(const Records& r, FullAnmDefinition* def) {
    // The bytes are declared before the reader and so outlive it, whether or not it keeps pointing
    // into them.
    const std::vector<BYTE> bytes = Build(r);
    CCdReader3Factor reader;
    // A file the reader itself turns down gives E_FAIL, which keeps it apart from the E_BAD_RECORD
    // the refusal tests wait for.
    if (FAILED(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()))))
        return E_FAIL;
    return ParseFullAnmDefinition(&reader, def);
}

TEST(FullAnmDefinition, ReadsTheHeadTheImagesAndTheFrames) {
    Records r;
    r.head = {1, 1, 18};
    r.images = {512, 513};
    // Layout 1 has three frames per image, so two images give frames 0 to 5 and 5 is the last one
    // allowed. A hold of 0 is accepted.
    r.frames = {0, 0, 1, 5, 1, 256};
    FullAnmDefinition def;
    ASSERT_EQ(Parse(r, &def), S_OK);
    EXPECT_EQ(def.layout, 1u);
    EXPECT_EQ(def.FramesPerImage(), 3u);
    EXPECT_EQ(def.seDelay, 1u);
    EXPECT_EQ(def.seNumber, 18u);
    EXPECT_EQ(def.imageIds, (std::vector<DWORD>{512, 513}));
    ASSERT_EQ(def.frames.size(), 2u);
    EXPECT_EQ(def.frames[1].frame, 5u);
    EXPECT_EQ(def.frames[1].hold, 1u);
    EXPECT_EQ(def.frames[1].step, 256u);
}

// Each case starts from the valid defaults and breaks one thing, so the refusal can be put down to
// that.
TEST(FullAnmDefinition, RefusesBrokenFiles) {
    struct Case {
        const char* what;
        Records r;
    };
    std::vector<Case> cases;
    cases.push_back({"records out of order", Records{}});
    cases.back().r.ids = {2, 1, 3, 0};
    cases.push_back({"a wrong id", Records{}});
    cases.back().r.ids = {1, 2, 4, 0};
    cases.push_back({"no end mark", Records{}});
    cases.back().r.ids = {1, 2, 3};
    cases.push_back({"a record after the end mark", Records{}});
    cases.back().r.ids = {1, 2, 3, 0, 0};
    cases.push_back({"layout 2", Records{}});
    cases.back().r.head = {2, 0, 0};
    cases.push_back({"no images", Records{}});
    cases.back().r.images = {};
    cases.push_back({"no frames", Records{}});
    cases.back().r.frames = {};
    cases.push_back({"a frame past the images", Records{}});
    // Layout 0 has one frame per image, so with two images frame 2 is the first past the end.
    cases.back().r.frames = {2, 1, 1};
    cases.push_back({"layout 1 frame past the images", Records{}});
    cases.back().r.head = {1, 0, 0};
    // With layout 1 the same two images reach to frame 5, so 6 is the first refused.
    cases.back().r.frames = {6, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullAnmDefinition def;
        EXPECT_EQ(Parse(c.r, &def), E_BAD_RECORD);
    }
}

TEST(FullAnmDefinition, OffsetsGoingBackwardsOrPastTheDataAreRefused) {
    for (DWORD bad : {DWORD{4}, DWORD{0x7FFFFFF0}}) {
        SCOPED_TRACE(bad);
        kqtools::Cd3Builder b;
        // Seven values make 28 bytes: the head at 0, one image id at 12 and one frame at 16.
        // Record 3 belongs at 16; 4 lies before record 2 and 0x7FFFFFF0 far past the end.
        for (DWORD v : {0u, 0u, 0u, 1u, 0u, 1u, 1u}) b.AddU32(v);
        b.AddEntry(1, 0, 0);
        b.AddEntry(2, 0, 12);
        b.AddEntry(3, 0, bad);  // before record 2, or far past the data
        b.AddEntry(0, 0, 28);
        std::vector<BYTE> bytes;
        std::string error;
        ASSERT_TRUE(b.Build(&bytes, &error));
        CCdReader3Factor reader;
        // The container loads with either offset, so the refusal below comes from the definition
        // parser.
        ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
        FullAnmDefinition def;
        EXPECT_EQ(ParseFullAnmDefinition(&reader, &def), E_BAD_RECORD);
    }
}

TEST(FullAnmDefinition, TheWritersFilesReadBackAsTheToolsListsSay) {
    kqtools::AnmDefinition anm;
    anm.layout = 1;
    std::string error;
    // The sound is written as delay:number and each picture as frame:hold:step, with commas
    // between list items.
    ASSERT_TRUE(kqtools::ParseAnmSound("30:14", &anm.seDelay, &anm.seNumber, &error)) << error;
    ASSERT_TRUE(kqtools::ParseAnmImageIds("512,513", &anm.imageIds, &error)) << error;
    ASSERT_TRUE(kqtools::ParseAnmPictures("0:0:1,5:1:256", &anm.pictures, &error)) << error;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(kqtools::BuildAnm(anm, &bytes, &error)) << error;
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    FullAnmDefinition def;
    ASSERT_EQ(ParseFullAnmDefinition(&reader, &def), S_OK);
    EXPECT_EQ(def.layout, 1u);
    EXPECT_EQ(def.seDelay, 30u);
    EXPECT_EQ(def.seNumber, 14u);
    EXPECT_EQ(def.imageIds, (std::vector<DWORD>{512, 513}));
    ASSERT_EQ(def.frames.size(), 2u);
    EXPECT_EQ(def.frames[0].step, 1u);
    EXPECT_EQ(def.frames[1].frame, 5u);
    EXPECT_EQ(def.frames[1].hold, 1u);
    EXPECT_EQ(def.frames[1].step, 256u);
}

// The writer applies the parser's limits on layouts, lists and frame numbers and also refuses
// image id 0, since ids count from 1. Each refusal must come with a message.
TEST(FullAnmDefinition, TheWriterRefusesWhatTheGameWouldRefuse) {
    struct Case {
        const char* what;
        DWORD layout;
        std::vector<DWORD> ids;
        std::vector<kqtools::AnmPicture> pictures;
    };
    const Case cases[] = {
        {"layout 2", 2, {1}, {{0, 1, 1}}},
        {"no images", 0, {}, {{0, 1, 1}}},
        {"no pictures", 0, {1}, {}},
        {"image id 0", 0, {0}, {{0, 1, 1}}},
        {"a picture past the images", 0, {1, 2}, {{2, 1, 1}}},
        {"layout 1 picture past the images", 1, {1, 2}, {{6, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kqtools::AnmDefinition anm;
        anm.layout = c.layout;
        anm.imageIds = c.ids;
        anm.pictures = c.pictures;
        std::vector<BYTE> bytes;
        std::string error;
        EXPECT_FALSE(kqtools::BuildAnm(anm, &bytes, &error));
        EXPECT_FALSE(error.empty());
    }
    std::vector<DWORD> ids;
    std::vector<kqtools::AnmPicture> pictures;
    DWORD delay = 0, number = 0;
    std::string error;
    // Empty items, a sign and letters are refused, and so is 4294967296, one more than a DWORD can
    // hold.
    for (const char* bad : {"", "1,", "1,,2", "x", "-1", "4294967296"})
        EXPECT_FALSE(kqtools::ParseAnmImageIds(bad, &ids, &error)) << bad;
    // A picture needs exactly three numbers, and a comma at the end promises another item that is
    // missing.
    for (const char* bad : {"0:1", "0:1:2:3", "0:1:2,", "0:1:x"})
        EXPECT_FALSE(kqtools::ParseAnmPictures(bad, &pictures, &error)) << bad;
    // The sound needs exactly two numbers, and neither may be left empty.
    for (const char* bad : {"30", "30:14:1", ":14"})
        EXPECT_FALSE(kqtools::ParseAnmSound(bad, &delay, &number, &error)) << bad;
}

TEST(FullAnmDefinition, ImageIdsNameAFileAndAnImage) {
    struct Case {
        DWORD id;
        const char* file;
        INT index;
    };
    // A file holds 512 images and ids count from 1: the file number is (id - 1) / 512 and the
    // index the remainder. Id 512 gives file 0, index 511; id 513 gives file 1, index 0.
    for (const Case& c :
         {Case{1, "bg0000.4ag", 0}, Case{512, "bg0000.4ag", 511}, Case{513, "bg0001.4ag", 0}}) {
        char file[260];
        INT index = -1;
        FullAnmImageFile(c.id, file, &index);
        EXPECT_STREQ(file, c.file);
        EXPECT_EQ(index, c.index);
    }
}

}  // namespace

// The movie textures' save block: its bytes, and what a load leaves in the global-work table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "movie/movie_texture_record.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

using Bytes = std::vector<BYTE>;

// Appends the value low byte first: 40 becomes 28 00 00 00 in hex.
void PutU32(Bytes* b, DWORD v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// "m", priorities 40 and 70, not stopping, loop, extra draw, alpha 200, the name, background 3.
Bytes PlayingSlot(const std::string& name) {
    // Offsets in the slot: tag 0, the two priorities 1 and 5, not stopping 9, loop 10, extra draw
    // 11, alpha 12, name length 13, name from 17, then the background number. The name has no
    // terminating zero; its length alone tells where the background starts.
    Bytes b{'m'};
    PutU32(&b, 40);
    PutU32(&b, 70);
    b.insert(b.end(), {1, 1, 1, 200});
    PutU32(&b, static_cast<DWORD>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    PutU32(&b, 3);
    return b;
}

// Wraps slots into a whole block with a valid CRC over the count and the slots, high byte first.
// The count is not the number of slots: the tests write 1 before two slots, and 0 before none.
Bytes Block(DWORD count, const Bytes& slots) {
    Bytes b;
    PutU32(&b, count);
    b.insert(b.end(), slots.begin(), slots.end());
    WORD crc = 0;
    CalcCRC16(b.data(), static_cast<DWORD>(b.size()), &crc);
    b.push_back(static_cast<BYTE>(crc >> 8));
    b.push_back(static_cast<BYTE>(crc));
    return b;
}

// Feeds hand-built bytes to the loader through a temporary file and looks at the record it leaves
// in the global-work table. That table is shared by the whole process, so TearDown takes the
// record out.
class MovieTextureRecordTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = kqtest::NewTempFile("kq_movie_record"); }
    void TearDown() override {
        delete GlobalWorkTable::Erase(CGW_MovieTexture::kKind);
        std::filesystem::remove(path_);
    }
    HRESULT Load(const Bytes& bytes) {
        // The temporary stream closes at the end of this statement, so all bytes are in the file
        // before it is opened for reading.
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        HANDLE file = CreateFileA(platform::ToProgramPath(path_).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        // The loader is told to expect two slots, so blocks with a count of 1 must carry two.
        const HRESULT hr = LoadMovieTextures(2, file);
        CloseHandle(file);
        return hr;
    }
    static CGW_MovieTexture* Record() {
        // Gives null both when there is no record and when the one found is of another type.
        return dynamic_cast<CGW_MovieTexture*>(GlobalWorkTable::Find(CGW_MovieTexture::kKind));
    }

    std::string path_;
};

TEST_F(MovieTextureRecordTest, WrittenSlotsAreTheTaggedFieldsByteForByte) {
    // notStopping is not set here, yet the expected bytes hold 1 for it, as for a movie whose stop
    // was not asked.
    MovieTextureRecord playing;
    playing.drawPriority = 40;
    playing.extraDrawPriority = 70;
    playing.loop = 1;
    playing.extraDraw = 1;
    playing.targetAlpha = 200;
    std::strcpy(playing.name, "movie\\op07.avi");
    playing.thumbnailBgNo = 3;
    HANDLE file = CreateFileA(platform::ToProgramPath(path_).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CAttachFileCRC out(file);
    const DWORD count = 1;
    // The count goes through the same CRC object as the slots, because the checksum at the end
    // covers it too.
    out.Write(&count, 4);
    WriteMovieTextureSlot(&out, &playing);
    // A null record writes the single byte 'M', the mark of an empty slot.
    WriteMovieTextureSlot(&out, nullptr);
    out.WriteCRC();
    CloseHandle(file);

    // The name has 14 characters, so the slot takes 17 + 14 + 4 = 35 bytes, and the file 4 + 35 +
    // 1 + 2 = 42 with the count, the empty slot and the CRC.
    Bytes slots = PlayingSlot("movie\\op07.avi");
    slots.push_back('M');
    std::ifstream in(path_, std::ios::binary);
    const Bytes got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, Block(1, slots));
}

TEST_F(MovieTextureRecordTest, LoadKeepsPlayingSlotsAndEmptiesTheOthers) {
    // The empty slot comes first: the second one is read correctly only if 'M' takes up exactly
    // one byte.
    Bytes slots{'M'};
    const Bytes second = PlayingSlot("ed03");
    slots.insert(slots.end(), second.begin(), second.end());
    ASSERT_EQ(Load(Block(1, slots)), S_OK);
    CGW_MovieTexture* record = Record();
    ASSERT_NE(record, nullptr);
    // An empty name is how the record shows a slot without a movie.
    EXPECT_STREQ(record->records[0].name, "");
    EXPECT_STREQ(record->records[1].name, "ed03");
    EXPECT_EQ(record->records[1].drawPriority, 40u);
    EXPECT_EQ(record->records[1].extraDrawPriority, 70u);
    EXPECT_EQ(record->records[1].notStopping, 1);
    EXPECT_EQ(record->records[1].loop, 1);
    EXPECT_EQ(record->records[1].extraDraw, 1);
    EXPECT_EQ(record->records[1].targetAlpha, 200);
    EXPECT_EQ(record->records[1].thumbnailBgNo, 3u);

    // A second load replaces the record.
    ASSERT_EQ(Load(Block(1, Bytes{'M', 'M'})), S_OK);
    ASSERT_NE(Record(), nullptr);
    // This slot held "ed03" after the first load, so an empty name shows that nothing was carried
    // over.
    EXPECT_STREQ(Record()->records[1].name, "");
}

TEST_F(MovieTextureRecordTest, EachFlagByteIsReadFromItsOwnPlace) {
    Bytes slots = PlayingSlot("op");
    // Index 10 is the tag byte, eight bytes of priorities and the not-stopping flag passed over.
    // With one flag differing from its neighbours, a reader that mixes up their places is caught.
    slots[10] = 0;  // not looping, the other flags set
    slots.push_back('M');
    ASSERT_EQ(Load(Block(1, slots)), S_OK);
    ASSERT_NE(Record(), nullptr);
    const MovieTextureRecord& r = Record()->records[0];
    EXPECT_EQ(r.notStopping, 1);
    EXPECT_EQ(r.loop, 0);
    EXPECT_EQ(r.extraDraw, 1);
    EXPECT_EQ(r.targetAlpha, 200);
}

TEST_F(MovieTextureRecordTest, BrokenBlocksFail) {
    Bytes badCrc = Block(1, Bytes{'M', 'M'});
    // Changes the CRC and leaves the content intact, so the load gets through the slots and fails
    // at the end.
    badCrc.back() ^= 1;
    // Block gives this a correct CRC, so the failure comes from the name's length: 24 characters
    // are the most a load accepts.
    Bytes longName = PlayingSlot(std::string(25, 'a'));
    longName.push_back('M');
    const Bytes atLimit = [] {
        Bytes s = PlayingSlot(std::string(24, 'a'));
        s.push_back('M');
        return s;
    }();
    // `recorded` separates two kinds of failure: a wrong CRC leaves the record in the table, while
    // a name too long or a file cut short leaves none. The cut block ends after one of the four
    // bytes of the first priority.
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT result;
        bool recorded;
    } const cases[] = {
        {"no movies", Block(0, {}), S_OK, false},
        {"bad CRC", badCrc, E_BAD_RECORD, true},
        {"name of 25", Block(1, longName), E_BAD_RECORD, false},
        {"name of 24", Block(1, atLimit), S_OK, true},
        {"cut short", Bytes{1, 0, 0, 0, 'm', 1}, E_HANDLE_EOF, false},
    };
    for (const Case& c : cases) {
        // Removes the record of the case before, so that one left by an earlier load cannot pass
        // for this one's.
        delete GlobalWorkTable::Erase(CGW_MovieTexture::kKind);
        EXPECT_EQ(Load(c.bytes), c.result) << c.what;
        EXPECT_EQ(Record() != nullptr, c.recorded) << c.what;
    }
}

}  // namespace

// The adventure's own save bytes: the "ADVs" chunk and the list of sounds held by variables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "adventure/adventure_state.h"
#include "core/crc.h"
#include "core/result_codes.h"
#include "data/file.h"
#include "platform/kernel/path_map.h"
#include "support/report_recorder.h"
#include "support/temp_path.h"

namespace {

using namespace AdvPart;

// Packs, damages and reads back the adventure's save bytes, checking both what is restored and
// what is refused. The chunk tests work on a buffer in memory, while the SoundList fixture goes
// through a temporary file because the list is read from a file handle. Refresh recomputes the CRC
// over all but the last two bytes and stores it high byte first, so that a deliberately changed
// chunk gets past the CRC and reaches the other checks. List builds sound lists with the same CRC
// order, and its output also serves as the expected result for the writer.
void Refresh(BYTE* chunk) {
    const WORD crc = CalcCRC16(chunk, ADVS_SIZE - 2, nullptr);
    chunk[ADVS_SIZE - 2] = static_cast<BYTE>(crc >> 8);
    chunk[ADVS_SIZE - 1] = static_cast<BYTE>(crc);
}

TEST(AdvsChunk, RoundTripsEveryField) {
    CTWork_Adventure a;
    a.restartFromEntry = 1;
    a.gameEnded = 1;
    a.sceneRestartPending = 1;
    a.reservedFlag = 1;
    // A negative value shows that the sign survives packing.
    a.sequenceState = -3;
    a.sceneEffectId = 7;
    a.vibrate = {1, 0x1234, {}};
    a.shake.active = 1;
    // Each effect gets a different priority, so two fields swapped in the layout would show up.
    a.shake.drawPriority = 0x2345;
    a.focusLines.active = 1;
    a.focusLines.drawPriority = 0x3456;
    a.blur.active = 1;
    a.blur.drawPriority = 0x4567;
    a.wedObject.active = 1;
    a.wedObject.parameter = 99;
    std::strcpy(a.wedObject.name, "room");
    a.wedObject.visible = 1;
    std::strcpy(a.wedObject.animation, "walk");
    a.wedObject.animationFlag = 1;
    BYTE chunk[ADVS_SIZE];
    PackAdvsChunk(a, chunk);
    EXPECT_EQ(std::memcmp(chunk, "ADVs", 4), 0);
    EXPECT_EQ(chunk[4], 1);
    EXPECT_EQ(chunk[40], 1);   // the 3D object's flag
    EXPECT_EQ(chunk[568], 1);  // its animation's flag, the last byte under the CRC
    // Unpacking into a second, new work means the values checked below can only come from the
    // bytes.
    CTWork_Adventure b;
    ASSERT_EQ(UnpackAdvsChunk(chunk, &b), S_OK);
    EXPECT_EQ(b.sequenceState, -3);
    EXPECT_EQ(b.sceneEffectId, 7u);
    EXPECT_EQ(b.vibrate.drawPriority, 0x1234u);
    EXPECT_EQ(b.shake.drawPriority, 0x2345u);
    EXPECT_EQ(b.focusLines.drawPriority, 0x3456u);
    EXPECT_EQ(b.blur.drawPriority, 0x4567u);
    EXPECT_EQ(b.wedObject.parameter, 99u);
    EXPECT_STREQ(b.wedObject.name, "room");
    EXPECT_STREQ(b.wedObject.animation, "walk");
    // Six flags of 1 each: a lost one would make the sum fall short of 6.
    EXPECT_EQ(b.restartFromEntry + b.gameEnded + b.sceneRestartPending + b.reservedFlag +
                  b.wedObject.visible + b.wedObject.animationFlag,
              6);
}

TEST(AdvsChunk, RefusesAnotherTagVersionOrCrcAndLeavesTheWorkAlone) {
    struct Case {
        const char* what;
        size_t offset;
        BYTE value;
        bool refresh;  // the CRC made right again after the change
        const char* logged;
    };
    // The tag and version rows get a correct CRC again, so their refusal must come from the tag or
    // version itself. The last row changes byte 100, inside the 3D object's name, and keeps the
    // old CRC.
    const Case cases[] = {
        {"tag", 0, 'a', true, "error"},
        {"version 2", 4, 2, true, "invalid format version : 0x00000002"},
        {"crc", 100, 0x55, false, "error"},
    };
    CTWork_Adventure source;
    // A non-zero id in the source makes the final check meaningful: a target still at 0 shows that
    // nothing was copied before the refusal.
    source.sceneEffectId = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BYTE chunk[ADVS_SIZE];
        PackAdvsChunk(source, chunk);
        chunk[c.offset] = c.value;
        if (c.refresh) Refresh(chunk);
        ReportRecorder log;
        CTWork_Adventure target;
        EXPECT_EQ(UnpackAdvsChunk(chunk, &target), E_BAD_CHUNK);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_EQ(target.sceneEffectId, 0u);
    }
}

TEST(AdvsChunk, NamesWithoutTheirEndAreCutTo260AndLogged) {
    CTWork_Adventure source;
    BYTE chunk[ADVS_SIZE];
    PackAdvsChunk(source, chunk);
    std::memset(chunk + 45, 'n', ADV_NAME_SIZE);   // the 3D object's name fills its field
    std::memset(chunk + 307, 'a', ADV_NAME_SIZE);  // so does the animation's
    // Without a new CRC the chunk would be refused before the names are looked at.
    Refresh(chunk);
    ReportRecorder log;
    CTWork_Adventure target;
    // A name without its terminating zero is no reason to refuse the chunk: it is cut to 260
    // characters and the rest still loads.
    ASSERT_EQ(UnpackAdvsChunk(chunk, &target), S_OK);
    EXPECT_EQ(std::strlen(target.wedObject.name), 260u);
    EXPECT_EQ(std::strlen(target.wedObject.animation), 260u);
    EXPECT_TRUE(log.Contains("name cut to 260"));
}

// The sound-handle list read from a file of given bytes.
class SoundList : public ::testing::Test {
protected:
    // Puts the bytes into a temporary file and runs the reader on it. The path is made on the
    // first call and reused, so each later call in a test overwrites the previous contents.
    HRESULT Read(const std::vector<BYTE>& bytes, CTWork_Adventure* adv) {
        if (path_.empty()) path_ = kqtest::NewTempFile("kq_sound_list");
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before it is opened again.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        CRWFile file;
        EXPECT_EQ(file.Open(platform::ToProgramPath(path_.string()).c_str(), true, false, false),
                  S_OK);
        return ReadSoundHandleList(adv, file.GetHandle());
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Writes each word low byte first, so 0x8010 becomes 10 80 00 00, then the CRC high byte
    // first. With goodCrc false the lowest CRC bit is flipped, which guarantees a mismatch.
    static std::vector<BYTE> List(std::vector<DWORD> words, bool goodCrc = true) {
        std::vector<BYTE> out;
        for (DWORD w : words)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(w >> (8 * i)));
        const WORD crc =
            CalcCRC16(out.data(), static_cast<DWORD>(out.size()), nullptr) ^ (goodCrc ? 0 : 1);
        out.push_back(static_cast<BYTE>(crc >> 8));
        out.push_back(static_cast<BYTE>(crc));
        return out;
    }

    std::filesystem::path path_;
};

TEST_F(SoundList, EntriesWithoutASoundComeBackWithoutHandles) {
    CTWork_Adventure adv;
    // The words are a count followed by pairs of sound number and variable index. Both entries
    // here have sound number 0, so they are kept in the table with handle 0 and no sound object.
    ASSERT_EQ(Read(List({2, 0, 0x8010, 0, 0x8011}), &adv), S_OK);
    ASSERT_EQ(adv.soundHandles.size(), 2u);
    EXPECT_EQ(adv.soundHandles.at(0x8010).handle, 0u);
    EXPECT_EQ(adv.soundHandles.at(0x8011).sound, nullptr);
}

TEST_F(SoundList, ACountBeyondTheFileOrABadCrcEmptiesTheTable) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // An entry takes 8 bytes. The first two rows have a correct CRC but claim more entries than
    // follow: a count of 2 needs 16 bytes where 8 are present. The last row has the right count
    // and only the CRC is wrong.
    const Case cases[] = {
        {"count beyond the bytes", List({0x10000000, 0, 0x8010})},
        {"count one too many", List({2, 0, 0x8010})},
        {"bad crc", List({1, 0, 0x8010}, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportRecorder log;
        CTWork_Adventure adv;
        EXPECT_EQ(Read(c.bytes, &adv), E_BAD_RECORD);
        // The bad CRC row holds a complete entry, so an empty table shows that entries read before
        // a failure are not kept.
        EXPECT_TRUE(adv.soundHandles.empty());
    }
}

TEST_F(SoundList, WrittenListReadsBack) {
    CTWork_Adventure adv;
    // The map key and variableIndex are set to the same value, as the entry names its own
    // variable.
    adv.soundHandles[0x8012].variableIndex = 0x8012;
    adv.soundHandles[0x8012].soundNumber = 300;  // no sound object: written as 0
    const std::filesystem::path path = kqtest::NewTempFile("kq_sound_out");
    {
        // The inner block ends the CRWFile before the file is read back and removed.
        CRWFile file;
        ASSERT_EQ(file.Open(platform::ToProgramPath(path.string()).c_str(), true, true, true),
                  S_OK);
        ASSERT_EQ(WriteSoundHandleList(&adv, file.GetHandle()), S_OK);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // Comparing with List holds the writer to the layout the reader tests use: three words and the
    // CRC, 14 bytes in all.
    EXPECT_EQ(bytes, List({1, 0, 0x8012}));
}

}  // namespace

// The save chunks "VIBB", "SHAK" and "SMTH": written and read back, and refused when damaged.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../support/report_recorder.h"
#include "core/crc.h"
#include "data/file.h"
#include "effects/effect_chunk.h"
#include "effects/shake.h"
#include "effects/smooth.h"
#include "effects/vibrate.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

// Gives each test its own temporary file, through which both helpers pass their bytes, so a later
// call replaces what an earlier one left.
class ChunkFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = kqtest::NewTempFile("kq_effect_chunk");
        ASSERT_FALSE(path.empty());
    }
    void TearDown() override { std::remove(path.c_str()); }

    // The bytes a writer leaves in the file.
    std::vector<BYTE> Written(const std::function<HRESULT(IRWFile*)>& write) {
        CRWFile file;
        EXPECT_EQ(file.Open(platform::ToProgramPath(path).c_str(), true, true, true), S_OK);
        EXPECT_EQ(write(&file), S_OK);
        // Closed before the plain read below, so that the bytes are out of the writer's hands when
        // the file is opened a second time.
        file.Close();
        std::vector<BYTE> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            // An int, not a char: the last "VIBB" word is 0xFFFFFFFF, and its 0xFF bytes must stay
            // distinct from EOF.
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<BYTE>(c));
            std::fclose(f);
        }
        return bytes;
    }
    HRESULT Read(const std::vector<BYTE>& bytes, const std::function<HRESULT(IRFile*)>& read) {
        // Mode "wb" empties the file first, so a shortened chunk is not completed by the tail of
        // an earlier, longer one.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        CRWFile file;
        EXPECT_EQ(file.Open(platform::ToProgramPath(path).c_str(), true, false, false), S_OK);
        return read(&file);
    }

    std::string path;
};

// Each case takes one chunk through the same steps: write it, check its size, tag and CRC, feed
// three damaged copies to the reader, then the good one.
TEST_F(ChunkFile, EachChunkRoundTripsAndRefusesAWrongTagOrAChangedField) {
    const DWORD vib[VIB_WORDS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x10000, 0xFFFFF, 0xFFFFFFFF};
    const ShakeParams shake{-12, 34, 100, 4, 1, 1};
    const DWORD smooth[SMOOTH_WORDS] = {5, 3, 200};
    struct Case {
        // The size is the tag's 4 bytes, the fields and 2 bytes of CRC: "VIBB" has 13 words, so 4
        // + 52 + 2 = 58, and "SMTH" has 3, so 4 + 12 + 2 = 18.
        const char* tag;
        size_t size;
        std::function<HRESULT(IRWFile*)> write;
        std::function<HRESULT(IRFile*)> readBack;  // reads and compares; S_OK when equal
        std::function<bool()> untouched;           // the reader's output after a refusal
    };
    // Zeroed and shared by all reads of a case. The untouched checks rely on this, as the values
    // written to the fields they look at are not zero.
    DWORD vibOut[VIB_WORDS] = {};
    ShakeParams shakeOut{};
    DWORD smoothOut[SMOOTH_WORDS] = {};
    const Case cases[] = {
        {"VIBB", 58, [&](IRWFile* f) { return SaveVibrateBParams(f, vib); },
         [&](IRFile* f) {
             HRESULT hr = LoadVibrateBParams(f, vibOut);
             return FAILED(hr) || std::equal(vib, vib + VIB_WORDS, vibOut) ? hr : E_FAIL;
         },
         [&] { return vibOut[0] == 0 && vibOut[12] == 0; }},
        {"SHAK", 27, [&](IRWFile* f) { return SaveShakeParams(f, &shake); },
         [&](IRFile* f) {
             HRESULT hr = LoadShakeParams(f, &shakeOut);
             const bool same = shakeOut.amplitudeX == -12 && shakeOut.amplitudeY == 34 &&
                               shakeOut.period == 100 && shakeOut.halfSwings == 4 &&
                               shakeOut.wave == 1 && shakeOut.decay == 1;
             // A failed load passes its own code on, while a load that succeeds with wrong values
             // turns into E_FAIL, so S_OK means both read and equal.
             return FAILED(hr) || same ? hr : E_FAIL;
         },
         [&] { return shakeOut.amplitudeX == 0 && shakeOut.period == 0; }},
        {"SMTH", 18, [&](IRWFile* f) { return SaveSmoothParams(f, smooth); },
         [&](IRFile* f) {
             HRESULT hr = LoadSmoothParams(f, smoothOut);
             return FAILED(hr) || std::equal(smooth, smooth + SMOOTH_WORDS, smoothOut) ? hr
                                                                                       : E_FAIL;
         },
         [&] { return smoothOut[0] == 0 && smoothOut[2] == 0; }},
    };
    ReportRecorder log;
    for (const Case& c : cases) {
        const std::vector<BYTE> good = Written(c.write);
        // Must stop the test on a mismatch, because the indexing below counts back from c.size.
        ASSERT_EQ(good.size(), c.size) << c.tag;
        EXPECT_EQ(std::string(good.begin(), good.begin() + 4), c.tag);
        // Little-endian fields, the CRC big-endian.
        const WORD crc = static_cast<WORD>((good[c.size - 2] << 8) | good[c.size - 1]);
        // The CRC covers the tag and the fields but not itself: the first 56 of the 58 bytes for
        // "VIBB".
        EXPECT_EQ(crc, CalcCRC16(good.data(), static_cast<DWORD>(c.size - 2), nullptr));

        std::vector<BYTE> wrongTag = good;
        wrongTag[3] = 'X';
        std::vector<BYTE> changed = good;
        // Offset 8 lies past the tag and before the CRC in all three chunks, so one flipped bit
        // there leaves the stored CRC out of step with the data.
        changed[8] ^= 0x01;
        std::vector<BYTE> shortened(good.begin(), good.end() - 1);
        EXPECT_EQ(Read(wrongTag, c.readBack), E_BAD_RECORD) << c.tag;
        EXPECT_TRUE(c.untouched()) << c.tag;
        EXPECT_EQ(Read(changed, c.readBack), E_BAD_RECORD) << c.tag;
        EXPECT_TRUE(c.untouched()) << c.tag;
        // A chunk without its last byte only has to fail; which error it gives is left open,
        // unlike the two cases above.
        EXPECT_LT(Read(shortened, c.readBack), 0) << c.tag;
        EXPECT_TRUE(c.untouched()) << c.tag;
        // Comes last because it fills the outputs; run earlier, it would make the untouched checks
        // fail for the damaged copies.
        EXPECT_EQ(Read(good, c.readBack), S_OK) << c.tag;
    }
    EXPECT_EQ(SaveVibrateBParams(nullptr, vib), E_INVALIDARG);
    EXPECT_EQ(LoadShakeParams(nullptr, &shakeOut), E_INVALIDARG);
    EXPECT_EQ(LoadSmoothParams(nullptr, smoothOut), E_INVALIDARG);
}

}  // namespace

// The codebook check of Vorbis setup headers: hand-made setup packets whose code trees are full,
// overfull or not full, and a stream whose first codebook was damaged after encoding, which
// libvorbis accepts and then fails to decode: the mono stream played silence, the stereo one
// divided by zero (residue type 2) before the check refused them.
#include "sound/vorbis_setup_check.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

#include "sound/ogg_sound.h"
#include "sound_fixture.h"
#include "support/report_recorder.h"

namespace {

// Bits in the Vorbis packing: each value from the lowest free bit of the last byte upwards.
class BitWriter {
public:
    void Put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++at_) {
            if ((at_ & 7) == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(1u << (at_ & 7));
        }
    }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t at_ = 0;
};

struct Book {
    std::vector<std::uint32_t> lengths;  // 0: an unused entry (the book is then sparse)
    std::uint32_t dim = 1;
    int lookup = 0;        // 0, 1 or 2; values of 3 bits
    bool ordered = false;  // lengths then ascend and have no gaps
};

void PutBook(BitWriter& w, const Book& b) {
    const auto entries = static_cast<std::uint32_t>(b.lengths.size());
    w.Put(0x564342, 24);
    w.Put(b.dim, 16);
    w.Put(entries, 24);
    w.Put(b.ordered ? 1 : 0, 1);
    if (b.ordered) {
        std::uint32_t length = b.lengths.empty() ? 1 : b.lengths.front();
        w.Put(length - 1, 5);
        for (std::uint32_t entry = 0; entry < entries; ++length) {
            const auto count = static_cast<std::uint32_t>(
                std::count(b.lengths.begin() + entry, b.lengths.end(), length));
            int bits = 0;
            for (std::uint32_t left = entries - entry; left != 0; left >>= 1) ++bits;
            w.Put(count, bits);
            entry += count;
        }
    } else {
        const bool sparse = std::count(b.lengths.begin(), b.lengths.end(), 0u) > 0;
        w.Put(sparse ? 1 : 0, 1);
        for (std::uint32_t length : b.lengths) {
            if (sparse) w.Put(length != 0 ? 1 : 0, 1);
            if (length != 0) w.Put(length - 1, 5);
        }
    }
    w.Put(static_cast<std::uint32_t>(b.lookup), 4);
    if (b.lookup == 0) return;
    w.Put(0x60A00000, 32);  // minimum
    w.Put(0x60A00000, 32);  // delta
    w.Put(3 - 1, 4);        // value bits
    w.Put(0, 1);            // not a sequence
    std::uint32_t values = entries * b.dim;
    if (b.lookup == 1) {
        values = 0;
        while (true) {
            std::uint64_t p = 1;
            for (std::uint32_t i = 0; i < b.dim; ++i) p *= values + 1;
            if (p > entries) break;
            ++values;
        }
    }
    for (std::uint32_t i = 0; i < values; ++i) w.Put(5, 3);
}

std::vector<std::uint8_t> SetupPacket(const std::vector<Book>& books) {
    BitWriter w;
    for (char c : std::string("\x05vorbis")) w.Put(static_cast<std::uint8_t>(c), 8);
    w.Put(static_cast<std::uint32_t>(books.size() - 1), 8);
    for (const Book& b : books) PutBook(w, b);
    w.Put(0x2A, 6);  // what follows the books is not read
    return w.bytes;
}

TEST(VorbisSetupCheck, ABookMustFillItsCodeTree) {
    const Book full{{1, 2, 3, 3}};
    const struct {
        const char* name;
        std::vector<Book> books;
        bool usable;
    } cases[] = {
        {"full tree", {full}, true},
        {"overfull", {{{1, 1, 2}}}, false},
        {"not full", {{{1, 2, 3}}}, false},
        {"one entry of length 1", {{{1}}}, true},
        {"one entry of length 2", {{{2}}}, false},
        {"sparse, the used entries fill the tree", {{{2, 0, 2, 0, 1}}}, true},
        {"sparse, no entry used", {{{0, 0, 0}}}, true},
        {"sparse, not full", {{{0, 2, 0, 2}}}, false},
        {"32-bit codes fill the tree",
         {{{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
            18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32}}},
         true},
        {"ordered, full", {{{2, 2, 2, 2}, 1, 0, true}}, true},
        {"ordered, not full", {{{1, 2}, 1, 0, true}}, false},
        {"ordered, overfull", {{{1, 1, 1}, 1, 0, true}}, false},
        // A later book that cannot be built: the one that made the decode divide by zero.
        {"second of three not full", {full, {{1, 2}}, full}, false},
        // The lookup values are skipped to reach the next book.
        {"type 1 lookup, then a full book", {{{1, 2, 3, 4, 5, 6, 7, 8, 8}, 2, 1}, full}, true},
        {"type 1 lookup, then a broken book",
         {{{1, 2, 3, 4, 5, 6, 7, 8, 8}, 2, 1}, {{1, 1, 1}}},
         false},
        {"type 2 lookup, then a full book", {{{1, 2, 2}, 3, 2}, full}, true},
        {"type 2 lookup, then a broken book", {{{1, 2, 2}, 3, 2}, {{2, 2}}}, false},
        {"a lookup of type 3", {{{1, 1}, 1, 3}}, false},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> packet = SetupPacket(c.books);
        EXPECT_EQ(VorbisCodebooksUsable(packet.data(), packet.size()), c.usable) << c.name;
    }
}

TEST(VorbisSetupCheck, ACutOrForeignPacketIsRefused) {
    const std::vector<std::uint8_t> good = SetupPacket({{{1, 2, 3, 3}}, {{1, 1}}});
    ASSERT_TRUE(VorbisCodebooksUsable(good.data(), good.size()));
    // Cut in the header, after the book count, and in the second book.
    for (std::size_t size : {std::size_t{0}, std::size_t{6}, std::size_t{8}, good.size() - 2})
        EXPECT_FALSE(VorbisCodebooksUsable(good.data(), size)) << size;
    std::vector<std::uint8_t> comment = good;
    comment[0] = 3;
    EXPECT_FALSE(VorbisCodebooksUsable(comment.data(), comment.size()));
    std::vector<std::uint8_t> badSync = good;
    badSync[8] ^= 1;
    EXPECT_FALSE(VorbisCodebooksUsable(badSync.data(), badSync.size()));
}

class DamagedCodebookTest : public sound_test::SoundCoreTest {};

// A stream whose first codebook gets another code length for its first used entry, its page
// checksum made good again: libvorbis reads the header, cannot build the book, and its second
// attempt left every later book empty.
std::vector<std::uint8_t> DamageFirstCodebook(std::vector<std::uint8_t> ogg) {
    const char setup[] = "\x05vorbis";
    const auto packet = std::search(ogg.begin(), ogg.end(), setup, setup + 7);
    EXPECT_NE(packet, ogg.end());
    if (packet == ogg.end()) return {};
    const std::size_t at = static_cast<std::size_t>(packet - ogg.begin());
    auto bit = [&](std::size_t n) { return (ogg[at + 8 + n / 8] >> (n % 8)) & 1; };
    // Bits after the book count: sync 24, dimensions 16, entries 24, ordered 1, sparse 1.
    EXPECT_EQ(bit(64), 0) << "an ordered first book";
    std::size_t length = 66;
    if (bit(65) != 0) {
        while (bit(length) == 0) ++length;  // unused entries of a sparse book
        ++length;
    }
    ogg[at + 8 + length / 8] ^= static_cast<std::uint8_t>(1u << (length % 8));
    const char capture[] = "OggS";
    const auto page = std::find_end(ogg.begin(), packet, capture, capture + 4);
    const std::size_t start = static_cast<std::size_t>(page - ogg.begin());
    ogg_page p{};
    p.header = ogg.data() + start;
    p.header_len = 27 + ogg[start + 26];
    p.body = p.header + p.header_len;
    long body = 0;
    for (int s = 0; s < ogg[start + 26]; ++s) body += ogg[start + 27 + s];
    p.body_len = body;
    ogg_page_checksum_set(&p);
    return ogg;
}

TEST_F(DamagedCodebookTest, IsRefusedLikeADamagedFile) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        kqtools::SoundPackMember member = sound_test::ToneMember(11025, 22050, channels, 440);
        member.ogg = DamageFirstCodebook(member.ogg);
        const std::string pack = WritePack("damaged.bin", {member});
        ReportRecorder reports;
        COV sound;
        EXPECT_EQ(sound.OpenPackMember(pack.c_str(), 0), -1);
        EXPECT_TRUE(reports.Contains("hr=0x80004005"));
        EXPECT_EQ(sound.window.file, nullptr);
        EXPECT_EQ(sound.buffer(), nullptr);
        EXPECT_EQ(sound.ExportPackMemberToWav(WinPath("out.wav").c_str(), pack.c_str(), 0), -1);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out.wav"));
        // The same sound undamaged still opens.
        const std::string good =
            WritePack("good.bin", {sound_test::ToneMember(11025, 22050, channels, 440)});
        EXPECT_EQ(sound.OpenPackMember(good.c_str(), 0), 0);
        sound.Close();
    }
}

}  // namespace

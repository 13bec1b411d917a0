// Slot files: the fixed layout with its patched preview end, the GAF4 thumbnails (and the bare PNG
// ones of earlier builds), the scene-start record and the digest; old and damaged files; a failed
// write that keeps the old slot.
#include <filesystem>

#include "core/result_codes.h"
#include "data/file.h"
#include "formats/slot_writer.h"
#include "graphics/png_texture.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/win_error.h"
#include "save/companion_record.h"
#include "save/slot_digest_repair.h"
#include "save/slot_thumbnail.h"
#include "slot_fixture.h"
#include "support/report_recorder.h"
#include "support/temporary_files.h"

namespace slot_test {
namespace {

DWORD LE32(const std::vector<BYTE>& b, size_t at) {
    return ReadLE32(b.data() + at);
}

// Where the scene chunks of a slot begin, as its scene-start record says.
DWORD SceneStart(const std::vector<BYTE>& b) {
    return LE32(b, LE32(b, SLOT_PREVIEW_END_OFFSET));
}

class SlotFile : public SlotTest {
protected:
    // Slot 1 with known header fields and painted thumbnails.
    std::vector<BYTE> WriteKnownSlot() {
        CSlotHeader* h = GetSlotHeader();
        for (BYTE i = 0; i < 8; ++i) h->reserved[i] = static_cast<BYTE>(0xA0 + i);
        h->playTime = 0x0000000123456789ull;
        SetSlotScriptValue(7);  // stored as 2
        h->progress = 999;
        h->SetCaption("caption");
        h->SetComment("comment");
        h->color = 0x00102030;
        MakeThumbs(5);
        EXPECT_EQ(WriteSlot(1, &small, &large), S_OK);
        return Bytes(FileOf(1));
    }
};

TEST_F(SlotFile, LaysOutThePreviewTheSceneStartAndTheDigest) {
    const std::vector<BYTE> b = WriteKnownSlot();
    ASSERT_GT(b.size(), 200u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 10), "VELKkq7735");
    EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 14), "LOCL");
    EXPECT_EQ(LE32(b, 14), SLOT_FORMAT_VERSION);
    EXPECT_EQ(LE32(b, 18), SLOT_DATA_VERSION);
    EXPECT_TRUE(CrcChecks(b, 10, 28)) << "the LOCL CRC covers the patched preview end";
    EXPECT_EQ(std::string(b.begin() + 28, b.begin() + 32), "HDR_");
    EXPECT_EQ(b[32], 0xA0);
    EXPECT_EQ(b[39], 0xA7);
    FILETIME saved{LE32(b, 40), LE32(b, 44)};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&saved, &st));
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(ReadLE64(b.data() + 48), 0x0000000123456789ull);
    EXPECT_EQ(b[56], 2);
    EXPECT_EQ(LE32(b, 57), 999u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[61])), "caption");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[97])), "comment");
    EXPECT_EQ(LE32(b, 161), 0x00102030u);
    EXPECT_TRUE(CrcChecks(b, 28, 167));

    const DWORD l1 = LE32(b, 167);
    EXPECT_EQ(std::string(b.begin() + 171, b.begin() + 175), "GAF4");
    const DWORD l2 = LE32(b, 171 + l1);
    EXPECT_EQ(std::string(b.begin() + 175 + l1, b.begin() + 179 + l1), "GAF4");
    const DWORD p = 175 + l1 + l2;
    EXPECT_EQ(LE32(b, 22), p);
    // A player's slot: the record of its companions' files, then the scene chunks.
    const DWORD scene = p + 6 + COMPANION_RECORD_BYTES;
    EXPECT_EQ(LE32(b, p), scene);
    EXPECT_TRUE(CrcChecks(b, p, p + 6));
    EXPECT_EQ(std::string(b.begin() + p + 6, b.begin() + p + 10), "CMPN");
    EXPECT_EQ(LE32(b, p + 10), COMPANION_RECORD_DATA_BYTES);
    EXPECT_TRUE(CrcChecks(b, p + 6, scene));
    EXPECT_EQ(std::string(b.begin() + scene, b.begin() + scene + 4), "SCNE");
    EXPECT_EQ(b.size(), scene + 4 + 4 + g_scene.bytes.size() + 2 + 16);
    std::vector<BYTE> redone = b;
    FixDigest(&redone);
    EXPECT_EQ(redone, b);
    EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), S_OK);
    EXPECT_TRUE(kqtest::TemporaryFilesOf(FileOf(1)).empty());
}

// The digest of bytes as the system's md5sum gives it, as 16 bytes.
std::vector<BYTE> Md5sum(const std::vector<BYTE>& bytes, const std::string& folder) {
    const std::string path = folder + "/md5sum-input";
    WriteBytes(path, bytes);
    std::string out;
    if (FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, pipe) != nullptr) out += line;
        pclose(pipe);
    }
    std::vector<BYTE> digest(16);
    if (out.size() < 32 || FAILED(MD5FromHex(digest.data(), out.c_str()))) digest.clear();
    return digest;
}

std::vector<BYTE> SlotBody(const std::vector<BYTE>& slot) {
    return {slot.begin(), slot.end() - 16};
}

std::vector<BYTE> SlotDigest(const std::vector<BYTE>& slot) {
    return {slot.end() - 16, slot.end()};
}

TEST_F(SlotFile, TheDigestIsTheMd5OfEverythingBeforeIt) {
    const std::vector<BYTE> written = WriteKnownSlot();
    kqtools::SlotFileContent content;
    content.sceneChunks = {'S', 'C', 'N', 'E', 0, 0, 0, 0, 0, 0};
    FixCrc(&content.sceneChunks, 0, 8);
    for (const std::vector<BYTE>& slot : {written, kqtools::BuildSlotFile(content)}) {
        ASSERT_GT(slot.size(), 16u);
        EXPECT_EQ(SlotDigest(slot), Md5sum(SlotBody(slot), folder.path()));
    }
}

TEST_F(SlotFile, SlotsOfEarlierBuildsLoadAndTheNextSaveMendsTheirDigest) {
    // Earlier builds wrote the zero-state digest.
    const std::vector<BYTE> good = WriteKnownSlot();
    std::vector<BYTE> earlier = good;
    ASSERT_TRUE(MD5ZeroStateDigest(earlier.data(), static_cast<DWORD>(earlier.size() - 16),
                                   earlier.data() + earlier.size() - 16));
    ASSERT_NE(SlotDigest(earlier), SlotDigest(good));
    WriteBytes(FileOf(1), earlier);
    EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), S_OK);
    ASSERT_EQ(LoadSlotHeader(1), S_OK);
    EXPECT_STREQ(GetSlotHeader()->caption, "caption");
    {
        CRWFile file;
        ASSERT_EQ(OpenSlotForLoad(ProgramFileOf(1).c_str(), &file), S_OK);
        BYTE scene[9];
        ASSERT_EQ(ReadSizedChunk(file.GetHandle(), kSceneTag, scene, 9), S_OK);
        EXPECT_EQ(std::memcmp(scene, g_scene.bytes.data(), 9), 0);
    }

    // That digest still finds damage.
    std::vector<BYTE> damaged = earlier;
    damaged[SceneStart(good) + 10] ^= 0x01;
    WriteBytes(FileOf(1), damaged);
    {
        ReportRecorder log;
        EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), E_BAD_RECORD);
    }

    // Saved again, the slot carries the right digest.
    WriteBytes(FileOf(1), earlier);
    ASSERT_EQ(WriteSlot(1, &small, &large), S_OK);
    const std::vector<BYTE> saved = Bytes(FileOf(1));
    EXPECT_EQ(SlotDigest(saved), Md5sum(SlotBody(saved), folder.path()));
}

TEST_F(SlotFile, ThumbnailsComeBackAsWrittenAndTheHeaderAsSaved) {
    WriteKnownSlot();
    const CSlotHeader written = *GetSlotHeader();
    CSSurface readSmall, readLarge;
    CSlotHeader read;
    ASSERT_EQ(ReadSlotPreviewFile(ProgramFileOf(1).c_str(), &read, &readSmall, &readLarge), S_OK);
    ASSERT_EQ(readSmall.GetWidth(), 128u);
    ASSERT_EQ(readLarge.GetHeight(), 288u);
    for (UINT y = 0; y < 72; y += 7)
        for (UINT x = 0; x < 128; x += 9) ASSERT_EQ(Pixel(&readSmall, x, y), Pixel(&small, x, y));
    for (UINT y = 0; y < 288; y += 31)
        for (UINT x = 0; x < 512; x += 37) ASSERT_EQ(Pixel(&readLarge, x, y), Pixel(&large, x, y));
    EXPECT_EQ(std::memcmp(&read.saveTime, &written.saveTime, sizeof(FILETIME)), 0);
    EXPECT_EQ(read.playTime, written.playTime);
    EXPECT_STREQ(read.caption, "caption");
    EXPECT_EQ(read.formatVersion, SLOT_FORMAT_VERSION);
    EXPECT_EQ(read.dataVersion, SLOT_DATA_VERSION);

    // A load reads the header into the play's record and leaves the file at the scene chunk.
    GetSlotHeader()->Reset();
    ASSERT_EQ(LoadSlotHeader(1), S_OK);
    EXPECT_STREQ(GetSlotHeader()->comment, "comment");
    CRWFile file;
    ASSERT_EQ(OpenSlotForLoad(ProgramFileOf(1).c_str(), &file), S_OK);
    BYTE scene[9];
    ASSERT_EQ(ReadSizedChunk(file.GetHandle(), kSceneTag, scene, 9), S_OK);
    EXPECT_EQ(std::memcmp(scene, g_scene.bytes.data(), 9), 0);
}

TEST_F(SlotFile, AnOlderFormatLoads) {
    std::vector<BYTE> b = WriteKnownSlot();
    WriteLE32(&b[14], SLOT_OLD_FORMAT_VERSION);
    FixCrc(&b, 10, 26);
    FixDigest(&b);
    WriteBytes(FileOf(1), b);
    EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), S_OK);
    ASSERT_EQ(LoadSlotHeader(1), S_OK);
    EXPECT_EQ(GetSlotHeader()->formatVersion, SLOT_OLD_FORMAT_VERSION);
    CRWFile file;
    EXPECT_EQ(OpenSlotForLoad(ProgramFileOf(1).c_str(), &file), S_OK);
}

// A slot of an earlier build holds bare PNG thumbnails: they still come back.
TEST_F(SlotFile, ToolMadeSlotsOfBothFormatsLoad) {
    for (DWORD format : {SLOT_FORMAT_VERSION, SLOT_OLD_FORMAT_VERSION}) {
        kqtools::SlotFileContent content;
        content.formatVersion = format;
        content.comment = "tool";
        content.sceneChunks = {'S', 'C', 'N', 'E', 0, 0, 0, 0, 0, 0};
        FixCrc(&content.sceneChunks, 0, 8);
        WriteBytes(FileOf(4), kqtools::BuildSlotFile(content));
        EXPECT_EQ(VerifySlotFile(ProgramFileOf(4).c_str()), S_OK);
        CSSurface s, l;
        CSlotHeader h;
        ASSERT_EQ(ReadSlotPreviewFile(ProgramFileOf(4).c_str(), &h, &s, &l), S_OK);
        EXPECT_EQ(h.formatVersion, format);
        EXPECT_STREQ(h.comment, "tool");
        EXPECT_EQ(l.GetWidth(), 512u);
        EXPECT_EQ(s.GetHeight(), 72u);
        CRWFile file;
        ASSERT_EQ(OpenSlotForLoad(ProgramFileOf(4).c_str(), &file), S_OK);
        EXPECT_EQ(ReadSizedChunk(file.GetHandle(), kSceneTag, nullptr, 0), S_OK);
    }
}

TEST_F(SlotFile, DamageIsFoundByTheDigestOrTheChecks) {
    const std::vector<BYTE> good = WriteKnownSlot();
    const DWORD p = LE32(good, 22);
    struct Case {
        const char* what;
        size_t at;
        BYTE value;
        size_t crcFrom, crcAt;  // a record whose CRC is made right again (0, 0: none)
        bool fixDigest;
    } cases[] = {
        {"a scene byte (every CRC still checks)", SceneStart(good) + 10, 0x55, 0, 0, false},
        {"a caption byte", 61, 'X', 0, 0, false},
        {"the digest itself", good.size() - 1, 0x00, 0, 0, false},
        {"a format version of 0x20100", 16, 0x02, 10, 26, true},
        {"a data version of 0x20000", 20, 0x02, 10, 26, true},
        {"the header tag", 28, 'h', 28, 165, true},
        {"the header CRC", 165, 0x00, 0, 0, true},
    };
    ReportRecorder log;
    for (const Case& c : cases) {
        std::vector<BYTE> b = good;
        b[c.at] = b[c.at] == c.value ? static_cast<BYTE>(c.value + 1) : c.value;
        if (c.crcAt != 0) FixCrc(&b, c.crcFrom, c.crcAt);
        if (c.fixDigest) FixDigest(&b);
        WriteBytes(FileOf(1), b);
        EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), E_BAD_RECORD) << c.what;
    }
    // A changed scene byte leaves every record's CRC intact: only the digest finds it.
    std::vector<BYTE> b = good;
    b[SceneStart(good) + 10] ^= 0x01;
    EXPECT_TRUE(CrcChecks(b, 10, 28) && CrcChecks(b, 28, 167) && CrcChecks(b, p, p + 6));
    // A broken scene-start record is found on opening for a load.
    b = good;
    b[p] ^= 0x01;
    FixDigest(&b);
    WriteBytes(FileOf(1), b);
    CRWFile file;
    EXPECT_EQ(OpenSlotForLoad(ProgramFileOf(1).c_str(), &file), E_BAD_RECORD);
}

// The fuzz target's repair: a slot changed where only the digest finds it verifies again once
// its digest is rewritten, in either kind, and the kind is told from the bytes.
TEST_F(SlotFile, TheFuzzRepairMendsTheDigestInTheKindAsked) {
    const std::vector<BYTE> good = WriteKnownSlot();
    fuzzslot::DigestKind kind = fuzzslot::DigestKind::kEarlier;
    ASSERT_TRUE(fuzzslot::StoredDigestKind(good, &kind));
    EXPECT_EQ(kind, fuzzslot::DigestKind::kCurrent);
    ReportRecorder log;
    for (fuzzslot::DigestKind asked :
         {fuzzslot::DigestKind::kCurrent, fuzzslot::DigestKind::kEarlier}) {
        SCOPED_TRACE(asked == fuzzslot::DigestKind::kCurrent ? "current" : "earlier");
        std::vector<BYTE> b = good;
        b[SceneStart(good) + 10] ^= 0x01;  // a scene byte: every CRC still checks
        WriteBytes(FileOf(1), b);
        EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), E_BAD_RECORD);
        EXPECT_FALSE(fuzzslot::StoredDigestKind(b, &kind));
        fuzzslot::RepairSlotDigest(b, asked);
        WriteBytes(FileOf(1), b);
        EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), S_OK);
        ASSERT_TRUE(fuzzslot::StoredDigestKind(b, &kind));
        EXPECT_EQ(kind, asked);
    }
    std::vector<BYTE> shortBytes(10, 0);
    fuzzslot::RepairSlotDigest(shortBytes, fuzzslot::DigestKind::kCurrent);  // too short: left
    EXPECT_EQ(shortBytes, std::vector<BYTE>(10, 0));
}

TEST_F(SlotFile, ThePreviewReadsWithoutThumbnailsBySkippingThem) {
    std::vector<BYTE> b = WriteKnownSlot();
    // Spoil the small image's data (its length stays right).
    const DWORD l1 = LE32(b, 167);
    for (DWORD i = 60; i < l1 - 20; ++i) b[171 + i] = 0x5A;
    FixDigest(&b);
    WriteBytes(FileOf(1), b);
    ReportRecorder log;
    EXPECT_EQ(VerifySlotFile(ProgramFileOf(1).c_str()), S_OK);
    EXPECT_EQ(LoadSlotHeader(1), S_OK);
    CRWFile file;
    EXPECT_EQ(OpenSlotForLoad(ProgramFileOf(1).c_str(), &file), S_OK);
    CSSurface s, l;
    CSlotHeader h;
    EXPECT_LT(ReadSlotPreviewFile(ProgramFileOf(1).c_str(), &h, &s, &l), 0);
}

TEST_F(SlotFile, ShortAndForeignFilesAreBroken) {
    ReportRecorder log;
    for (size_t size : {0, 1, 15}) {
        WriteBytes(FileOf(2), std::vector<BYTE>(size, 0x11));
        EXPECT_EQ(VerifySlotFile(ProgramFileOf(2).c_str()), E_BAD_RECORD) << size << " bytes";
    }
    // 16 bytes: the digest of nothing, and then no preview.
    std::vector<BYTE> empty(16);
    FixDigest(&empty);
    WriteBytes(FileOf(2), empty);
    EXPECT_LT(VerifySlotFile(ProgramFileOf(2).c_str()), 0);
    // A thumbnail of another size is refused before it is decoded, in either form: a GAF4 image
    // of a small thumbnail 100 pixels wide, and the bare PNG of an earlier build made 129 wide.
    Paint(&small, 100, 72, [](UINT x, UINT y) { return x << 16 | y; });
    Paint(&large, 512, 288, [](UINT x, UINT y) { return x << 8 | y; });
    ASSERT_EQ(WriteSlot(1, &small, &large), S_OK);
    kqtools::SlotFileContent content;
    content.sceneChunks = {'S', 'C', 'N', 'E', 0, 0, 0, 0, 0, 0};
    FixCrc(&content.sceneChunks, 0, 8);
    std::vector<BYTE> b = kqtools::BuildSlotFile(content);
    ASSERT_EQ(std::string(b.begin() + 172, b.begin() + 175), "PNG");
    b[171 + 16 + 3] = 0x81;
    FixDigest(&b);
    WriteBytes(FileOf(2), b);
    for (DWORD n : {1u, 2u}) {
        CSSurface s, l;
        CSlotHeader h;
        EXPECT_EQ(ReadSlotPreviewFile(ProgramFileOf(n).c_str(), &h, &s, &l), E_BAD_RECORD) << n;
    }
}

TEST_F(SlotFile, SlotZeroAndMissingTargetsWriteNothing) {
    ReportRecorder log;
    MakeThumbs();
    EXPECT_EQ(WriteSlot(0, &small, &large), E_INVALIDARG);
    EXPECT_TRUE(log.Contains(KQ_CP932("インデックスゼロ")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // No message target for the scene chunks.
    controller.ReleaseAll();
    EXPECT_EQ(WriteSlot(1, &small, &large), E_WRONG_STATE);
    // No task controller at all.
    SetTaskController(nullptr);
    EXPECT_EQ(WriteSlot(1, &small, &large), E_NOT_READY);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(SlotFile, AFailedOverwriteKeepsTheOldSlot) {
    const std::vector<BYTE> old = WriteKnownSlot();
    ReportRecorder log;
    g_scene.result = E_ABORT;
    GetSlotHeader()->SetComment("newer");
    EXPECT_EQ(WriteSlot(1, &small, &large), E_ABORT);
    EXPECT_EQ(Bytes(FileOf(1)), old);
    EXPECT_TRUE(kqtest::TemporaryFilesOf(FileOf(1)).empty());
    // A missing thumbnail fails the same way.
    g_scene.result = S_OK;
    EXPECT_EQ(WriteSlot(1, nullptr, &large), E_INVALIDARG);
    EXPECT_EQ(Bytes(FileOf(1)), old);
}

// The disk fills up just after a thumbnail's picture, as its image set is written over it: the
// save fails with the disk's own code, which the retry box turns into its reason, and no slot
// is left half written.
TEST_F(SlotFile, AFullDiskInAThumbnailGivesTheDisksCode) {
    MakeThumbs(3);
    // The picture of the small thumbnail as the slot writer makes it first.
    const std::string scratch = folder.Program("picture.png");
    HANDLE png = CreateFileA(scratch.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(png, INVALID_HANDLE_VALUE);
    const RECT region{0, 0, 128, 72};
    ASSERT_EQ(SaveSurfaceRectAsPng(png, &small, &region), S_OK);
    const DWORD pngBytes = GetFileSize(png, nullptr);
    CloseHandle(png);
    ASSERT_TRUE(DeleteFileA(scratch.c_str()));
    ASSERT_GT(pngBytes, 0u);

    ReportRecorder log;
    // The preview's 167 bytes, the thumbnail's length word and its picture fit; nothing more.
    platform::SimulateFullDisk(folder.path(), "", 167 + 4 + pngBytes);
    const HRESULT hr = WriteSlot(1, &small, &large);
    platform::SimulateFullDisk("");
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_FALSE(std::filesystem::exists(FileOf(1)));
    EXPECT_TRUE(kqtest::TemporaryFilesOf(FileOf(1)).empty());

    // The thumbnail's own write says so too, not only the slot's writes after it.
    HANDLE file = CreateFileA(scratch.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    platform::SimulateFullDisk(folder.path(), "", pngBytes);
    EXPECT_EQ(WriteSlotThumbnailImage(file, &small, 128, 72), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    platform::SimulateFullDisk("");
    CloseHandle(file);
    DeleteFileA(scratch.c_str());
}

TEST(SlotHeader, PlayTimeStopsAt999HoursAndTextsAreCutAtCharacters) {
    CSlotHeader* h = GetSlotHeader();
    h->Reset();
    EXPECT_EQ(h->color, 0x00FFFFFFu);
    h->playTime = SLOT_PLAY_TIME_LIMIT - 10;
    AddPlayTime(9);
    EXPECT_EQ(GetPlayTime(), SLOT_PLAY_TIME_LIMIT - 1);
    AddPlayTime(0xFFFFFFFF);
    EXPECT_EQ(GetPlayTime(), SLOT_PLAY_TIME_LIMIT);
    // 35 single bytes and a double-byte character do not fit into 36 bytes: the character goes.
    std::string text(35, 'a');
    text += "\x82\xA0";
    h->SetCaption(text.c_str());
    EXPECT_EQ(std::string(h->caption), std::string(35, 'a'));
    h->SetCaption(("b" + text).substr(0, 36).c_str());  // 36 single bytes fit
    EXPECT_EQ(std::strlen(h->caption), 36u);
    h->Reset();
}

TEST(SlotOpenForLoad, NoPathOrNoFileIsRefusedWithAReport) {
    CRWFile file;
    for (const bool noPath : {true, false}) {
        ReportRecorder reports;
        EXPECT_EQ(OpenSlotForLoad(noPath ? nullptr : "slot.bin", noPath ? &file : nullptr),
                  E_INVALIDARG)
            << noPath;
        EXPECT_FALSE(reports.lines.empty()) << noPath;
    }
}

}  // namespace
}  // namespace slot_test

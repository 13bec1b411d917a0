// Saved sound state and the sound stack: the blob and its chunks, what is saved, damaged copies,
// the merge of a pop heard on the mixer's capture, and a slot-file round trip.
#include "core/crc.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "sound_manager_fixture.h"
#include "support/report_recorder.h"

namespace {

using AdvSound::ByteBuffer;
using AdvSound::CSndModule;
using AdvSound::CSndObject;
using sound_manager_test::Id;
using sound_manager_test::kRate;

// Writes two lowercase hex digits per byte, so 20 bytes give 40 characters. Comparing `i - from`
// with `count` instead of adding them keeps the default SIZE_MAX from overflowing. A `from` past
// the end gives an empty string.
std::string Hex(const std::vector<BYTE>& bytes, size_t from = 0, size_t count = SIZE_MAX) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = from; i < bytes.size() && i - from < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Helpers for slot files. `folder_` and `dir_` must name the same folder, since files are written
// through one and read through the other. `folder_` must end in a separator because the name is
// simply appended.
class SoundStateTest : public sound_manager_test::SoundManagerTest {
protected:
    // A file of the temporary folder open for reading and writing.
    HANDLE OpenSlot(const char* name, bool create) {
        // The caller owns the handle. It is opened with share mode 0, so it has to be closed
        // before the same file is opened again.
        const std::string path = folder_ + name;
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           create ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
    }
    // A file that cannot be opened gives an empty vector, so check the size before indexing into
    // the result.
    std::vector<BYTE> ReadSlot(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteSlot(const char* name, const std::vector<BYTE>& bytes) {
        std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    HRESULT LoadSlot(const char* name, AdvSound::CSndManager* manager) {
        HANDLE file = OpenSlot(name, false);
        HRESULT hr = manager->LoadState(file, nullptr, nullptr);
        CloseHandle(file);
        return hr;
    }
    HRESULT SaveSlot(const char* name) {
        HANDLE file = OpenSlot(name, true);
        HRESULT hr = g_SndManager.SaveState(file);
        CloseHandle(file);
        return hr;
    }
    // Stores the CRC of `count` bytes from `from` directly behind them, high byte first. In that
    // order a CRC run over the data and its two CRC bytes comes to 0, which the checks here rely
    // on. The vector must already have room for the two bytes.
    static void PutCrc(std::vector<BYTE>* bytes, size_t from, size_t count) {
        const WORD crc = CalcCRC16(bytes->data() + from, static_cast<DWORD>(count), nullptr);
        (*bytes)[from + count] = static_cast<BYTE>(crc >> 8);
        (*bytes)[from + count + 1] = static_cast<BYTE>(crc);
    }
};

// Two ten-byte headers, each ending in its own two-byte CRC. The second one carries the number of
// object records, here 0.
constexpr char kEmptyBlob[] = "4164507200000000ea4e4164764f000000007f33";

// The file is a 10-byte header, the 20-byte blob and a 2-byte CRC, 32 bytes in all. The header's
// length field counts only the blob: 0x14 is 20.
TEST_F(SoundStateTest, AnEmptyManagerSavesTheEmptyBlob) {
    ASSERT_EQ(SaveSlot("slot"), S_OK);
    const std::vector<BYTE> file = ReadSlot("slot");
    ASSERT_EQ(file.size(), 32u);
    EXPECT_EQ(Hex(file, 0, 8), "4164764d14000000");
    EXPECT_EQ(Hex(file, 10, 20), kEmptyBlob);
    EXPECT_EQ(CalcCRC16(file.data(), 10, nullptr), 0);
    // The CRC behind the blob starts from this seed, unlike the header's. Running it over the 20
    // blob bytes and the 2 stored ones must end at 0.
    WORD crc = 0x6415;
    CalcCRC16(file.data() + 10, 22, &crc);
    EXPECT_EQ(crc, 0);
    // An idle manager holds the same state.
    AdvSound::CSndManager idle;
    ASSERT_EQ(idle.Initialize(nullptr, false), S_OK);
    EXPECT_EQ(Hex(idle.HeldState()), kEmptyBlob);
}

// Of three sounds only BGM 1 qualifies: SE 1 does not loop, and BGM 3 loops but is already fading
// to a stop. BGM 1 is still fading in, so its record carries that fade as a module.
TEST_F(SoundStateTest, OnlyLoopingOrRetainedObjectsWithoutAStopFadeAreSaved) {
    WriteBanks();
    ASSERT_EQ(SoundCommandSe(1, 1, false, 0, 256), S_OK);
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 1000, 200), S_OK);
    ASSERT_EQ(SoundCommandBgm(1, 3, true, 0, 256), S_OK);
    ASSERT_EQ(SoundCommandBgm(0, 3, false, 1000, 0), S_OK);  // fading out to a stop
    ByteBuffer blob;
    ASSERT_EQ(g_SndManager.BuildStateBlob(&blob), S_OK);
    // Headers, one record and its one module entry (the fade's 16 bytes fill its reserve of
    // 12 + 25 exactly).
    ASSERT_EQ(blob.size(), 20u + 66 + 12 + 25);
    EXPECT_EQ(Hex(blob, 10, 8), "4164764f01000000");
    const size_t record = 20;
    EXPECT_EQ(Hex(blob, record, 28), "4f424a43000000000500000000000000000000000000000000000000");
    // The name field starts at 28 and the module count sits at 60, so the name has at most 32
    // bytes, its terminator included.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&blob[record + 28])), "BGM-0");
    EXPECT_EQ(blob[record + 60], 1);  // one module
    EXPECT_EQ(CalcCRC16(&blob[record], 66, nullptr), 0);
    const size_t omod = record + 66;
    EXPECT_EQ(Hex(blob, omod, 5), "4f4d6f6464");  // "OMod", kind 100
    // The entry's own header takes 7 bytes and the fade's chunk 30, its CRC included. Together
    // they make the 37 bytes counted above as 12 + 25.
    const size_t modl = omod + 7;
    // "Modl", slot 1, order 0, begin 0, end 200, time 1000, flags 0, CRC.
    EXPECT_EQ(Hex(blob, modl, 28), "4d6f646c010000000000000000000000c8000000e803000000000000");
    EXPECT_EQ(CalcCRC16(&blob[modl], 30, nullptr), 0);
}

// Each case changes one byte of a good file. A refused load also drops what was playing: BGM 1 is
// live before the first case and no object is left after it.
TEST_F(SoundStateTest, DamagedChunksAreRefusedAndNothingIsPlayed) {
    WriteBanks();
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
    ASSERT_EQ(SaveSlot("slot"), S_OK);
    const std::vector<BYTE> good = ReadSlot("slot");
    ReportRecorder reports;
    struct Case {
        const char* what;
        size_t at;
        BYTE value;
        HRESULT expected;
    } cases[] = {
        {"tag", 0, 'a', E_BAD_RECORD},
        {"header CRC", 9, 0, E_BAD_RECORD},
        {"blob byte", 40, 0x55, E_BAD_RECORD},
        {"length past the end", 7, 0x10, E_BAD_RECORD},
    };
    AdvSound::CSndManager idle;
    ASSERT_EQ(idle.Initialize(nullptr, false), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> bad = good;
        bad[c.at] = c.value;
        // Byte 7 is the top byte of the length, so 0x10 there adds 0x10000000 bytes. The header
        // CRC is renewed so that the length itself is what gets refused, not the checksum.
        if (c.at == 7) PutCrc(&bad, 0, 8);
        WriteSlot("bad", bad);
        EXPECT_EQ(LoadSlot("bad", &g_SndManager), c.expected);
        EXPECT_EQ(g_SndManager.ObjectCount(), 0u);
        EXPECT_EQ(LoadSlot("bad", &idle), c.expected);
    }
    // A length of 0 is the empty state.
    std::vector<BYTE> empty = {'A', 'd', 'v', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    // Only the first 8 bytes are covered by the header CRC. With no blob bytes to run over, the
    // second CRC is just its seed, which the next lines store high byte first.
    PutCrc(&empty, 0, 8);
    const WORD seed = 0x6415;
    empty[10] = static_cast<BYTE>(seed >> 8);
    empty[11] = static_cast<BYTE>(seed);
    WriteSlot("empty", empty);
    EXPECT_EQ(LoadSlot("empty", &idle), S_OK);
    // The idle manager holds the full 20-byte empty blob after this load, not a blob of zero
    // length.
    EXPECT_EQ(Hex(idle.HeldState()), kEmptyBlob);
    EXPECT_EQ(LoadSlot("empty", &g_SndManager), S_OK);
    EXPECT_EQ(g_SndManager.ObjectCount(), 0u);
    // The good copy restores the loop.
    EXPECT_EQ(LoadSlot("slot", &g_SndManager), S_OK);
    EXPECT_EQ(g_SndManager.ObjectCount(), 1u);
}

TEST_F(SoundStateTest, AModuleKindWithoutFactoryFailsTheRestore) {
    CSndObject* object = g_SndManager.CreateObject(Id(0, 1), 0, nullptr);
    ASSERT_NE(object, nullptr);
    object->SetLoop(true);
    auto* preset = new AdvSound::CSndModule_Preset;
    // The factory frees the module it is given before returning null, so its caller must not use
    // that pointer afterwards.
    preset->factory = [](CSndModule* m) -> CSndModule* {
        delete m;
        return nullptr;
    };
    ASSERT_NE(object->AttachModule(3, preset), nullptr);
    ByteBuffer blob;
    ASSERT_EQ(g_SndManager.BuildStateBlob(&blob), S_OK);
    // The objects are released first, so the count below speaks for the restore alone: a failure
    // must not leave a half-built object behind.
    g_SndManager.ReleaseAllObjects();
    ReportRecorder reports;
    EXPECT_EQ(g_SndManager.RestoreFromBlob(&blob, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(g_SndManager.ObjectCount(), 0u);
}

// The name has 34 bytes, and the double-byte character occupies offsets 30 and 31. Filling the
// field up to its terminator would keep 31 bytes and split that character, so the cut falls back
// to 30.
TEST_F(SoundStateTest, LongNamesAreCutAtACharacterBoundary) {
    // 30 single bytes and then a double-byte character: cut before it at 30 bytes.
    const std::string name = std::string(30, 'a') + "\x82\xA0" + "zz";
    CSndObject* object = g_SndManager.CreateObject(Id(1, 1), 0, name.c_str());
    ASSERT_NE(object, nullptr);
    object->SetLoop(true);
    ByteBuffer blob;
    ASSERT_EQ(g_SndManager.BuildStateBlob(&blob), S_OK);
    g_SndManager.ReleaseAllObjects();
    ASSERT_EQ(g_SndManager.RestoreFromBlob(&blob, nullptr, nullptr), S_OK);
    ASSERT_NE(g_SndManager.FindObject(Id(1, 1)), nullptr);
    EXPECT_EQ(g_SndManager.FindObject(Id(1, 1))->GetObjectName(), std::string(30, 'a'));
}

// A refused push or load leaves the stack as it was: the depth is still 10 after both.
TEST_F(SoundStateTest, TheStackRefusesDepthsOutsideItsTen) {
    ReportRecorder reports;
    EXPECT_EQ(g_SoundStack.Pop(0, 0), E_NO_MORE_ITEMS);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(g_SoundStack.Push(), S_OK);
    EXPECT_EQ(g_SoundStack.Push(), E_FAIL);
    EXPECT_EQ(g_SoundStack.GetDepth(), 10u);
    // An 'ASSk' chunk of depth 11.
    std::vector<BYTE> chunk = {'A', 'S', 'S', 'k', 11, 0, 0, 0, 0, 0};
    // With a valid CRC in place, only the depth of 11 can be the reason for the refusal.
    PutCrc(&chunk, 0, 8);
    WriteSlot("stack", chunk);
    HANDLE file = OpenSlot("stack", false);
    EXPECT_EQ(g_SoundStack.Load(file), E_BAD_RECORD);
    CloseHandle(file);
    EXPECT_EQ(g_SoundStack.GetDepth(), 10u);
}

// The saved state holds BGM 1; the live state BGM 3 and SE 1 (looping), both absent from it.
class PopTest : public SoundStateTest {
protected:
    // The order matters: BGM 1 must be playing at the push and stopped after it, so that it exists
    // only in the saved state. The 100 ms run at the end also gives the loudness window some
    // capture to look back on.
    void SetUp() override {
        SoundStateTest::SetUp();
        WriteBanks();
        ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
        ASSERT_EQ(g_SoundStack.Push(), S_OK);
        ASSERT_EQ(SoundCommandBgm(0, 1, false, 0, 0), S_OK);
        ASSERT_EQ(SoundCommandBgm(1, 3, true, 0, 256), S_OK);
        ASSERT_EQ(SoundCommandSe(1, 1, true, 0, 256), S_OK);
        Frames(5, 20);
    }
    // How loud the mixer played over the last 100 ms, after running `ms` more.
    double RmsAfter(DWORD ms) {
        Frames(ms / 20, 20);
        return sound_test::OutputRms(platform::dsound::CaptureFrames() - kRate / 10, kRate / 10);
    }
    // An absent object and a failed query both count as not streaming.
    static bool Streams(DWORD id) {
        CSndObject* object = g_SndManager.FindObject(id);
        LONG state = 0;
        return object != nullptr && SUCCEEDED(object->GetSound()->GetPlayState(&state)) &&
               state == 1;
    }
};

// Without merge flags the saved BGM 1 is not brought back either, and the fade time has no effect:
// the output is silent after 400 ms, well inside the 1000 ms asked for.
TEST_F(PopTest, FlagsZeroReleasesEverything) {
    ASSERT_EQ(g_SoundStack.Pop(0, 1000), S_OK);
    EXPECT_EQ(g_SoundStack.GetDepth(), 0u);
    EXPECT_EQ(g_SndManager.ObjectCount(), 0u);
    EXPECT_LT(RmsAfter(400), 1.0);
}

TEST_F(PopTest, MergingBgmFadesTheSavedOneInAndTheLiveOneOut) {
    ASSERT_EQ(g_SoundStack.Pop(AdvSound::kPopMergeBgm, 1000), S_OK);
    // The merge covers BGM only, so the looping SE 1 is dropped at once, with no fade.
    EXPECT_EQ(g_SndManager.FindObject(Id(1, 1)), nullptr);
    ASSERT_NE(g_SndManager.FindObject(Id(0, 1)), nullptr);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusFading);
    EXPECT_EQ(GetSoundStatus(3, 0), kSoundStatusFading);
    EXPECT_TRUE(Streams(Id(0, 1)));
    const double middle = RmsAfter(500);
    EXPECT_GT(middle, 1000.0);
    // This brings the time since the pop to 1200 ms, past the 1000 ms fade. BGM 3 is then gone
    // altogether, hence the unknown status.
    RmsAfter(700);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusPlaying);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 1))->GetVolume(), 256);
    EXPECT_EQ(GetSoundStatus(3, 0), kSoundStatusUnknown);
    // BGM 1 alone at full volume.
    EXPECT_GT(RmsAfter(200), 1000.0);
}

// The same thread handle before and after the pop shows that BGM 3 plays on in its own stream and
// is not reopened. SE 1 is still dropped, as the keep flag names only BGM.
TEST_F(PopTest, KeepFlagLeavesTheLiveBgmPlaying) {
    const HANDLE thread = g_SndManager.FindObject(Id(0, 3))->GetSound()->threadHandle();
    ASSERT_EQ(g_SoundStack.Pop(AdvSound::kPopMergeBgm | AdvSound::kPopKeepBgm, 1000), S_OK);
    EXPECT_EQ(GetSoundStatus(3, 0), kSoundStatusPlaying);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 3))->GetSound()->threadHandle(), thread);
    EXPECT_EQ(GetSoundStatus(1, 1), kSoundStatusUnknown);
    RmsAfter(1200);
    EXPECT_EQ(GetSoundStatus(3, 0), kSoundStatusPlaying);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusPlaying);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 3))->GetVolume(), 256);
}

// No frames run after the pop, so these are the states it leaves directly. BGM 3 is stopped but
// still known, whereas a finished fade makes it unknown.
TEST_F(PopTest, AZeroFadeActsAtOnceWithoutErrors) {
    ReportRecorder reports;
    ASSERT_EQ(g_SoundStack.Pop(AdvSound::kPopMergeBgm, 0), S_OK);
    EXPECT_FALSE(reports.Contains("error"));
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusPlaying);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 1))->GetVolume(), 256);
    EXPECT_EQ(GetSoundStatus(3, 0), kSoundStatusStopped);
}

TEST_F(SoundStateTest, ASlotFileBringsThePlayingLoopBack) {
    WriteBanks();
    ASSERT_EQ(SoundCommandBgm(1, 3, true, 0, 200), S_OK);
    ASSERT_EQ(g_SoundStack.Push(), S_OK);
    HANDLE file = OpenSlot("slot", true);
    ASSERT_EQ(g_SndManager.SaveState(file), S_OK);
    // State and stack share one file and are read from wherever the previous call left off, so
    // loading must follow the same order as saving.
    ASSERT_EQ(g_SoundStack.Save(file), S_OK);
    CloseHandle(file);
    g_SndManager.ResetObjects();
    g_SoundStack.Reset();
    Frames(3, 20);

    file = OpenSlot("slot", false);
    ASSERT_EQ(g_SndManager.LoadState(file, nullptr, nullptr), S_OK);
    ASSERT_EQ(g_SoundStack.Load(file), S_OK);
    CloseHandle(file);
    EXPECT_EQ(g_SoundStack.GetDepth(), 1u);
    CSndObject* object = g_SndManager.FindObject(Id(0, 3));
    ASSERT_NE(object, nullptr);
    // A loaded loop comes back paused and stays so until ResumeAll.
    EXPECT_TRUE(object->GetTask()->IsPaused());
    ASSERT_EQ(g_SndManager.ResumeAll(), S_OK);
    EXPECT_FALSE(object->GetTask()->IsPaused());
    EXPECT_EQ(object->GetVolume(), 200);
    EXPECT_EQ(object->GetDescription(), folder_ + "BM0000.bin(2)");
    // Taken after the resume, so the 100 ms measured from here hold only the restored loop. The
    // 200 ms run below more than covers them.
    const std::uint64_t start = platform::dsound::CaptureFrames();
    Frames(10, 20);
    EXPECT_GT(sound_test::OutputRms(start, kRate / 10), 1000.0);
}

}  // namespace

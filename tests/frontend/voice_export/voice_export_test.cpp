// The voice export: default and chosen folders, the WAV it writes (read back here), replacement
// and failed decodes, the sound scheme entry, path refusals, and _splitpath_s.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../support/report_recorder.h"
#include "data/application_title.h"
#include "formats/sound_pack_writer.h"
#include "frontend/voice_export.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt_file.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/registry.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "sound/wave2.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;
namespace box = platform::user::headless;
namespace folders = platform::dialogs::headless;

std::vector<std::int16_t> Tone(int frames, int channels, int rate, double hz) {
    return kqtools::TonePcm(frames, channels, rate, hz, hz, 0.5, rate / 100, 0);
}

// A failed encode is recorded together with the encoder's message, but the helper still returns
// what it has, so the calling test runs on with a bad stream.
std::vector<std::uint8_t> Encode(const std::vector<std::int16_t>& pcm, int channels, int rate) {
    std::vector<std::uint8_t> ogg;
    std::string error;
    EXPECT_TRUE(kqtools::EncodeOggVorbis(pcm, channels, rate, 0.4f, &ogg, &error)) << error;
    return ogg;
}

// libvorbisfile's own decoding of a whole stream.
std::vector<std::int16_t> Decode(const std::vector<std::uint8_t>& ogg) {
    // The reader's place in the bytes. The read callback gets a pointer to it as its source and
    // moves it forward with each read.
    struct Memory {
        const std::vector<std::uint8_t>* bytes;
        size_t at;
    } memory{&ogg, 0};
    // Only the read callback is set. Without seek and tell, libvorbisfile treats the data as an
    // unseekable stream, which is enough for one pass from front to back.
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* out, size_t size, size_t count, void* source) -> size_t {
        auto* m = static_cast<Memory*>(source);
        // Cut to the bytes that are left, so the last read comes up short and the next returns 0,
        // which libvorbisfile takes as the end of the stream.
        const size_t n = std::min(size * count, m->bytes->size() - m->at);
        std::memcpy(out, m->bytes->data() + m->at, n);
        m->at += n;
        return size == 0 ? 0 : n / size;
    };
    OggVorbis_File vf;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) return {};
    std::vector<std::int16_t> pcm;
    char buffer[4096];
    int section = 0;
    for (;;) {
        // Asks for little-endian, two-byte, signed samples. The result is a count of bytes, often
        // less than the buffer holds, so the loop appends piece by piece.
        const long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
        // Zero is the end and a negative value an error. Both end the loop, so a stream damaged
        // midway yields the samples before the damage.
        if (n <= 0) break;
        const size_t at = pcm.size();
        pcm.resize(at + static_cast<size_t>(n) / 2);
        std::memcpy(pcm.data() + at, buffer, static_cast<size_t>(n));
    }
    ov_clear(&vf);
    return pcm;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian. The top byte is widened to DWORD before its shift because a value of 0x80 or more
// would reach the sign bit of an int. The index is not checked: callers make sure of the length
// first.
DWORD U32(const std::vector<std::uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}
WORD U16(const std::vector<std::uint8_t>& b, size_t at) {
    return static_cast<WORD>(b[at] | b[at + 1] << 8);
}

// A WAV as the export writes it.
struct Wav {
    WORD channels = 0, blockAlign = 0, bits = 0;
    DWORD rate = 0, bytesPerSecond = 0;
    std::vector<std::int16_t> samples;
};
// Accepts just one layout: a 46-byte header with an 18-byte format block and the samples directly
// after it. On a refusal the output is left as it was.
bool ReadWav(const fs::path& path, Wav* out) {
    const std::vector<std::uint8_t> b = ReadAll(path);
    // The length test must stand first, as the later terms read up to byte 45. Both sizes are
    // checked against the file: with 22050 bytes of samples the file has 22096, the RIFF size is
    // 22088 and the data size 22050.
    if (b.size() < 46 || std::memcmp(b.data(), "RIFF", 4) != 0 || U32(b, 4) != b.size() - 8 ||
        std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 || U32(b, 16) != 18 || U16(b, 20) != 1 ||
        std::memcmp(b.data() + 38, "data", 4) != 0 || U32(b, 42) != b.size() - 46)
        return false;
    out->channels = U16(b, 22);
    out->rate = U32(b, 24);
    out->bytesPerSecond = U32(b, 28);
    out->blockAlign = U16(b, 32);
    out->bits = U16(b, 34);
    out->samples.resize((b.size() - 46) / 2);
    std::memcpy(out->samples.data(), b.data() + 46, out->samples.size() * 2);
    return true;
}

// Entries of the pack used here: 1 (group 0, line 1) mono 22050 Hz; 2 (group 0, line 2) a
// damaged stream; 58 (group 4, line 2) stereo 44100 Hz. The others are short silences.
constexpr DWORD kMonoEntry = 1, kBrokenEntry = 2, kStereoEntry = 58;

class VoiceExport : public ::testing::Test {
protected:
    // Switches message boxes and the folder chooser to their headless versions before the first
    // test, so the tests can queue the answers and read back what was asked.
    static void SetUpTestSuite() {
        box::UseHeadless();
        folders::UseHeadless();
    }
    void SetUp() override {
        platform::ClockUseVirtual(1000000);
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        // The program's device exists by the time the screen runs (made for its main window).
        ASSERT_TRUE(
            CDS2::CreateDevice(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000))));
        dir = kqtest::NewTempFolder("kq_voice");
        ASSERT_FALSE(dir.empty());
        platform::SetRegistryFile((dir / "registry").string());
        fs::create_directories(dir / "user");
        fs::create_directories(dir / "data");
        mono = Encode(Tone(11025, 1, 22050, 440), 1, 22050);
        stereo = Encode(Tone(22050, 2, 44100, 660), 2, 44100);
        std::vector<kqtools::SoundPackMember> members(kStereoEntry + 1);
        const std::vector<std::uint8_t> silence = Encode(kqtools::SilencePcm(100, 1), 1, 22050);
        for (auto& m : members) m.ogg = silence;
        members[kMonoEntry].ogg = mono;
        // An Ogg page begins with "OggS", which these repeated bytes never contain, so the pack
        // itself is written normally and the failure comes when this entry is decoded.
        members[kBrokenEntry].ogg = std::vector<std::uint8_t>(400, 0x5A);
        members[kStereoEntry].ogg = stereo;
        std::string error;
        ASSERT_TRUE(kqtools::WriteSoundPack((dir / "data/wsv.bin").string(), members, &error))
            << error;
        SetVoiceExportFolders((Win(dir / "user") + "\\").c_str(),
                              (Win(dir / "data") + "\\").c_str());
        // Title 1 gives the adventure characters, whose groups start at 0. Tests that need the
        // quiz characters switch to title 0 themselves.
        SetApplicationTitleId(1);
    }
    // These settings outlast a test, so they are put back for the next one, and the registry file
    // and folders are let go before the directory that holds them is removed. The error code keeps
    // a failed removal from throwing.
    void TearDown() override {
        CDS2::ReleaseDevice();
        SetVoiceExportFolders(nullptr, nullptr);
        platform::SetRegistryFile("");
        platform::ClockUseReal();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Turns a host path into the form the program's functions take and return. Checks on the disk
    // keep using the host path.
    static std::string Win(const fs::path& p) { return platform::ToProgramPath(p.string()); }
    // The default file of a character and line, as a Linux path.
    fs::path DefaultFile(const char* nameUtf8, const char* lineUtf8) const {
        // Built from UTF-8 strings, while the program's own strings are CP932, so a test passes
        // the result through Win before comparing it with a path from MakeVoiceFilePath.
        return dir / "user" / "システムボイス" / (std::string(nameUtf8) + "-" + lineUtf8 + ".wav");
    }
    // The export writes only to an event whose key is already there, so a test makes the key
    // first. A failed assertion here ends this helper, not the test that called it.
    void CreateSchemeKey(DWORD event) {
        CSoundSchemeRegistry r;
        char key[260];
        ASSERT_TRUE(r.MakeKeyPath(event, key, sizeof key));
        HKEY h = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, 0xF003F, nullptr, &h, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(h);
    }
    // Returns a marker text for a missing key and another for a missing or non-string value, so a
    // failed comparison tells which it was. The size is left untouched when there is no key.
    std::string SchemeValue(DWORD event, DWORD* size) {
        CSoundSchemeRegistry r;
        char key[260];
        EXPECT_TRUE(r.MakeKeyPath(event, key, sizeof key));
        HKEY h = r.OpenKey(key);
        if (h == nullptr) return "<no key>";
        char value[300] = {};
        DWORD type = 0;
        *size = sizeof value;
        // The empty name addresses the key's default value, and the size comes back as the stored
        // byte count, terminator included.
        const LSTATUS s =
            RegQueryValueExA(h, "", nullptr, &type, reinterpret_cast<BYTE*>(value), size);
        RegCloseKey(h);
        return s == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : "<no value>";
    }

    fs::path dir;
    std::vector<std::uint8_t> mono, stereo;
};

TEST_F(VoiceExport, TheDefaultFolderIsMadeAndASecondExportReplacesTheFile) {
    char path[260];
    // Making the path creates nothing on disk: the folder is still absent after this call and
    // appears with the export.
    ASSERT_TRUE(MakeVoiceFilePath(path, sizeof path, 0, 1));
    const fs::path file = DefaultFile("先生", "「ウィンドウズ終了」");
    EXPECT_EQ(std::string(path), Win(file));
    ASSERT_FALSE(fs::exists(file.parent_path()));
    ASSERT_TRUE(ExportVoiceFile(path, 0, 1));
    Wav wav;
    ASSERT_TRUE(ReadWav(file, &wav));
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 22050u);
    // 22050 frames of one two-byte sample each; the stereo entry below gives 44100 * 2 * 2 =
    // 176400.
    EXPECT_EQ(wav.bytesPerSecond, 44100u);
    EXPECT_EQ(wav.blockAlign, 2);
    EXPECT_EQ(wav.bits, 16);
    // Compared with libvorbisfile's decoding and not with the source tone, because Vorbis is lossy
    // and the tone would not come back exactly.
    EXPECT_EQ(wav.samples, Decode(mono));

    // Group 4, line 2 into the same file: the stereo entry replaces the mono one.
    ASSERT_TRUE(ExportVoiceFile(path, 4, 2));
    ASSERT_TRUE(ReadWav(file, &wav));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bytesPerSecond, 176400u);
    EXPECT_EQ(wav.blockAlign, 4);
    EXPECT_EQ(wav.samples, Decode(stereo));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1)
        << "no temporary file is left";
}

TEST_F(VoiceExport, AFailedDecodeLeavesNoFileAndKeepsAnEarlierOne) {
    ReportRecorder log;
    const fs::path fresh = dir / "out" / "fresh.wav";
    EXPECT_FALSE(ExportVoiceFile(Win(fresh).c_str(), 0, 2));
    EXPECT_FALSE(fs::exists(fresh));
    // The parent folder is made before the decode fails and stays behind; is_empty would throw if
    // it were absent. It must hold neither the WAV nor a temporary file.
    EXPECT_TRUE(fs::is_empty(fresh.parent_path()));
    const fs::path kept = dir / "out" / "kept.wav";
    ASSERT_TRUE(ExportVoiceFile(Win(kept).c_str(), 0, 1));
    const std::vector<std::uint8_t> before = ReadAll(kept);
    EXPECT_FALSE(ExportVoiceFile(Win(kept).c_str(), 0, 2));
    // Byte for byte the same, so an export may touch the destination only once the decode has
    // succeeded.
    EXPECT_EQ(ReadAll(kept), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()),
              1);
    // A missing pack and bad arguments fail the same way.
    EXPECT_FALSE(ExportVoiceFile(nullptr, 0, 1));
    EXPECT_FALSE(ExportVoiceFile(Win(fresh).c_str(), -1, 1));
    EXPECT_FALSE(ExportVoiceFile(Win(fresh).c_str(), 0, 14));
    // Comes last because no export can succeed afterwards. It also shows that each export depends
    // on the pack being on disk at that moment.
    fs::remove(dir / "data/wsv.bin");
    EXPECT_FALSE(ExportVoiceFile(Win(fresh).c_str(), 0, 1));
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(VoiceExport, TheSchemeGetsThePathWithItsTerminatorOnlyForAnExistingEvent) {
    CreateSchemeKey(0);
    ASSERT_TRUE(ExportVoiceAsSystemSound(0, 1, 0, true));
    char path[260];
    ASSERT_TRUE(MakeVoiceFilePath(path, sizeof path, 0, 1));
    DWORD size = 0;
    EXPECT_EQ(SchemeValue(0, &size), path);
    // A REG_SZ value is stored with its terminating zero, so the size is one more than the length
    // of the path.
    EXPECT_EQ(size, std::strlen(path) + 1);

    // No key for event 3 and no event 10: the file is written, the scheme is not, no box.
    ReportRecorder log;
    const fs::path file = DefaultFile("先生", "「ウィンドウズ終了」");
    // Removes the first export's file, so that finding it again proves the next call wrote it.
    fs::remove(file);
    // The result covers the scheme entry too: it is false here although the WAV was written.
    EXPECT_FALSE(ExportVoiceAsSystemSound(0, 1, 3, true));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(SchemeValue(3, &size), "<no key>");
    EXPECT_FALSE(ExportVoiceAsSystemSound(0, 1, 10, true));
    CSoundSchemeRegistry r;
    char key[260];
    EXPECT_FALSE(r.MakeKeyPath(10, key, sizeof key));
    // Event 9 is the last one with a key path, next to the refused 10.
    ASSERT_TRUE(r.MakeKeyPath(9, key, sizeof key));
    EXPECT_STREQ(key, "AppEvents\\Schemes\\Apps\\Explorer\\EmptyRecycleBin\\.current");
    EXPECT_TRUE(box::TakeAskedBoxes().empty());
}

TEST_F(VoiceExport, TheChooserNamesTheFolderOrCancelsSilently) {
    SetApplicationTitleId(0);  // the quiz title: six characters, groups from 3
    folders::QueueFolderAnswer(false, "");
    // The result is 0 after a cancel, a success and a failure alike, so this test judges by the
    // files and the boxes.
    EXPECT_EQ(ExportVoiceToFolder(1, 2), 0);
    EXPECT_TRUE(box::TakeAskedBoxes().empty());
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir / "user"),
                            fs::recursive_directory_iterator()),
              0);

    fs::create_directories(dir / "chosen");
    folders::QueueFolderAnswer(true, Win(dir / "chosen"));
    EXPECT_EQ(ExportVoiceToFolder(1, 2), 0);
    EXPECT_EQ(folders::LastFolderSelection(), KQ_CP932("楓-「アプリケーション起動」.wav"));
    Wav wav;
    ASSERT_TRUE(ReadWav(dir / "chosen" / "楓-「アプリケーション起動」.wav", &wav));  // group 4
    EXPECT_EQ(wav.samples, Decode(stereo));

    // A chosen folder for a failing export: the box names the path.
    folders::QueueFolderAnswer(true, Win(dir / "chosen") + "\\");
    // Queued before the export, since the failure box takes its answer while the call is running.
    box::QueueMessageBoxAnswer(IDOK);
    SetApplicationTitleId(1);
    ReportRecorder log;
    EXPECT_EQ(ExportVoiceToFolder(0, 2), 0);  // the damaged entry
    const std::vector<box::AskedBox> boxes = box::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The chosen folder already ended in a separator and the path shows just one. The earlier
    // choice had none and still led to a file inside the folder.
    EXPECT_EQ(boxes[0].text,
              std::string(KQ_CP932("ファイル \"")) + Win(dir / "chosen") + "\\" +
                  KQ_CP932("先生-「アプリケーション起動」.wav\" を保存できませんでした。"));
    // The mask keeps the icon bits and drops the button bits, so the check does not depend on
    // which buttons the box has.
    EXPECT_EQ(boxes[0].type & 0xF0, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(VoiceExport, PathsThatLeaveTheFolderOrAreTooLongAreRefused) {
    struct Case {
        const char* name;
        bool safe;
    } const cases[] = {
        {KQ_CP932("先生"), true},
        {KQ_CP932("表"), true},  // 表 ends in the byte 0x5C
        {"a\\b", false},
        {"a/b", false},
        {"C:x", false},
        {".", false},
        {"..", false},
        {"", false},
        {"...", true},
        {"a.b", true},
    };
    // The check has to step over two-byte characters as a whole: taken byte by byte, the 0x5C that
    // ends 表 would be refused as a backslash.
    for (const Case& c : cases) EXPECT_EQ(IsSafePathComponent(c.name), c.safe) << c.name;

    ReportRecorder log;
    char path[260];
    EXPECT_FALSE(MakeVoiceFilePath(path, sizeof path, 3, 0));  // no fourth adventure character
    EXPECT_FALSE(MakeVoiceFilePath(path, sizeof path, 0, 14));

    // A user folder that makes the default path longer than 259 bytes: refused with the box.
    const std::string deep = Win(dir / std::string(230, 'd')) + "\\";
    SetVoiceExportFolders(deep.c_str(), (Win(dir / "data") + "\\").c_str());
    // The limit is the 260-byte buffer less its terminator. The 230 letters, the 14 bytes of the
    // voice folder's name and two separators make 246 before the temporary folder and the file
    // name are added.
    EXPECT_FALSE(MakeVoiceFilePath(path, sizeof path, 0, 0));
    box::QueueMessageBoxAnswer(IDOK);
    EXPECT_FALSE(ExportVoiceAsSystemSound(0, 0, 0, true));
    EXPECT_EQ(box::TakeAskedBoxes().size(), 1u);
    // A name of 230 bytes is one the file system could have made, so its absence shows that the
    // refusal came before any folder was created.
    EXPECT_FALSE(fs::exists(dir / std::string(230, 'd')));
}

TEST_F(VoiceExport, ParentFoldersAreMadeOutermostFirstAndStopAtTheRoot) {
    // "表" ends in 0x5C: one folder, not a separator.
    const std::string nested = Win(dir / "a") + "\\" + KQ_CP932("表") + "\\b\\x.wav";
    EXPECT_TRUE(EnsureParentFolders(nested.c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "表" / "b"));
    // With the 0x5C inside 表 taken for a separator, the folders would split in the wrong place; b
    // must lie under 表 and not directly under a.
    EXPECT_FALSE(fs::exists(dir / "a" / "b"));
    // A folder path ending with its separator: that folder's parent is made, not the folder.
    EXPECT_TRUE(EnsureParentFolders((Win(dir / "p" / "q") + "\\").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "p"));
    EXPECT_FALSE(fs::exists(dir / "p" / "q"));
    // A bare name and a file at the root need nothing; neither recurses for ever.
    EXPECT_TRUE(EnsureParentFolders("x.wav"));
    EXPECT_TRUE(EnsureParentFolders("\\x.wav"));
    // A file where a folder should be: reported as a failure.
    std::ofstream(dir / "file").put('x');
    ReportRecorder log;
    // A regular file cannot hold "sub", so making that folder fails and the failure has to reach
    // the caller.
    EXPECT_FALSE(EnsureParentFolders((Win(dir / "file") + "\\sub\\x.wav").c_str()));
    EXPECT_TRUE(log.Contains("cannot create"));
}

TEST(SplitPath, PartsAreCutAtTheLastSeparatorAndDot) {
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    } const cases[] = {
        {"C:\\a\\b.c\\name.tar.gz", "C:", "\\a\\b.c\\", "name.tar", ".gz"},
        {"name", "", "", "name", ""},
        {"dir/file.", "", "dir/", "file", "."},
        {"\\.hidden", "", "\\", "", ".hidden"},
        {"C:", "C:", "", "", ""},
        {"\x95\x5C.wav", "", "", "\x95\x5C", ".wav"},  // 表: its trail byte is no separator
        {"a\\\x95\x5C\\b.x", "", "a\\\x95\x5C\\", "b", ".x"},
    };
    // Joined in order, the four parts give the path back. In the first case the dot in "b.c" lies
    // before the last separator and does not count; the last dot of "name.tar.gz" starts the
    // extension.
    for (const Case& c : cases) {
        char drive[8], dir[64], name[64], ext[16];
        ASSERT_EQ(_splitpath_s(c.path, drive, sizeof drive, dir, sizeof dir, name, sizeof name, ext,
                               sizeof ext),
                  0)
            << c.path;
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    // "long" needs five bytes and the buffer has four. Both buffers start filled, so the checks
    // can tell that they were emptied, even the extension's, where ".txt" would have fitted.
    char name[4] = "zz", ext[8] = "yy";
    EXPECT_EQ(
        _splitpath_s("a\\long.txt", nullptr, 0, nullptr, 0, name, sizeof name, ext, sizeof ext),
        ERANGE);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(ext, "");
    EXPECT_EQ(_splitpath_s(nullptr, nullptr, 0, nullptr, 0, name, sizeof name, nullptr, 0), EINVAL);
    // A null buffer must come with size 0; a null drive with size 4 is a bad argument.
    EXPECT_EQ(_splitpath_s("a", nullptr, 4, nullptr, 0, nullptr, 0, nullptr, 0), EINVAL);
}

}  // namespace

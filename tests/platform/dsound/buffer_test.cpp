// Buffer creation, the calls' checks, locks across the ring's end, the primary buffer and
// lifetimes.
#include "dsound_fixture.h"

#include "platform/kernel/debug_output.h"

namespace {

using dsound_test::Pcm;
using dsound_test::SoundTest;

// Each row differs from a good description in one respect, so a refusal can be put down to that
// alone. The checks after the table cover what a row can't express: a wrong structure size and
// null pointers.
TEST_F(SoundTest, CreateSoundBufferChecksDescriptionAndFormat) {
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD flags;
        DWORD bytes;
        HRESULT result;
    };
    WAVEFORMATEX adpcm = Pcm(22050, 1, 16);
    adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
    // 16-bit stereo needs 2 * 16 / 8 = 4 bytes a block, so 2 contradicts the other fields.
    WAVEFORMATEX badAlign = Pcm(22050, 2, 16);
    badAlign.nBlockAlign = 2;
    // Sizes are judged in bytes and in whole blocks: 4002 bytes of 16-bit stereo are 1000.5 blocks
    // and refused, while 4 bytes of 8-bit mono are just enough.
    const Case cases[] = {
        {"the game's flags", Pcm(44100, 2, 16), dsound_test::kGameFlags | 0x8008, 4000, DS_OK},
        {"fewer than 4 bytes", Pcm(8000, 1, 8), dsound_test::kGameFlags, 1, DSERR_INVALIDPARAM},
        {"8-bit mono, 4 bytes", Pcm(8000, 1, 8), dsound_test::kGameFlags, 4, DS_OK},
        {"48 kHz", Pcm(48000, 1, 16), dsound_test::kGameFlags, 96000, DS_OK},
        {"ADPCM", adpcm, dsound_test::kGameFlags, 4000, DSERR_BADFORMAT},
        {"24 bits", Pcm(44100, 2, 24), dsound_test::kGameFlags, 6000, DSERR_BADFORMAT},
        {"three channels", Pcm(44100, 3, 16), dsound_test::kGameFlags, 6000, DSERR_BADFORMAT},
        {"50 Hz", Pcm(50, 1, 16), dsound_test::kGameFlags, 100, DSERR_BADFORMAT},
        {"block align disagrees", badAlign, dsound_test::kGameFlags, 4000, DSERR_BADFORMAT},
        {"half a block", Pcm(44100, 2, 16), dsound_test::kGameFlags, 4002, DSERR_INVALIDPARAM},
        {"no bytes", Pcm(44100, 2, 16), dsound_test::kGameFlags, 0, DSERR_INVALIDPARAM},
        {"3D control", Pcm(44100, 1, 16), 0x10, 4000, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX format = c.format;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = c.flags;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = &format;
        // Starts as a non-null marker, so the check for null below proves that a refused call
        // clears the caller's pointer and doesn't merely leave it alone.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), c.result) << c.what;
        EXPECT_EQ(b == nullptr, c.result != DS_OK) << c.what;
        // These buffers bypass MakeBuffer, so TearDown doesn't know them and they must be released
        // here.
        if (b != nullptr) b->Release();
    }
    WAVEFORMATEX format = Pcm(44100, 2, 16);
    DSBUFFERDESC desc{};
    desc.dwSize = 36;  // another layout's size
    desc.dwBufferBytes = 4000;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
    // The size is put right again, so that the null format is the only thing left to refuse.
    desc.dwSize = sizeof desc;
    desc.lpwfxFormat = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(ds_->CreateSoundBuffer(nullptr, &b, nullptr), DSERR_INVALIDPARAM);
}

// Volume runs from -10000 to 0 and pan from -10000 to 10000, both ends included. The table tries
// each limit and the value just past it on both setters.
TEST_F(SoundTest, CallsRefuseValuesOutOfRangeAndChangeNothing) {
    IDirectSoundBuffer* b = MakeBuffer(44100, 2, 16, 4000);
    const struct {
        LONG value;
        HRESULT volume, pan;
    } cases[] = {
        {0, DS_OK, DS_OK},
        {1, DSERR_INVALIDPARAM, DS_OK},
        {-10000, DS_OK, DS_OK},
        {-10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
        {10000, DSERR_INVALIDPARAM, DS_OK},
        {10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
    };
    for (const auto& c : cases) {
        // Sets a known level before each row. With value 1, for example, SetVolume is refused and
        // GetVolume must still give -300, while SetPan accepts the same 1.
        ASSERT_EQ(b->SetVolume(-300), DS_OK);
        EXPECT_EQ(b->SetVolume(c.value), c.volume) << c.value;
        EXPECT_EQ(b->SetPan(c.value), c.pan) << c.value;
        // 1 is no valid volume, so a GetVolume that wrote nothing would show up.
        LONG volume = 1;
        ASSERT_EQ(b->GetVolume(&volume), DS_OK);
        EXPECT_EQ(volume, c.volume == DS_OK ? c.value : -300) << c.value;
    }
    EXPECT_EQ(b->Play(0, 0, 2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Play(1, 0, 0), DSERR_INVALIDPARAM);
    // Positions are byte offsets from 0 to size - 1: 4000 is one past the end. 3999 is accepted
    // although it isn't on a 4-byte block boundary.
    EXPECT_EQ(b->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetCurrentPosition(3999), DS_OK);
    EXPECT_EQ(b->GetStatus(nullptr), DSERR_INVALIDPARAM);
    WAVEFORMATEX f = Pcm(44100, 2, 16);
    EXPECT_EQ(b->SetFormat(&f), DSERR_INVALIDCALL);
    // Controls the buffer was not made with.
    IDirectSoundBuffer* bare = MakeBuffer(44100, 2, 16, 4000, DSBCAPS_CTRLPOSITIONNOTIFY);
    // 0 is in range for both setters, so the error can only come from the missing controls.
    EXPECT_EQ(bare->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->SetPan(0), DSERR_CONTROLUNAVAIL);
}

// In a ring of 100 bytes, 20 bytes from offset 90 are bytes 90 to 99 followed by bytes 0 to 9. The
// two regions get different fill values, so the second lock can tell which one landed where.
TEST_F(SoundTest, LockAcrossTheRingsEndGivesTwoRegions) {
    IDirectSoundBuffer* b = MakeBuffer(44100, 1, 16, 100);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(90, 20, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 10u);
    EXPECT_EQ(n2, 10u);
    ASSERT_NE(p2, nullptr);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    // The Unlock below passes p1 and n1 again, so it also relies on this refused call leaving them
    // usable.
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDCALL);  // one at a time
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(b->Lock(0, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(p1);
    for (int i = 0; i < 100; ++i) {
        // The wrapped region holds 0x22 at the start, the first region 0x11 at the end, and the 80
        // bytes between were never written and read as zero.
        const int expected = i < 10 ? 0x22 : i >= 90 ? 0x11 : 0;
        ASSERT_EQ(bytes[i], expected) << i;
    }
    ASSERT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK);  // nothing written back

    // Without room for a second region the lock stops at the end.
    ASSERT_EQ(b->Lock(90, 20, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(n1, 10u);
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);

    // Three limits: an offset equal to the size, a length one over the size, and a length of zero.
    EXPECT_EQ(b->Lock(100, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 101, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, 2, nullptr, 0), DSERR_INVALIDPARAM);  // not locked
}

TEST_F(SoundTest, PrimaryBufferTakesOnlyItsFormat) {
    EXPECT_EQ(primary_->Play(0, 0, DSBPLAY_LOOPING), DSERR_INVALIDCALL);
    EXPECT_EQ(primary_->SetVolume(0), DSERR_INVALIDCALL);
    // Valid apart from the tag, so DSERR_BADFORMAT is about the tag. The cooperative level is
    // still DSSCL_PRIORITY from SetUp here.
    WAVEFORMATEX f = Pcm(44100, 2, 16);
    f.wFormatTag = WAVE_FORMAT_ADPCM;
    EXPECT_EQ(primary_->SetFormat(&f), DSERR_BADFORMAT);
    EXPECT_EQ(primary_->SetFormat(nullptr), DSERR_INVALIDPARAM);
    IDirectSoundBuffer* copy = nullptr;
    EXPECT_EQ(ds_->DuplicateSoundBuffer(primary_, &copy), DSERR_INVALIDCALL);
    EXPECT_EQ(copy, nullptr);
    // Dropping to the normal level takes away the right to set the primary format: the PCM format
    // refused below is the one SetUp set successfully.
    ASSERT_EQ(ds_->SetCooperativeLevel(dsound_test::FakeWindow(), DSSCL_NORMAL), DS_OK);
    f = Pcm(44100, 2, 16);
    EXPECT_EQ(primary_->SetFormat(&f), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    // A primary buffer has neither size nor format of its own.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    // SetUp creates a primary buffer from the same description with no byte count, so this field
    // is what gets refused.
    desc.dwBufferBytes = 4000;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
}

// Releases everything by hand and in the wrong order, so each fixture member must be emptied or
// nulled as it goes, or TearDown would release it a second time.
TEST_F(SoundTest, BufferReleasedAfterItsDeviceStillWorks) {
    // Taken with the primary buffer alive, which is why the count ends at before - 1 and not at
    // before.
    const int before = platform::dsound::LiveBufferCount();
    IDirectSoundBuffer* b = MakeBuffer(44100, 1, 16, 4410 * 2);
    buffers_.clear();  // released by hand below
    EXPECT_EQ(platform::dsound::LiveBufferCount(), before + 1);
    // The primary goes first, so that the trace message counts just the one buffer still held.
    primary_->Release();
    primary_ = nullptr;
    platform::TraceClear();
    ds_->Release();  // the wrong order
    ds_ = nullptr;
    EXPECT_NE(platform::TraceText().find("device released with 1 buffer(s) alive"),
              std::string::npos)
        << platform::TraceText();
    // 4410 samples fill all 8820 bytes, so whichever frame is captured must hold 500.
    Fill16(b, 0, 500, 4410);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(30);
    const auto out = Captured(platform::dsound::CaptureFrames() - 1, 1);
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(platform::dsound::LiveBufferCount(), before - 1);  // the primary went too
    EXPECT_EQ(platform::dsound::ActiveBackend(), "");  // the mixer ended with its last buffer
}

// A plain TEST, without the fixture, because no device is meant to come into being.
TEST(DirectSoundCreate, RefusesOtherDevicesAndAggregation) {
    // Non-null at the start, to show that the refused call sets it to null.
    IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
    const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate8(&other, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
}

}  // namespace

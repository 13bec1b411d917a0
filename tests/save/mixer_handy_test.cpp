// Mixer line volumes on the fake mixer device: the shared line chain, one line per object,
// volumes over every channel and the reports of failed calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report.h"
#include "platform/dsound/mixer_api.h"
#include "platform/kernel/cp932_literal.h"
#include "save/mixer_handy.h"
#include "support/failing_allocation.h"

namespace {

namespace fm = platform::dsound::fake_mixer;

// Drives CMixerHandy against a fake mixer whose lines, control values, open count and next failure
// the tests can set or read. A fixture hook collects the reported lines, so a test checks the
// return value, the report text and the fake's state together. The objects share one opened mixer
// and its line chain, so the order in which they are opened and closed matters. The pointer below
// leads the hook to the vector of the running test.
std::vector<std::string>* g_reports = nullptr;

fm::Control Volume(DWORD id, size_t channels, DWORD value) {
    return fm::Control{id,    MIXERCONTROL_CONTROLTYPE_VOLUME,    "Volume", 0,
                       65535, std::vector<DWORD>(channels, value)};
}

// Speakers with a master volume and one wave-output source with a stereo volume and a mute.
fm::Device Speakers(size_t waveLines = 1) {
    fm::Line speakers{1, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, "Speakers", {Volume(10, 2, 9)},
                      {}};
    for (size_t i = 0; i < waveLines; ++i) {
        const DWORD id = static_cast<DWORD>(2 + i);
        speakers.sources.push_back(
            fm::Line{id,
                     MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                     2,
                     "Wave",
                     {Volume(20 + id, 2, 1000 * id),
                      fm::Control{30 + id, MIXERCONTROL_CONTROLTYPE_MUTE, "Mute", 0, 1, {0}}},
                     {}});
    }
    speakers.sources.push_back(fm::Line{9, 0x1003, 1, "Mic", {Volume(40, 1, 5)}, {}});  // not used
    return fm::Device{"fake", {speakers}};
}

class MixerHandy : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports = &reports_;
        // The lambda captures nothing and reaches the vector through g_reports; TearDown unhooks
        // it before reports_ is destroyed.
        SetReportHook([](UINT, const char* line, UINT) {
            g_reports->push_back(line);
            return 0;
        });
    }
    void TearDown() override {
        SetReportHook(nullptr);
        fm::Remove();
    }
    // Matches a part of a line, and looks at everything reported since reports_ was last cleared;
    // tests that repeat a call clear it first.
    bool Reported(const std::string& text) const {
        for (const std::string& r : reports_)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> reports_;
};

TEST_F(MixerHandy, WithoutADeviceNothingOpens) {
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    CMixerHandy m;
    EXPECT_FALSE(m.Init(0, 0));
    EXPECT_TRUE(Reported("error"));
}

TEST_F(MixerHandy, NoUsableSpeakersLineLeavesTheDeviceClosed) {
    // The first device has no line of the speakers type, the second has one without controls; both
    // must end in the same report and with the mixer closed.
    const std::vector<fm::Device> devices = {
        fm::Device{"no speakers", {fm::Line{1, 5, 2, "Headphones", {Volume(10, 2, 0)}, {}}}},
        fm::Device{"no controls",
                   {fm::Line{1, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, "S", {}, {}}}},
    };
    for (const fm::Device& d : devices) {
        fm::Install(d);
        reports_.clear();
        CMixerHandy m;
        EXPECT_FALSE(m.Init(0, 0)) << d.name;
        EXPECT_TRUE(Reported(KQ_CP932("CMixerHandy::Init( ラインがありません )\n"))) << d.name;
        EXPECT_EQ(fm::OpenCount(), 0) << d.name;
    }
}

TEST_F(MixerHandy, EachObjectTakesItsOwnLineUntilItCloses) {
    fm::Install(Speakers(1));
    CMixerHandy device, first, second;
    // Type 0 opens the mixer without taking a line, so the single wave line is still free for
    // first.
    ASSERT_TRUE(device.Init(0, 0));
    EXPECT_FALSE(device.HasVolumeControl());
    DWORD v = 0;
    EXPECT_FALSE(device.GetVolume(&v));  // no line
    EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 1);
    EXPECT_EQ(CountMixerLines(0x1003), 0);  // microphones are not kept
    ASSERT_TRUE(first.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    EXPECT_FALSE(second.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    EXPECT_TRUE(Reported(KQ_CP932("CMixerHandy::Init( 目的のタイプがありません )\n")));
    first.Close();
    EXPECT_TRUE(second.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    second.Close();
    // Both line objects are closed by now, and the mixer stays open for device, its last holder.
    EXPECT_EQ(fm::OpenCount(), 1);
    device.Close();
    EXPECT_EQ(fm::OpenCount(), 0);
}

// The first object builds the line chain; memory that runs out at any of its allocations fails
// the Init with a report, closes the device again and leaves no line behind, so the next Init
// builds the chain anew.
TEST_F(MixerHandy, AChainThatCannotBeAllocatedClosesTheDevice) {
    fm::Install(Speakers(2));
    failing_allocation::StartCounting();
    {
        // A trial run learns how many allocations there are. The object dies inside the count, so
        // the next Init has to build the chain again. Each counted allocation must belong to Init,
        // because the loop expects every nth up to count to fail there.
        CMixerHandy device;
        ASSERT_TRUE(device.Init(0, 0));
    }
    const long count = failing_allocation::StopCounting();
    // Also keeps the loop from passing with no rounds at all.
    ASSERT_GE(count, 8);
    for (long nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE(nth);
        reports_.clear();
        CMixerHandy device;
        // Armed only after the object and the trace exist, and disarmed right after Init, so that
        // the allocations of the checks themselves cannot be the ones that fail.
        failing_allocation::FailNth(nth);
        // Starts as true so that an Init that throws, and so assigns nothing, fails the check
        // below too.
        bool opened = true;
        EXPECT_NO_THROW(opened = device.Init(0, 0));
        failing_allocation::Disarm();
        EXPECT_TRUE(failing_allocation::Failed());
        EXPECT_FALSE(opened);
        EXPECT_TRUE(Reported("error"));
        EXPECT_EQ(fm::OpenCount(), 0);
        EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 0);
    }
    CMixerHandy device;
    ASSERT_TRUE(device.Init(0, 0));
    EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 2);
}

TEST_F(MixerHandy, AValueBufferThatCannotBeAllocatedIsReportedAndTheLineStaysOpen) {
    fm::Install(Speakers(1));
    CMixerHandy device, line;
    ASSERT_TRUE(device.Init(0, 0));
    // The chain already exists through device, so the first allocation left in this Init is the
    // value buffer.
    failing_allocation::FailNth(1);
    EXPECT_TRUE(line.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    EXPECT_TRUE(failing_allocation::Failed());
    EXPECT_TRUE(
        Reported(KQ_CP932("CMixerHandy::Init( ヴォリューム用にメモリを確保できませんでした )\n")));
    EXPECT_TRUE(line.IsOpen());
    DWORD v = 0;
    EXPECT_FALSE(line.GetVolume(&v));
    EXPECT_FALSE(line.SetVolume(1));
    // Control 22 still holds its starting 1000 * 2 on both channels: the refused SetVolume(1) did
    // not reach the mixer.
    EXPECT_EQ(fm::Values(22), (std::vector<DWORD>{2000, 2000}));
    line.Close();
    EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 1);
}

TEST_F(MixerHandy, VolumeCoversEveryChannel) {
    fm::Install(Speakers(1));
    CMixerHandy m;
    ASSERT_TRUE(m.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    ASSERT_TRUE(m.HasVolumeControl());
    // Unequal channels show which one is read: the result is the first, 111, neither the larger
    // 222 nor a mean. Setting then writes 4321 to both.
    fm::SetValues(22, {111, 222});
    DWORD v = 0;
    ASSERT_TRUE(m.GetVolume(&v));
    EXPECT_EQ(v, 111u);
    ASSERT_TRUE(m.SetVolume(4321));
    EXPECT_EQ(fm::Values(22), (std::vector<DWORD>{4321, 4321}));
}

TEST_F(MixerHandy, FailedCallsAreReportedWithTheirTexts) {
    struct Case {
        MMRESULT code;
        const char* text;
    };
    // These are winmm result codes: the small ones are general MMSYSERR values, 0x400 and 0x401
    // the mixer's own for an invalid line and an invalid control.
    const Case cases[] = {
        {2, KQ_CP932("hmxobj パラメータで指定したデバイス識別子は無効です。")},
        {4, KQ_CP932("指定されたリソースは、割り当て可能な最大数のクライアントに既に割り当てられて"
                     "います。")},
        {5, KQ_CP932("hmxobj パラメータで指定したハンドルは無効です。")},
        {6,
         KQ_CP932(
             "hmxobj パラメータで指定したオブジェクトは利用可能なミキサーデバイスがありません。")},
        {7, KQ_CP932("リソースを割り当てることが出来ません。")},
        {10, KQ_CP932("１つ以上のフラグが無効です。")},
        {11, KQ_CP932("１つ以上のパラメータが無効です。")},
        {0x400, KQ_CP932("オーディオライン参照は無効です。")},
        {0x401, KQ_CP932("コントロール参照は無効です。")},
    };
    fm::Install(Speakers(1));
    CMixerHandy m;
    ASSERT_TRUE(m.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    DWORD v = 0;
    for (const Case& c : cases) {
        reports_.clear();
        // The failure is armed anew in each round, for the one GetDetails call that GetVolume then
        // makes.
        fm::FailNext(fm::Call::GetDetails, c.code);
        EXPECT_FALSE(m.GetVolume(&v));
        EXPECT_TRUE(Reported(std::string("GetVolume( ") + c.text + " )\n")) << c.code;
    }
    reports_.clear();
    // 0x63 is not in the table, so the report shows the code itself as eight hex digits.
    fm::FailNext(fm::Call::SetDetails, 0x63);
    EXPECT_FALSE(m.SetVolume(1));
    EXPECT_TRUE(Reported("SetVolume( 0x00000063 )\n"));
    // m is the only holder, so closing it shuts the mixer; the next Init must open it again and
    // meets the armed failure. That report starts with MMRESULT and carries the text of code 4,
    // which is cases[1].
    m.Close();
    reports_.clear();
    fm::FailNext(fm::Call::Open, 4);
    EXPECT_FALSE(m.Init(0, 0));
    EXPECT_TRUE(Reported(std::string("MMRESULT( ") + cases[1].text + " )\n"));
}

}  // namespace

// The five sound kinds and banks on the live manager: switching a kind off and on, a kind that
// mutes itself when its file cannot be opened, and the banks' file names from the profile's
// patterns.
#include "sound/sound_file_patterns.h"
#include "sound_manager_fixture.h"

namespace {

using AdvSound::CSndObject;
using sound_manager_test::Id;
using sound_manager_test::kRate;
using sound_manager_test::SoundManagerTest;

struct KindCase {
    DWORD kind;
    AdvSound::KindFn fn;
    DWORD switchBit;
    const char* description;  // of the first sound of the kind, after the data folder
};
const KindCase kKinds[] = {
    {AdvSound::kKindBgm, AdvSound::BgmKindFn, 0, "BM0000.bin(0)"},
    {AdvSound::kKindSe, AdvSound::SeKindFn, 1, "K0000.bin(0)"},
    {AdvSound::kKindVoice, AdvSound::VoiceKindFn, 2, "BV0000(0)"},
    {AdvSound::kKindCgVoice, AdvSound::CgVoiceKindFn, 2, "cgv.bin(0)"},
    {AdvSound::kKindBgv, AdvSound::BgvKindFn, 5, nullptr},  // "BGV(0)", without the folder
};

TEST_F(SoundManagerTest, EachKindIsSwitchedOffByANonzeroArgumentAndOnByZero) {
    CGameSystemInf* settings = GetGameSystemInf();
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.fn(2, 1), 0u);
        EXPECT_FALSE(settings->IsSoundBit(c.switchBit));
        EXPECT_EQ(c.fn(1, 0), 1u);
        EXPECT_TRUE(g_SndManager.IsTypeMuted(c.kind));
        EXPECT_EQ(c.fn(2, 0), 0u);
        EXPECT_TRUE(settings->IsSoundBit(c.switchBit));
        EXPECT_EQ(c.fn(1, 0), 0u);
        EXPECT_FALSE(g_SndManager.IsTypeMuted(c.kind));
        EXPECT_EQ(c.fn(3, 1), 0u);
        EXPECT_TRUE(settings->IsSoundBit(c.switchBit));
    }
}

TEST_F(SoundManagerTest, AFileThatCannotBeOpenedMutesItsKindAndLaterSoundsAreNotTried) {
    // No packs written.
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.kind);
        GetGameSystemInf()->ResetToDefaults(0, 0);
        CSndObject* first = g_SndManager.CreateObject(Id(c.kind, 1), 0, nullptr);
        ASSERT_NE(first, nullptr);
        first->SetFileId(Id(c.kind, 1));
        EXPECT_EQ(first->Play(), 1);
        EXPECT_EQ(first->GetDescription(),
                  c.description != nullptr ? folder_ + c.description : std::string("BGV(0)"));
        EXPECT_FALSE(GetGameSystemInf()->IsSoundBit(c.switchBit));
        EXPECT_TRUE(g_SndManager.IsTypeMuted(c.kind));
        // The kind stays off: the next sound of it is not opened at all.
        CSndObject* second = g_SndManager.CreateObject(Id(c.kind, 2), 0, nullptr);
        ASSERT_NE(second, nullptr);
        second->SetFileId(Id(c.kind, 2));
        EXPECT_EQ(second->Play(), S_OK);
        EXPECT_EQ(second->GetDescription(), "???");  // never opened
        EXPECT_TRUE(second->IsPlaying());
        EXPECT_TRUE(g_SndManager.ReleaseObject(first));
        EXPECT_TRUE(g_SndManager.ReleaseObject(second));
    }
}

TEST_F(SoundManagerTest, TheBanksOpenThePacksThePatternsName) {
    SetSoundFilePatterns(
        {"%smusic%03d.pak", nullptr, nullptr, "%sback voices.pak", nullptr, nullptr});
    WritePack("music001.pak", std::vector<kqtools::SoundPackMember>(
                                  0x24, sound_test::ToneMember(2205, kRate, 1, 300)));
    WritePack("back voices.pak", {sound_test::ToneMember(2205, kRate, 1, 300),
                                  sound_test::ToneMember(2205, kRate, 1, 400)});
    COV sound;
    char description[AdvSound::kDescriptionSize];
    EXPECT_EQ(AdvSound::OpenBgmFile(0x000123, &sound, description), S_OK);
    EXPECT_EQ(std::string(description), folder_ + "music001.pak(35)");
    sound.Close();  // a sound is opened over a closed one, as the objects do
    EXPECT_EQ(AdvSound::OpenBgvFile(1, &sound, description), S_OK);
    EXPECT_EQ(std::string(description), "BGV(1)");
    sound.Close();
    // The entries left null keep their defaults.
    EXPECT_STREQ(GetSoundFilePatterns().se, "%sK%04d.bin");
    EXPECT_EQ(AdvSound::OpenSeFile(0x000203, &sound, description), E_FAIL);
    EXPECT_EQ(std::string(description), folder_ + "K0002.bin(3)");
    SetSoundFilePatterns({});
    EXPECT_STREQ(GetSoundFilePatterns().bgm, "%sBM%04d.bin");
    EXPECT_EQ(AdvSound::OpenBgmFile(0x000123, &sound, description), E_FAIL);
    EXPECT_EQ(std::string(description), folder_ + "BM0001.bin(35)");
}

}  // namespace

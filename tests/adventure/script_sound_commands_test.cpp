// The sounds a script keeps in its own variables (TSTSE) and the sound library's named sounds,
// run from assembled scripts by a scenario task over the null sound back end on the virtual
// clock: sound numbers to pack members, refused variables, plays, waits, the fade of the stop
// commands, a saved list played again; the library's default names, renames, fades, waits and
// scaled volumes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "adventure/adventure_services.h"
#include "adventure/adventure_state.h"
#include "adventure/commands_sprite.h"
#include "data/file.h"
#include "sound/ogg_sound.h"
#include "sound/sound_library.h"
#include "sound/system_se.h"
#include "sound_script_fixture.h"

namespace {

using namespace sound_manager_test;
using AdvPart::SoundHandleEntry;

// Scripts run here on virtual time, mostly in frames of 16 ms, so that waits and fades can be
// measured in milliseconds. A loaded sound lives in adventure_.soundHandles under its variable's
// number, while the variable itself holds the handle, and the tests compare the two. The packs are
// built so that a sound's loop start equals its sound number, which tells which member was opened.
// The library tests add Ogg files and the library's tasks to the same set-up and look sounds up by
// name. Sounds are released before the base fixture is torn down, and between the scripts of one
// test by Stop.
class ScriptSounds : public SoundScriptTest {
protected:
    void SetUp() override {
        SoundScriptTest::SetUp();
        // The numbers of s1 and s2 are the keys under which Entry finds their sounds. g lies at
        // 0x10, among the global variables, which the sound commands refuse.
        variables_ = "var s1 0x8010\nvar s2 0x8011\nvar g 0x10\n";
        // K0000: 256 members, member m with loop start m + 1 (so a member tells its number);
        // K0001: member 0 only. Member 0 is 0.3 s, the others 3 s.
        std::vector<kqtools::SoundPackMember> first(
            256, sound_test::ToneMember(3 * kRate, kRate, 2, 440));
        for (DWORD m = 0; m < 256; ++m) first[m].loopStart = m + 1;
        // This replaces the whole member, including the loop start set by the loop, so it comes
        // after the loop and passes its own loop start of 1.
        first[0] = sound_test::ToneMember(kRate * 3 / 10, kRate, 2, 880, 1);
        WritePack("K0000.bin", first);
        // The loop start of 257 carries on the numbering of the first pack, whose last member has
        // 256.
        WritePack("K0001.bin", {sound_test::ToneMember(kRate, kRate, 2, 660, 257)});
    }
    void TearDown() override {
        AdvPart::ReleaseSoundHandles(&adventure_);
        EndSoundLibraryTasks();
        SoundScriptTest::TearDown();
    }
    // Hides the fixture's Stop and also clears the sounds, the exit error and the log, so that the
    // next script of a test is judged by its own results alone.
    void Stop() {
        AdvPart::ReleaseSoundHandles(&adventure_);
        SoundScriptTest::Stop();
        ClearTaskExitError();
        log_.lines.clear();
    }
    // Gives a pointer into the map, not a copy. A stopped sound loses its entry, so fetch the
    // pointer again after running frames.
    SoundHandleEntry* Entry(DWORD index) {
        auto it = adventure_.soundHandles.find(index);
        return it != adventure_.soundHandles.end() ? &it->second : nullptr;
    }
    // A wait of 0 ms that times out means that the sound's thread is still running. A sound that
    // was loaded but never played counts as not playing.
    bool Plays(DWORD index) {
        SoundHandleEntry* e = Entry(index);
        return e != nullptr && e->sound != nullptr && e->sound->WaitThread(0) == WAIT_TIMEOUT;
    }
    // Frames of 16 ms until the script is done; the milliseconds it took (or -1).
    int MsUntilDone(int limitMs) {
        // Done is checked before each frame, so a script that is already done gives 0 and results
        // are multiples of 16. With a limit of 500 the last check is at 496 ms.
        for (int t = 0; t <= limitMs; t += 16) {
            if (Done()) return t;
            Frame(16);
        }
        return -1;
    }
};

// These must match the numbers declared for s1 and s2 in SetUp.
constexpr DWORD kS1 = 0x8010, kS2 = 0x8011;

// ---- TSTSE ----

TEST_F(ScriptSounds, TheSoundNumberNamesPackAndMemberAndNothingBelowOne) {
    // The number less one is split by 256 into pack and member: 256 gives 255, member 255 of
    // K0000, and 257 gives 256, member 0 of K0001.
    const struct {
        int number;
        DWORD loopStart;  // of the member opened; 0: nothing loaded
    } cases[] = {{0, 0}, {-1, 0}, {1, 1}, {2, 2}, {256, 256}, {257, 257}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The 77 makes it visible whether a load that opens nothing leaves the variable alone.
        Run("set $s1 77\nTSTSELoad " + std::to_string(c.number) + " $s1");
        Frame(16);
        ASSERT_TRUE(Done());
        SoundHandleEntry* e = Entry(kS1);
        if (c.loopStart == 0) {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(Var("s1"), 77u);
        } else {
            ASSERT_NE(e, nullptr);
            ASSERT_NE(e->sound, nullptr);
            EXPECT_EQ(e->sound->loopStart, c.loopStart);
            EXPECT_EQ(e->soundNumber, static_cast<DWORD>(c.number));
            EXPECT_EQ(Var("s1"), e->handle);
            EXPECT_NE(e->handle, 0u);
        }
        Stop();
    }
}

TEST_F(ScriptSounds, RefusedLoadsAreReportedAndTheScriptGoesOn) {
    const struct {
        const char* name;
        const char* body;
        const char* logged;
        DWORD s1;  // the variable afterwards (0xFFFF: a handle)
    } cases[] = {
        {"global variable", "TSTSELoad 1 $g $s1", "error : param=0x80004005, (0n1)", 5},
        {"second load", "TSTSELoad 1 $s1\nTSTSELoad 1 $s1", "error : param=0x8007000E, (0n1)",
         0xFFFF},
        {"no variable", "TSTSELoad 1", "error : param=0x80004005, (0n1)", 5},
        {"a literal", "TSTSELoad 1 9", "error : param=0x80004005, (0n1)", 5},
        // Member 1 of K0001 does not exist: the variable keeps its content.
        {"missing member", "TSTSELoad 258 $s1", "error : param=0xFFFFFFFF, (0n1)", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 5 shows whether a refused load touched the variable. In the first case s1 keeps it
        // although it is a valid target, because it stands after the refused $g.
        Run(std::string("set $s1 5\n") + c.body);
        Frame(16);
        EXPECT_TRUE(Done());
        // A refused load is only logged. The script runs to its end without an exit error, unlike
        // a play or a wait on an unknown variable.
        EXPECT_EQ(GetTaskExitError().code, 0u);
        EXPECT_TRUE(log_.Contains(c.logged));
        if (c.s1 == 0xFFFF) {
            ASSERT_NE(Entry(kS1), nullptr);
            // After the second load is refused, the variable must still hold the handle of the
            // first.
            EXPECT_EQ(Var("s1"), Entry(kS1)->handle);
        } else {
            EXPECT_EQ(Var("s1"), c.s1);
        }
        Stop();
    }
}

TEST_F(ScriptSounds, PlayFollowsTheEffectSwitchAndTheEffectVolume) {
    GetGameSystemInf()->SetVolume(1, 128);
    GetGameSystemInf()->SetSoundBit(1, false);
    Run("TSTSELoad 2 $s1\nTSTSEPlay $s1 255");
    Frame(16);
    ASSERT_TRUE(Done());
    // With the switch off the load and the play both pass without an error, but nothing sounds.
    EXPECT_FALSE(Plays(kS1));
    Stop();

    // The volume of 128 set above still applies. The product is 127.5, which whole-number division
    // brings down to 127.
    GetGameSystemInf()->SetSoundBit(1, true);
    Run("TSTSELoad 2 $s1\nTSTSEPlay $s1 255");
    Frame(16);
    ASSERT_TRUE(Done());
    EXPECT_TRUE(Plays(kS1));
    // 255 * 128 / 256
    EXPECT_EQ(Entry(kS1)->sound->GetVolume(), VolumeToDecibel(127));
}

TEST_F(ScriptSounds, AnUnknownVariableFailsPlayAndWait) {
    // Neither the literal 3 nor $g names a loaded sound.
    for (const char* body : {"TSTSEPlay 3 255", "TSTSEWait $g 100 0", "TSTSEReserved"}) {
        SCOPED_TRACE(body);
        Run(body);
        Frame(16);
        EXPECT_FALSE(Done());
        EXPECT_NE(GetTaskExitError().code, 0u);
        Stop();
    }
}

TEST_F(ScriptSounds, WaitEndsWithTheSoundAtItsLimitOrOnSkip) {
    // 0.3 s sound, limit 3 s: ends with the sound.
    Run("TSTSELoad 1 $s1\nTSTSEPlay $s1 255\nTSTSEWait $s1 3000 0");
    // The count starts before the first frame, so it includes the load and the start of the sound.
    // The bounds leave room for that around the 300 ms of the member.
    const int withSound = MsUntilDone(3000);
    EXPECT_GE(withSound, 250);
    EXPECT_LE(withSound, 450);
    Stop();
    // 3 s sound, limit 500 ms: ends at the limit and the sound plays on.
    Run("TSTSELoad 2 $s1\nTSTSEPlay $s1 255\nTSTSEWait $s1 500 0");
    const int atLimit = MsUntilDone(3000);
    EXPECT_GE(atLimit, 480);
    EXPECT_LE(atLimit, 560);
    EXPECT_TRUE(Plays(kS1));
    Stop();
    // A limit of 0 and a held skip key return at once; not skippable, a click is ignored.
    for (const char* wait : {"TSTSEWait $s1 0 0", "TSTSEWait $s1 3000 1"}) {
        SCOPED_TRACE(wait);
        // The key is down before the script starts, so the wait meets it at once. The first wait
        // is not skippable and ends by its limit of 0 alone.
        held_ = INPUT_SKIP_KEY;
        Run(std::string("TSTSELoad 2 $s1\nTSTSEPlay $s1 255\n") + wait);
        Frame(16);
        EXPECT_TRUE(Done());
        // Ending the wait early must not end the sound.
        EXPECT_TRUE(Plays(kS1));
        held_ = 0;
        Stop();
    }
    Run("TSTSELoad 2 $s1\nTSTSEPlay $s1 255\nTSTSEWait $s1 3000 0");
    Frame(16);
    pushed_ = INPUT_MASK_DECIDE;
    Frames(3, 16);
    pushed_ = 0;
    EXPECT_FALSE(Done());
}

TEST_F(ScriptSounds, StopAllFadesOutOverTwoHundredMillisecondsThenStops) {
    // With nothing loaded there is no fade to wait for, so the script is done within its first
    // frame.
    Run("TSTSEStopAll");
    Frame(16);
    EXPECT_TRUE(Done());
    Stop();

    // The endframe keeps the stop out of the first frame, so that s1 can be seen playing before
    // the fade begins.
    Run("TSTSELoad 2 $s1\nTSTSELoad 1 $s2\nTSTSEPlay $s1 255\nendframe\nTSTSEStopAll");
    Frame(16);
    ASSERT_TRUE(Plays(kS1));
    // s2 was never played: it goes at once.
    Frame(16);
    EXPECT_EQ(Entry(kS2), nullptr);
    EXPECT_EQ(Var("s2"), 0u);
    // GetVolume answers in decibels. The fade is compared on the linear scale, where half the time
    // means about half the value.
    const LONG start = VolumeFromAttenuation(Entry(kS1)->sound->GetVolume());
    Frames(6, 16);  // about 100 ms into the fade
    const LONG half = VolumeFromAttenuation(Entry(kS1)->sound->GetVolume());
    // Six frames are 96 of the 200 ms, which leaves about 52 % of the volume. The allowance of an
    // eighth of the start covers that and a frame's difference.
    EXPECT_NEAR(half, start / 2, start / 8);
    const int left = MsUntilDone(1000);
    EXPECT_GE(left, 100);
    EXPECT_LE(left, 200);
    EXPECT_TRUE(adventure_.soundHandles.empty());
    EXPECT_EQ(Var("s1"), 0u);
}

TEST_F(ScriptSounds, StopTakesOnlyTheListedVariables) {
    // One load fills both variables with the same sound, so the stop has to tell them apart by
    // variable and not by sound number.
    Run("TSTSELoad 2 $s1 $s2\nTSTSEPlay $s1 255\nTSTSEPlay $s2 255\nTSTSEStop $s2 $g");
    const int took = MsUntilDone(1000);
    EXPECT_GE(took, 200);
    // The refused $g is reported, yet s2 in the same command is still faded and released.
    EXPECT_TRUE(log_.Contains("error : param=0x80004005, (0n1)"));
    EXPECT_TRUE(Plays(kS1));
    EXPECT_EQ(Entry(kS2), nullptr);
    EXPECT_EQ(Var("s2"), 0u);
}

TEST_F(ScriptSounds, ASavedListOpensEachSoundAgain) {
    Run("TSTSELoad 257 $s1\nTSTSELoad 2 $s2\nendframe\nendframe\nTSTSEPlay $s1 255\nTSTSEPlay $s2 "
        "255");
    // One frame takes the script to its first endframe, with both sounds loaded and no play
    // command reached. The list can then be written and read back under a waiting script.
    Frame(16);
    ASSERT_NE(Entry(kS1), nullptr);
    const std::string path = platform::ToProgramPath((dir_ / "list.bin").string());
    {
        // The inner block closes the file before it is opened again for reading.
        CRWFile out;
        ASSERT_EQ(out.Open(path.c_str(), true, true, true), S_OK);
        ASSERT_EQ(AdvPart::WriteSoundHandleList(&adventure_, out.GetHandle()), S_OK);
    }
    // The sounds are released and both variables set to 0, so only the list that is read back can
    // make the checks below pass.
    AdvPart::ReleaseSoundHandles(&adventure_);
    *GetScenarioVariable("s1") = 0;
    *GetScenarioVariable("s2") = 0;
    {
        CRWFile in;
        ASSERT_EQ(in.Open(path.c_str(), true, false, false), S_OK);
        ASSERT_EQ(AdvPart::ReadSoundHandleList(&adventure_, in.GetHandle()), S_OK);
    }
    ASSERT_NE(Entry(kS1), nullptr);
    ASSERT_NE(Entry(kS1)->sound, nullptr);
    // 257 is member 0 of K0001 and 2 is member 1 of K0000, so the right packs and members were
    // opened again.
    EXPECT_EQ(Entry(kS1)->sound->loopStart, 257u);
    EXPECT_EQ(Entry(kS2)->sound->loopStart, 2u);
    EXPECT_EQ(Var("s1"), Entry(kS1)->handle);

    // The variables hold the reopened handles: both play again.
    const std::uint64_t before = platform::dsound::CaptureFrames();
    ASSERT_GE(MsUntilDone(500), 0);
    EXPECT_TRUE(Plays(kS1));
    EXPECT_TRUE(Plays(kS2));
    // Eight frames are 128 ms, enough to cover the stretch measured next, which starts 20 ms after
    // the mark and lasts 50 ms.
    Frames(8, 16);
    // Measures the sound that was really put out, since a running thread alone could be silent.
    EXPECT_GT(sound_test::OutputRms(before + kRate / 50, kRate / 20), 500.0);
}

// ---- the sound library ----

class LibraryCommands : public ScriptSounds {
protected:
    // The base set-up comes first, because the files are written under its dir_. The library's
    // tasks started here are ended by the TearDown of ScriptSounds.
    void SetUp() override {
        ScriptSounds::SetUp();
        std::filesystem::create_directories(dir_ / "SoundMg" / "BGM");
        WriteOgg("BGM/bgm.ogg", 3 * kRate);
        WriteOgg("BGM/bgm_other.ogg", 3 * kRate);
        WriteOgg("BGM/bgm_short.ogg", 2 * kRate);
        ASSERT_EQ(CreateSoundLibraryTasks(nullptr, 10), S_OK);
        Frame(16);
    }
    // The length is in sample frames, so 3 * kRate is three seconds. A failed ASSERT_TRUE leaves
    // only this helper, and the set-up that called it goes on.
    void WriteOgg(const std::string& name, int frames) {
        std::string error;
        std::vector<std::uint8_t> ogg;
        ASSERT_TRUE(kqtools::EncodeOggVorbis(
            kqtools::TonePcm(frames, 2, kRate, 440, 440, 0.5, kRate / 100, 0), 2, kRate, 0.4f, &ogg,
            &error));
        std::ofstream(dir_ / "SoundMg" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()),
                   static_cast<std::streamsize>(ogg.size()));
    }
    CTaskInfo* Bgm() { return g_SoundMgTasks[kSoundMgBgm]; }
    // The library answers 0 when the name is there and 1 when it is not, so the result is turned
    // round here.
    bool Exists(const char* name) { return SoundMg_Exists(Bgm(), name) == 0; }
    bool Playing(const char* name) { return SoundMg_IsStopped(Bgm(), name) == 0; }
};

TEST_F(LibraryCommands, AnEmptyNamePlaysTheDefaultAndFadesEveryOtherSound) {
    Run("SoundLibPlay 0 \"other\" \"bgm_other\" 0 0 255 \"\"\nendframe\n"
        "SoundLibPlay 0 \"\" \"\" 0 100 255 \"\"");
    // The second play comes in the second frame, which leaves the new sound several frames to open
    // and start.
    Frames(10, 16);
    ASSERT_TRUE(Done());
    EXPECT_TRUE(Playing("bgm"));
    // "other" fades out over 100 ms and leaves the library.
    Frames(20, 16);
    EXPECT_FALSE(Exists("other"));
    EXPECT_TRUE(Playing("bgm"));
}

TEST_F(LibraryCommands, TheSameNameTwiceMovesTheFirstAsideAndFadesIt) {
    Run("SoundLibPlay 0 \"x\" \"bgm\" 0 0 255 \"\"\nendframe\nendframe\nendframe\n"
        "SoundLibPlay 0 \"x\" \"bgm_other\" 0 100 255 \"\"");
    Frames(10, 16);
    ASSERT_TRUE(Done());
    // The second play starts in the fourth frame, so about 96 ms of its 100 ms fade have passed
    // here. More frames before this check could miss the renamed entry.
    EXPECT_TRUE(Exists("|00000000"));
    Frames(20, 16);
    EXPECT_FALSE(Exists("|00000000"));
    EXPECT_TRUE(Playing("x"));
}

TEST_F(LibraryCommands, AFadeOutNameEqualToTheNameFadesNothingByName) {
    Run("SoundLibPlay 0 \"x\" \"bgm\" 0 0 255 \"\"\nSoundLibPlay 0 \"y\" \"bgm_other\" 0 0 255 "
        "\"x\"\n"
        "endframe\nSoundLibPlay 0 \"y\" \"bgm_other\" 0 100 255 \"y\"");
    Frames(40, 16);
    ASSERT_TRUE(Done());
    // "x" was faded by the second command; the third names "y" and fades only the moved-aside one.
    EXPECT_FALSE(Exists("x"));
    EXPECT_FALSE(Exists("|00000000"));
    // Had the third command taken its fade-out name literally, the sound it was just starting
    // could have been faded as well.
    EXPECT_TRUE(Playing("y"));
}

TEST_F(LibraryCommands, WaitEndsWithTheSoundOrAtOnce) {
    // A name the library does not hold ends the wait without an error, whereas TSTSEWait fails the
    // script on an unknown variable.
    Run("SoundLibWait \"nothing\" 5000 0");
    Frame(16);
    EXPECT_TRUE(Done());
    Stop();
    Run("SoundLibPlay 0 \"m\" \"bgm_short\" 0 0 255 \"\"\nSoundLibWait \"m\" 0 0");
    Frames(2, 16);
    EXPECT_TRUE(Done());
    Stop();
    // Skippable with the skip key held: on at once.
    held_ = INPUT_SKIP_KEY;
    Run("SoundLibPlay 0 \"m\" \"bgm_short\" 0 0 255 \"\"\nendframe\nendframe\nSoundLibWait \"m\" "
        "5000 1");
    const int skipped = MsUntilDone(200);
    EXPECT_GE(skipped, 0);
    // The two endframes use up part of these 64 ms, so the wait itself may add hardly anything.
    EXPECT_LE(skipped, 4 * 16);
    // Skipping ends only the wait; the sound stays in the library.
    EXPECT_TRUE(Exists("m"));
    held_ = 0;
    Stop();
    Run("SoundLibPlay 0 \"m\" \"bgm_short\" 0 0 255 \"\"\nendframe\nendframe\nSoundLibWait \"m\" "
        "5000 0");
    const int took = MsUntilDone(6000);
    // The file lasts two seconds, so the wait ended with the sound and well before its limit of
    // 5000 ms.
    EXPECT_GE(took, 1900);
    EXPECT_LE(took, 2300);
}

TEST_F(LibraryCommands, VolumeIsScaledByTheCategorySetting) {
    GetGameSystemInf()->SetVolume(0, 128);
    Run("SoundLibPlay 0 \"v\" \"bgm\" 0 0 255 \"\"\nendframe\nendframe\nendframe\nSoundLibVolume "
        "\"v\" 0 255");
    Frames(10, 16);
    ASSERT_TRUE(Done());
    SoundMgEntry* entry = static_cast<TWork_ISoundMg*>(Bgm()->GetWork())->Find("v");
    ASSERT_NE(entry, nullptr);
    // 255 scaled by a setting of 128 gives 128 here, while TSTSEPlay gives 127 for the same
    // numbers. The two paths round differently.
    EXPECT_EQ(entry->player.volumeIndex, 128);
}

TEST_F(LibraryCommands, ASpriteVoicePlaysOnTheObjectUiChannelWithItsMode) {
    // Voice 1 of "BV0000" (0.5 s): busy while it sounds, idle again once faded out. The library
    // starts and opens on its players' threads: frames of no time pass until it plays.
    WriteBanks();
    ISprite7734VoiceChannel* voice = AdvPart::AdventureSpriteVoice();
    CTaskInfo* library = g_SoundMgTasks[kSoundMgVoice];
    // Frame(0) runs the tasks without moving the virtual clock, so the 0.5 s voice cannot run out
    // while its thread starts. The real sleep of 1 ms a round gives that thread time, for at least
    // five seconds in all before giving up.
    auto framesUntilPlaying = [&](bool playing) {
        for (int i = 0; i < 5000; ++i) {
            const bool plays = SoundMg_Exists(library, "ObjectUI.voice") == 0 &&
                               SoundMg_IsStopped(library, "ObjectUI.voice") == 0;
            if (plays == playing) return true;
            Frame(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    voice->Play(1, 1);
    ASSERT_TRUE(framesUntilPlaying(true));
    EXPECT_FALSE(voice->IsIdle());
    voice->FadeOut(0);
    ASSERT_TRUE(framesUntilPlaying(false));
    EXPECT_TRUE(voice->IsIdle());

    // The number is the library's own: no character group is taken from it.
    struct Case {
        DWORD mode;
        bool loops;
    };
    // Both modes play the voice, and only mode 3 asks for the loop.
    const Case cases[] = {{1, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        voice->Play(300042, c.mode);
        auto* voices = static_cast<TWork_ISoundMg*>(g_SoundMgTasks[kSoundMgVoice]->GetWork());
        // The entry is read straight after Play, with no frame between, so the request bits are
        // seen as Play left them.
        SoundMgEntry* entry = voices->Find("ObjectUI.voice");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, 2);
        EXPECT_EQ(entry->number, 300042u);
        EXPECT_EQ(entry->group, -1);
        EXPECT_NE(entry->request & kSoundMgFadeVolumeGiven, 0u);
        EXPECT_EQ((entry->request & kSoundMgLoop) != 0, c.loops);
        EXPECT_EQ(entry->volume, 255);
        EXPECT_EQ(entry->fade, 0);
        // Removes the entry so that the next case begins without one, and so that the channel can
        // be seen idle with no entry at all.
        SoundMgRecycleEntry(g_SoundMgTasks[kSoundMgVoice], "ObjectUI.voice");
        EXPECT_TRUE(voice->IsIdle()) << "no channel: nothing plays";
    }
    // The answer 1 means absent: the sprite's voice went to the voice library and left nothing in
    // the one for music.
    EXPECT_EQ(SoundMg_Exists(g_SoundMgTasks[kSoundMgBgm], "ObjectUI.voice"), 1u);
}

TEST_F(LibraryCommands, ACategoryWithoutItsTaskFailsTheScript) {
    // The frame after EndTask lets the task go before a script asks for its category.
    EndTask(g_SoundMgTasks[kSoundMgVoice]);
    Frame(16);
    // kind=2 is the voice category that was just ended, and kind=3 has to fail in the same way.
    for (const char* body : {"SoundLibFadeOut kind=2 \"v\" 0", "SoundLibFadeOut kind=3 \"v\" 0"}) {
        SCOPED_TRACE(body);
        Run(body);
        Frame(16);
        EXPECT_FALSE(Done());
        EXPECT_NE(GetTaskExitError().code, 0u);
        Stop();
    }
}

TEST_F(ScriptSounds, HoldScriptKeepsTheScriptOnItself) {
    Run("HoldScript");
    Frames(30, 16);
    EXPECT_FALSE(Done());
    // A failed script is not done either, so the exit code is needed to tell holding from failing.
    EXPECT_EQ(GetTaskExitError().code, 0u);
}

}  // namespace

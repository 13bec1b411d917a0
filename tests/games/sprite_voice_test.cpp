// A clickable sprite's voice: a short click, a long press and its late release, a cancelled
// press, and a click while the voice still sounds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "games/sprite_voice.h"

namespace {

class VoiceChannel : public ISprite7734VoiceChannel {
public:
    void Play(DWORD number, DWORD argument) override {
        log.push_back("play " + std::to_string(number) + " " + std::to_string(argument));
        idle = false;
    }
    bool IsIdle() override { return idle; }
    void FadeOut(DWORD ms) override {
        log.push_back("fade " + std::to_string(ms));
        idle = true;
    }
    std::vector<std::string> log;
    bool idle = true;
};

// Press at 0, frames every 100 ms up to `releaseAt`, then the release (or a cancel).
std::vector<std::string> PressAndRelease(DWORD releaseAt, bool cancel = false) {
    VoiceChannel channel;
    CSprite7734Voice voice;
    voice.SetVoiceNumber(42);
    voice.OnPress(0);
    for (DWORD t = 100; t <= releaseAt; t += 100) voice.Tick(t, channel);
    if (cancel)
        voice.OnCancel();
    else
        voice.OnClick(channel);
    return channel.log;
}

TEST(SpriteVoice, ShortAndLongPresses) {
    EXPECT_EQ(PressAndRelease(1000), (std::vector<std::string>{"play 42 1"}));
    // Held 2 s: the long voice at the 2000 ms mark; the later release plays nothing.
    EXPECT_EQ(PressAndRelease(2500), (std::vector<std::string>{"play 42 3"}));
    EXPECT_EQ(PressAndRelease(1900), (std::vector<std::string>{"play 42 1"}));
    EXPECT_EQ(PressAndRelease(2000), (std::vector<std::string>{"play 42 3"}));
    EXPECT_TRUE(PressAndRelease(1000, true).empty());
}

TEST(SpriteVoice, ASecondClickStopsASoundingVoiceAndReplaysAFinishedOne) {
    VoiceChannel channel;
    CSprite7734Voice voice;
    voice.SetVoiceNumber(7);
    auto click = [&](DWORD at) {
        voice.OnPress(at);
        voice.OnClick(channel);
    };
    click(0);
    click(300);           // still sounding: stopped
    click(600);           // played again
    channel.idle = true;  // it has ended by itself
    click(5000);
    EXPECT_EQ(channel.log,
              (std::vector<std::string>{"play 7 1", "fade 0", "play 7 1", "play 7 1"}));
    // A release without a press plays nothing.
    voice.OnClick(channel);
    EXPECT_EQ(channel.log.size(), 4u);
}

}  // namespace

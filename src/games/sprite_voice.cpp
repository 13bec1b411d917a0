/*
 * Turns presses, releases and frame ticks into at most one PlayVoice call per press, because
 * OnClick and Tick both clear pressed_ before calling it.
 */
#include "games/sprite_voice.h"

void CSprite7734Voice::OnPress(DWORD now) {
    if (pressed_ != 0) return;
    pressed_ = 1;
    pressTime_ = now;
}

void CSprite7734Voice::OnClick(ISprite7734VoiceChannel& channel) {
    if (pressed_ == 0) return;
    pressed_ = 0;
    PlayVoice(channel, 1);
}

void CSprite7734Voice::Tick(DWORD now, ISprite7734VoiceChannel& channel) {
    // Unsigned subtraction survives a clock wrap: pressed at 0xFFFFFF00, 0x6D0 is 2000 ms later.
    if (pressed_ != 0 && now - pressTime_ >= kLongPressMs) {
        pressed_ = 0;
        PlayVoice(channel, 3);
    }
}

void CSprite7734Voice::PlayVoice(ISprite7734VoiceChannel& channel, DWORD argument) {
    // voiceState_ stays 1 after a voice ends by itself, so the channel is asked too.
    if (voiceState_ == 1 && !channel.IsIdle()) {
        channel.FadeOut(0);
        voiceState_ = 0;
        return;
    }
    channel.Play(voiceNumber_, argument);
    voiceState_ = 1;
}

// The voice of a clickable sprite: a press on its hit item starts a pending click; a release
// plays the voice with argument 1, a press held for 2 s plays it with argument 3 at once (and the
// later release plays nothing). A click while the voice still sounds stops it instead.
#pragma once

#include "platform/kernel/win_types.h"

// The sound manager's voice channel, as the sprite uses it.
class ISprite7734VoiceChannel {
public:
    virtual void Play(DWORD voiceNumber, DWORD argument) = 0;
    // Whether the channel has nothing playing.
    virtual bool IsIdle() = 0;
    virtual void FadeOut(DWORD ms) = 0;

protected:
    ~ISprite7734VoiceChannel() = default;
};

class CSprite7734Voice {
public:
    static constexpr DWORD kLongPressMs = 2000;

    void SetVoiceNumber(DWORD number) { voiceNumber_ = number; }
    DWORD VoiceNumber() const { return voiceNumber_; }

    // Events of the hit item: 4 press, 6 cancel (no sound), 9 click (release on the item).
    void OnPress(DWORD now);
    void OnCancel() { pressed_ = 0; }
    void OnClick(ISprite7734VoiceChannel& channel);
    // Every frame: a press held for 2 s plays the long voice.
    void Tick(DWORD now, ISprite7734VoiceChannel& channel);

    bool Pressed() const { return pressed_ != 0; }

private:
    void PlayVoice(ISprite7734VoiceChannel& channel, DWORD argument);

    DWORD voiceNumber_ = 0;
    DWORD voiceState_ = 0;
    DWORD pressed_ = 0;
    DWORD pressTime_ = 0;
};

// The sound subsystem's own texts (code page 932).
#pragma once

extern const char kTextSoundRefusal[];  // 下記の理由により音の再生を行いません。\n%s
extern const char kTextSoundRefusalBox[];  // 下記の理由により音の再生を行いません。\n%s。
extern const char
    kTextNoAdpcmCodec[];  // オーディオ圧縮（ADPCM コーデック）がインストールされていない
extern const char kTextDirectSoundFailed[];  // DirectSound の初期化に失敗しました
extern const char kTextPrimaryBufferFailed[];  // ＤＳプライマリーの作成に失敗しました
extern const char kTextNoWaveDevice[];         // ＷＡＶＥデバイスがありません
extern const char kTextSilentOpenFailed[];  // 警告: 無音を開くことが出来ません。\n
extern const char kTextSilentPlayFailed[];  // 警告: 無音を再生できません。\n
extern const char kTextSoundReady[];        // サウンドの再生が可能です。
extern const char kTextCannotOpen[];        // 開く事が
extern const char kTextCannotPlay[];        // 再生することが
extern const char kTextSoundFailure[];      // "%s" (%d) を%sできません。
extern const char
    kTextSoundFailureMute[];  // "%s" (%d) を%sできません。\n「%s」をミュートにします。

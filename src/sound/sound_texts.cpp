/*
 * Holds the messages of the sound code as code page 932 text. Some are printf formats, so a change
 * must keep the number, type and order of the placeholders. The "cannot open" and "cannot play"
 * pieces are not whole sentences.
 */
#include "sound/sound_texts.h"
#include "platform/kernel/cp932_literal.h"

const char* const kTextSoundRefusal = KQ_CP932("下記の理由により音の再生を行いません。\n%s");
const char* const kTextSoundRefusalBox = KQ_CP932("下記の理由により音の再生を行いません。\n%s。");
const char* const kTextNoAdpcmCodec =
    KQ_CP932("オーディオ圧縮（ADPCM コーデック）がインストールされていない");
const char* const kTextDirectSoundFailed = KQ_CP932("DirectSound の初期化に失敗しました");
const char* const kTextPrimaryBufferFailed = KQ_CP932("ＤＳプライマリーの作成に失敗しました");
const char* const kTextNoWaveDevice = KQ_CP932("ＷＡＶＥデバイスがありません");
const char* const kTextSilentOpenFailed = KQ_CP932("警告: 無音を開くことが出来ません。\n");
const char* const kTextSilentPlayFailed = KQ_CP932("警告: 無音を再生できません。\n");
const char* const kTextSoundReady = KQ_CP932("サウンドの再生が可能です。");
const char* const kTextCannotOpen = KQ_CP932("開く事が");
const char* const kTextCannotPlay = KQ_CP932("再生することが");
const char* const kTextSoundFailure = KQ_CP932("\"%s\" (%d) を%sできません。");
// Takes a fourth argument, a second string, after the three of kTextSoundFailure.
const char* const kTextSoundFailureMute =
    KQ_CP932("\"%s\" (%d) を%sできません。\n「%s」をミュートにします。");

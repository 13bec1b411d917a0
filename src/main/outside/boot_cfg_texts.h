// The boot-configuration dialog's texts, in code page 932.
#pragma once

#include "platform/kernel/cp932_literal.h"

namespace bootcfg {

// MakeTemplate passes this to snprintf with the title as the only argument, so it must keep
// exactly one %s.
inline constexpr const char* kTextCaption = KQ_CP932("%s - 起動設定");
// The letter after & is the control's Alt key. The letters are distinct across the whole dialog,
// and a new text needs one that is still free.
inline constexpr const char* kTextAdapterLabel = KQ_CP932("デバイス(&D) :");
inline constexpr const char* kTextTypeLabel = KQ_CP932("タイプ(&T) :");
inline constexpr const char* kTextScreenModeLabel = KQ_CP932("スクリーンモード(&S)");
inline constexpr const char* kTextResolutionLabel = KQ_CP932("解像度(&R)");
inline constexpr const char* kTextTextureFormatLabel = KQ_CP932("画像の色数(&C)");
inline constexpr const char* kTextFilterLabel = KQ_CP932("テクスチャフィルタ(&X)");
inline constexpr const char* kTextWindow = KQ_CP932("ウィンドウ");
// %s takes a name from FormatName.
inline constexpr const char* kTextFullScreen = KQ_CP932("フルスクリーン %s");
// The only entry of a texture format or filter box that has nothing to offer; the box is disabled
// with it.
inline constexpr const char* kTextNotSelectable = KQ_CP932("選択不可");
inline constexpr const char* kTextFilterNone = KQ_CP932("なし");
inline constexpr const char* kTextFilterBilinear = KQ_CP932("バイリニア");
// %u takes the degree from AnisotropyOf, not the filter number: filter 3 shows x4.
inline constexpr const char* kTextFilterAnisotropic = KQ_CP932("異方性フィルタ x%u");
// The doubled && shows one plain &, while the single one marks the key H.
inline constexpr const char* kTextHardwareTnL = KQ_CP932("HardwareT&&Lを使用する(&H)");
inline constexpr const char* kTextMipMap = KQ_CP932("ミップマップを使用する(&M)");
inline constexpr const char* kTextPixelShader = KQ_CP932("ピクセルシェーダを使用する(&P)");
inline constexpr const char* kTextVSync = KQ_CP932("垂直同期する(&Y)");
inline constexpr const char* kTextVertexShader = KQ_CP932("バーテックスシェーダを使用する(&V)");
inline constexpr const char* kTextDontShowAgain =
    KQ_CP932("次回からこのダイアログを表示しない(&W)");
inline constexpr const char* kTextSettings = KQ_CP932("環境設定(&E)");
inline constexpr const char* kTextStart = KQ_CP932("ゲームを起動");
inline constexpr const char* kTextQuit = KQ_CP932("終了する");
inline constexpr const char* kTextCannotStart =
    KQ_CP932("指定されたモードで起動することはできません。");
inline constexpr const char* kTextNoDevice = KQ_CP932(
    "利用可能な３Ｄデバイスが無いためゲームを起動することができません。\n"
    "アプリケーションを終了します。");

}  // namespace bootcfg

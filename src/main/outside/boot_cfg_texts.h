// The boot-configuration dialog's texts, code page 932 (each with its UTF-8 form in the comment
// above it).
#pragma once

namespace bootcfg {

// %s - 起動設定
inline constexpr char kTextCaption[] = "%s - \x8BN\x93\xAE\x90\xDD\x92\xE8";
// デバイス(&D) :
inline constexpr char kTextAdapterLabel[] =
    "\x83"
    "f\x83o\x83"
    "C\x83X(&D) :";
// タイプ(&T) :
inline constexpr char kTextTypeLabel[] =
    "\x83^\x83"
    "C\x83v(&T) :";
// スクリーンモード(&S)
inline constexpr char kTextScreenModeLabel[] =
    "\x83X\x83N\x83\x8A\x81[\x83\x93\x83\x82\x81[\x83h(&S)";
// 解像度(&R)
inline constexpr char kTextResolutionLabel[] = "\x89\xF0\x91\x9C\x93x(&R)";
// 画像の色数(&C)
inline constexpr char kTextTextureFormatLabel[] =
    "\x89\xE6\x91\x9C\x82\xCC\x90"
    "F\x90\x94(&C)";
// テクスチャフィルタ(&X)
inline constexpr char kTextFilterLabel[] =
    "\x83"
    "e\x83N\x83X\x83`\x83\x83\x83t\x83"
    "B\x83\x8B\x83^(&X)";
// ウィンドウ
inline constexpr char kTextWindow[] =
    "\x83"
    "E\x83"
    "B\x83\x93\x83h\x83"
    "E";
// フルスクリーン %s
inline constexpr char kTextFullScreen[] = "\x83t\x83\x8B\x83X\x83N\x83\x8A\x81[\x83\x93 %s";
// 選択不可
inline constexpr char kTextNotSelectable[] = "\x91I\x91\xF0\x95s\x89\xC2";
// なし
inline constexpr char kTextFilterNone[] = "\x82\xC8\x82\xB5";
// バイリニア
inline constexpr char kTextFilterBilinear[] =
    "\x83o\x83"
    "C\x83\x8A\x83j\x83"
    "A";
// 異方性フィルタ x%u
inline constexpr char kTextFilterAnisotropic[] =
    "\x88\xD9\x95\xFB\x90\xAB\x83t\x83"
    "B\x83\x8B\x83^ x%u";
// HardwareT&&Lを使用する(&H)
inline constexpr char kTextHardwareTnL[] = "HardwareT&&L\x82\xF0\x8Eg\x97p\x82\xB7\x82\xE9(&H)";
// ミップマップを使用する(&M)
inline constexpr char kTextMipMap[] =
    "\x83~\x83"
    "b\x83v\x83}\x83"
    "b\x83v\x82\xF0\x8Eg\x97p\x82\xB7\x82\xE9(&M)";
// ピクセルシェーダを使用する(&P)
inline constexpr char kTextPixelShader[] =
    "\x83s\x83N\x83Z\x83\x8B\x83V\x83"
    "F\x81[\x83_\x82\xF0\x8Eg\x97p\x82\xB7\x82\xE9(&P)";
// 垂直同期する(&Y)
inline constexpr char kTextVSync[] = "\x90\x82\x92\xBC\x93\xAF\x8A\xFA\x82\xB7\x82\xE9(&Y)";
// バーテックスシェーダを使用する(&V)
inline constexpr char kTextVertexShader[] =
    "\x83o\x81[\x83"
    "e\x83"
    "b\x83N\x83X\x83V\x83"
    "F\x81[\x83_\x82\xF0\x8Eg\x97p\x82\xB7\x82\xE9(&V)";
// 次回からこのダイアログを表示しない(&W)
inline constexpr char kTextDontShowAgain[] =
    "\x8E\x9F\x89\xF1\x82\xA9\x82\xE7\x82\xB1\x82\xCC\x83_\x83"
    "C\x83"
    "A\x83\x8D\x83O\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xC8\x82\xA2(&W)";
// 環境設定(&E)
inline constexpr char kTextSettings[] = "\x8A\xC2\x8B\xAB\x90\xDD\x92\xE8(&E)";
// ゲームを起動
inline constexpr char kTextStart[] = "\x83Q\x81[\x83\x80\x82\xF0\x8BN\x93\xAE";
// 終了する
inline constexpr char kTextQuit[] = "\x8FI\x97\xB9\x82\xB7\x82\xE9";
// 指定されたモードで起動することはできません。
inline constexpr char kTextCannotStart[] =
    "\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83\x82\x81["
    "\x83h\x82\xC5\x8BN\x93\xAE\x82\xB7\x82\xE9\x82\xB1\x82\xC6\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82"
    "\xB9\x82\xF1\x81"
    "B";
// 利用可能な３Ｄデバイスが無いためゲームを起動することができません。\nアプリケーションを終了します。
inline constexpr char kTextNoDevice[] =
    "\x97\x98\x97p\x89\xC2\x94\\\x82\xC8\x82R\x82"
    "c\x83"
    "f\x83o\x83"
    "C\x83X\x82\xAA\x96\xB3\x82\xA2\x82\xBD\x82\xDF\x83Q\x81["
    "\x83\x80\x82\xF0\x8BN\x93\xAE\x82\xB7\x82\xE9\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC"
    "\x82\xB9\x82\xF1\x81"
    "B\n\x83"
    "A\x83v\x83\x8A\x83P\x81[\x83V\x83\x87\x83\x93\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81"
    "B";

}  // namespace bootcfg

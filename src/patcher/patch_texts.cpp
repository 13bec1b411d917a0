// The patch applier's texts, in code page 932.
#include "patcher/patch_texts.h"

#include "platform/kernel/cp932_literal.h"

namespace patcher {

// A const at namespace scope belongs to its own file by default; extern, here and in the header,
// gives the other files this one definition.
extern const char* const kTextNoTarget = KQ_CP932("更新の指定がありません");
extern const char* const kTextNoMemory = KQ_CP932("Error: メモリを確保できない;");
extern const char* const kTextOpenFailed =
    KQ_CP932("ファイルをオープン出来ません。\n終了します。\nファイル: \"%s\"");
extern const char* const kTextOpenDamaged = KQ_CP932("\n修正ファイルが壊れています。");
extern const char* const kTextUnknownCommand =
    KQ_CP932("対応外の命令（%d）を処理しようとしました。");
extern const char* const kTextAppNameNoMemory =
    KQ_CP932("Error: TargetAppName( メモリを確保できない );");
extern const char* const kTextAppNameNoMemory2 =
    KQ_CP932("Error: TargetAppName( メモリを確保できない - 2 );");
// Takes the name of what is to be patched, then a further text after an empty line.
extern const char* const kTextAskApply = KQ_CP932("「%s」の修正を行いますか？\n\n%s");
// The order is the other way round here: the free text comes first and the target application
// follows under its heading.
extern const char* const kTextAskApplyWithText = KQ_CP932("%s\n\n＜対象アプリケーション＞\n%s");
extern const char* const kTextAskApplyShort = KQ_CP932("「%s」の修正を行いますか？");
extern const char* const kTextAppNameBadMode =
    KQ_CP932("Error: TargetAppName( 未対応のバージョンです );");
extern const char* const kTextRegistryNoMemory =
    KQ_CP932("Error: RegistoryKey( メモリを確保できない。その１ );");
// The %08X takes an unsigned 32-bit value and pads it with zeros: 2 shows as 0x00000002.
extern const char* const kTextRegistryBroken =
    KQ_CP932("Error: RegistoryKey( レジストリが壊れている : 0x%08X );");
extern const char* const kTextRegistryNoVersion =
    KQ_CP932("Error: RegistoryKey( 修正モジュールのバージョンを取得できない。%d );");
// Takes six ints: the three parts of the version already applied, then the three of the one to be
// forced. Each is padded to two digits, so 1, 2, 3 shows as 01.02.03.
extern const char* const kTextAskReapply = KQ_CP932(
    "既に修正 %02d.%02d.%02d の適応が行われています。\n"
    "強制的に %02d.%02d.%02d の適応を実行しますか？");
extern const char* const kTextWorking = KQ_CP932("処理中です ......\n");
extern const char* const kTextSrcFolderNoMemory =
    KQ_CP932("Error: TargetSrcFolder( メモリを確保できない );");
extern const char* const kTextSrcFileNoMemory =
    KQ_CP932("Error: TargetSrcFile( メモリを確保できない );");
extern const char* const kTextSrcVarcfileNoMemory =
    KQ_CP932("Error: TargetSrcVarcfile( メモリを確保できない );");
extern const char* const kTextSrcFileMNoMemory =
    KQ_CP932("Error: TargetSrcFileM( メモリを確保できない );");
// Takes a number shown in hexadecimal and then two strings, one per line; kTextUnmaskFailed below
// takes the same arguments and differs in one letter of its label.
extern const char* const kTextCopyFailed =
    KQ_CP932("Error: TargetSrcFile( コピーに失敗しました );\n%08X\n%s\n%s\n");
extern const char* const kTextAddinMissing = KQ_CP932("\"%s\" が見つかりません。");
extern const char* const kTextAddinBroken = KQ_CP932("\"%s\" が壊れている可能性があります。");
extern const char* const kTextAddinFailed = KQ_CP932("0x%08X が発生しました。");
extern const char* const kTextSrcFileMNoMemory2 =
    KQ_CP932("Error: TargetSrcFileM( メモリを確保できない - 2 );");
// This text and the next take a number and one string; SRC and DST tell which conversion failed.
extern const char* const kTextSrcConvertFailed =
    KQ_CP932("Error: TargetSrcFileM( SRC - 変換に失敗 );\n%08X\n%s\n");
extern const char* const kTextDstConvertFailed =
    KQ_CP932("Error: TargetSrcFileM( DST - 変換に失敗 );\n%08X\n%s\n");
extern const char* const kTextDebugCurrent = KQ_CP932("Debug information - カレント");
extern const char* const kTextDebugDestination = KQ_CP932("Debug information - 先");
extern const char* const kTextDebugSource = KQ_CP932("Debug information - 元");
extern const char* const kTextUnmaskFailed =
    KQ_CP932("Error: TargetSrcFileM( コピーに失敗しました );\n%08X\n%s\n%s\n");
extern const char* const kTextRunCheckNoMemory =
    KQ_CP932("Error: RunCheck( メモリを確保できない。 );");
extern const char* const kTextRunProgramNoMemory =
    KQ_CP932("Error: RunProgram( メモリを確保できない );");
extern const char* const kTextSucceeded = KQ_CP932("正常に終了しました。");
extern const char* const kTextFailedCount = KQ_CP932("失敗しました。(%d / %d)");
extern const char* const kTextInstallFirst =
    KQ_CP932("「%s」をインストールしてから行って下さい。\n終了します。");
// RunProcess traces this before it waits for a program and kTextSyncEnd after the wait, both with
// the command line.
extern const char* const kTextSyncStart = KQ_CP932("同期開始: <%s>\n");
extern const char* const kTextSyncEnd = KQ_CP932("同期終了: <%s>\n");
// Ends right after the word for the cause, because ReportRunFailure appends the system's own
// message there.
extern const char* const kTextRunFailed =
    KQ_CP932("\"%s\" を実行させる事ができませんでした。\n原因：");
extern const char* const kTextInstallCaption = KQ_CP932("インストール");
// The full-width letters are part of the font's name and must stay as they are for the font to be
// found.
extern const char* const kTextFontLog = KQ_CP932("ＭＳ ゴシック");
extern const char* const kTextFontDialog = KQ_CP932("ＭＳ Ｐゴシック");
// Takes an unsigned command number and then a string, the reason; the kTextReason texts have no
// closing full stop, so they fit inside the brackets.
extern const char* const kTextDamaged =
    KQ_CP932("修正ファイルが壊れています。（%u 番目の命令: %s）");
extern const char* const kTextReasonDataRange = KQ_CP932("データの位置が範囲外です");
extern const char* const kTextReasonStringRange = KQ_CP932("文字列の長さが範囲外です");
extern const char* const kTextReasonCommandLine = KQ_CP932("コマンドラインが長すぎます");
extern const char* const kTextReasonOrder =
    KQ_CP932("インストール先の指定より前にファイル操作があります");
extern const char* const kTextReasonText = KQ_CP932("確認の文章の長さが合いません");
extern const char* const kTextBadName =
    KQ_CP932("修正ファイルに使えないファイル名があります。（%u 番目の命令: \"%s\"）");
extern const char* const kTextOutsideRoot = KQ_CP932("フォルダの外を指すファイル名です: \"%s\"");
extern const char* const kTextWillRun = KQ_CP932("\n\n＜実行するプログラム＞");
extern const char* const kTextNotAFile = KQ_CP932("通常のファイルではありません: \"%s\"");
extern const char* const kTextReasonNameLength = KQ_CP932("ファイル名が長すぎます");

}  // namespace patcher

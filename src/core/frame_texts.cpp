/*
 * Holds the program's Japanese messages as constant pointers, each wrapped in KQ_CP932. Many are
 * printf formats, so the order and types of their placeholders are a contract with the code that
 * fills them in. A const pointer at namespace scope is private to its file unless declared extern
 * beforehand, so a new text needs such a declaration as well as its definition here.
 */
#include "core/frame_texts.h"

#include "platform/kernel/cp932_literal.h"

// Takes three arguments: the index, then the error twice, once for decimal and once for
// hexadecimal.
const char* const kTextLibraryMissing = KQ_CP932(
    "kq7610.dll / kq7610d.dll が見つかりません。\n"
    "ErrorIndex(%d), Error(%d : 0x%08X)");
const char* const kTextDefaultTitle = KQ_CP932("ヴェルク・フレームワーク");
const char* const kTextSettingsDialogTitle = KQ_CP932("環境設定／%s");
const char* const kTextNoDocuments = KQ_CP932(
    "「ドキュメント」フォルダを取得できませんでした。\n"
    "終了します。");
// The error number comes first and the path second.
const char* const kTextDocumentsFolderFailed = KQ_CP932(
    "「ドキュメント」フォルダ内にフォルダを作成できませんでした。\n"
    "終了します。\n"
    "\n"
    "エラー: %u\n"
    "\"%s\"");
const char* const kTextSettingsNotFound = KQ_CP932(
    "システム設定が見つかりませんでした。\n"
    "新規に作成します。");
// Two strings and a hexadecimal number go in the first line; the fixed second line says the
// application will end.
const char* const kTextFatalFormat = KQ_CP932("%s [ %s%08x ]\n\nアプリケーションを終了します。");
// Texts 1 to 14 take no arguments. The first says just that an error occurred; 2 and 3 advise
// reinstalling, for an incomplete installation and for damaged data; 4 suspects damaged save data.
const char* const kTextExit1 = KQ_CP932("エラーが発生しました。");
const char* const kTextExit2 =
    KQ_CP932("正しくインストールが完了していない可能性があります。再インストールをしてください。");
const char* const kTextExit3 = KQ_CP932(
    "インストールしたデータが破損している可能性があります。再インストールをしてください。");
const char* const kTextExit4 = KQ_CP932("セーブデータが破損している可能性があります。");
// Texts 5 to 7 report missing rights to access, read and write a file; 8 to 10 report the same
// three operations blocked because another application is using the file.
const char* const kTextExit5 = KQ_CP932("ファイルアクセス権がありませんでした。");
const char* const kTextExit6 = KQ_CP932("ファイル読み取り権がありませんでした。");
const char* const kTextExit7 = KQ_CP932("ファイル書き込み権がありませんでした。");
const char* const kTextExit8 =
    KQ_CP932("ファイルが他のアプリケーションによって使用されていたためアクセスできませんでした。");
const char* const kTextExit9 = KQ_CP932(
    "ファイルが他のアプリケーションによって使用されていたため"
    "読み取ることができませんでした。");
const char* const kTextExit10 = KQ_CP932(
    "ファイルが他のアプリケーションによって使用されていたため"
    "書き込むことができませんでした。");
// Texts 11 to 14 concern Direct3D: it could not start, its device could not start, the mode is
// unsupported, or display memory ran short. Texts 12 and 13 suggest trying another mode.
const char* const kTextExit11 = KQ_CP932("Direct3D を初期化できませんでした。");
const char* const kTextExit12 = KQ_CP932(
    "Direct3D のデバイスを初期化できませんでした。\n"
    "他のモードをお試しください。");
const char* const kTextExit13 = KQ_CP932(
    "3D デバイスは指定されたモードをサポートしていませんでした。\n"
    "他のモードをお試しください。");
const char* const kTextExit14 =
    KQ_CP932("Direct3D が処理を行うために必要なディスプレイメモリがありませんでした。");
// Yes means write again and No means quit, so the box that shows this text needs Yes and No
// buttons; the next text follows the same rule.
const char* const kTextSettingsWriteRetry = KQ_CP932(
    "システム設定ファイルに書き込めませんでした。\n"
    "［はい］で再度、書き込み。［いいえ］で終了。");
const char* const kTextGlobalWriteRetry = KQ_CP932(
    "グローバルセーブファイルに書き込めませんでした。\n"
    "［はい］で再度、書き込み。［いいえ］で終了。");
const char* const kTextInfoCaption = KQ_CP932("情報");
const char* const kTextNeed16Bit = KQ_CP932("１６ビットカラー以上にしてから実行して下さい。");
const char* const kTextQuitConfirm = KQ_CP932("ゲームを終了します。\nよろしいですか？");
// The three install path texts differ only in the closing tag: (Install), (CD) or (HD).
const char* const kTextInstallPathTooLong = KQ_CP932("インストール先のパスが長すぎます。(Install)");
const char* const kTextCdPathTooLong = KQ_CP932("インストール先のパスが長すぎます。(CD)");
const char* const kTextHdPathTooLong = KQ_CP932("インストール先のパスが長すぎます。(HD)");
const char* const kTextExePathTooLong = KQ_CP932("実行ファイルのパスが長すぎます。");
const char* const kTextSavePathTooLong = KQ_CP932("セーブフォルダのパスが長すぎます。");
const char* const kTextInstallFolderMissing = KQ_CP932(
    "インストール先のフォルダ \"%s\" が存在していません。\n"
    "正しくインストールされていないか、構成が破壊されている可能性があります。\n");
const char* const kTextSaveFolderCreating = KQ_CP932("セーブフォルダを作成。\n");
// Path first, then the code in hexadecimal; kTextFolderCreateFailed takes them the other way
// round, with the code in decimal.
const char* const kTextSaveFolderFailed = KQ_CP932(
    "セーブフォルダの作成に失敗しました。\n"
    "\n"
    "path=\"%s\"\n"
    "code=0x%08x");
// Says that a file with the folder's name is in the way and asks the user to rename, move or
// delete it.
const char* const kTextSaveFolderIsFile = KQ_CP932(
    "セーブフォルダの作成に失敗しました。\n"
    "セーブフォルダと同名のファイルが既に存在しています。\n"
    "ファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n"
    "\n"
    "path=\"%s\"");
// This text and the next four open with the same line, that settings and save data cannot be
// stored, and differ in the reason: folder not writable, disk full, read-only target, file in use,
// or another write failure. Each takes the path; the last also takes a code.
const char* const kTextSaveFolderNotWritable = KQ_CP932(
    "設定とセーブデータを保存できません。\n"
    "このフォルダに書き込めないため、設定とセーブデータは保存されません。\n"
    "\n"
    "path=\"%s\"");
const char* const kTextSaveDiskFull = KQ_CP932(
    "設定とセーブデータを保存できません。\n"
    "保存先ディスクの容量が足りないため、設定とセーブデータは保存されません。\n"
    "\n"
    "path=\"%s\"");
const char* const kTextSaveReadOnly = KQ_CP932(
    "設定とセーブデータを保存できません。\n"
    "保存先が読み取り専用になっているため、設定とセーブデータは保存されません。\n"
    "\n"
    "path=\"%s\"");
const char* const kTextSaveFileInUse = KQ_CP932(
    "設定とセーブデータを保存できません。\n"
    "ファイルが他のアプリケーションによって使用されているため、"
    "設定とセーブデータは保存されません。\n"
    "\n"
    "path=\"%s\"");
const char* const kTextSaveFailedWithCode = KQ_CP932(
    "設定とセーブデータを保存できません。\n"
    "書き込みに失敗したため、設定とセーブデータは保存されません。\n"
    "\n"
    "path=\"%s\"\n"
    "code=0x%08x");
const char* const kTextSaveFolderCreated = KQ_CP932("セーブフォルダ作成完了。\n");
const char* const kTextSaveFolderExists = KQ_CP932("セーブフォルダは存在。\n");
// The decimal code comes before the path here.
const char* const kTextFolderCreateFailed = KQ_CP932(
    "フォルダの作成に失敗しました。\n"
    "\n"
    "code=%u\n"
    "path=\"%s\"");
const char* const kTextFolderIsFile = KQ_CP932(
    "フォルダの作成に失敗しました。\n"
    "フォルダと同名のファイルが既に存在しています。\n"
    "ファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n"
    "\n"
    "path=\"%s\"");
// Five strings in order: multi-user state, install folder, CD data, HD data and save data. Lines
// end in \r\n, the line break that a Win32 edit control expects.
const char* const kTextDataFolders = KQ_CP932(
    "マルチユーザー環境 : %s\r\n"
    "インストール先 : %s\r\n"
    "CD データフォルダ : %s\r\n"
    "HD データフォルダ: %s\r\n"
    "セーブデータフォルダ: %s\r\n");
const char* const kTextOn = KQ_CP932("有効");
const char* const kTextOff = KQ_CP932("無効");
const char* const kTextNoCdNeeded = KQ_CP932("ＣＤ不要\n");
// Asks whether to go on without the disc that voice playback needs; kTextInsertDisc tells the user
// to insert it and start again.
const char* const kTextDiscNeeded = KQ_CP932(
    "音声の再生にディスクが必要です。\n"
    "ディスクを使用せずに続行しますか？");
const char* const kTextInsertDisc = KQ_CP932(
    "ディスクを挿入後、もう一度実行して下さい。\n"
    "終了します。");
// Yes resets the settings and No quits the game, as the text itself promises.
const char* const kTextSettingsBroken = KQ_CP932(
    "システム設定が壊れています。\n"
    "初期化しますか？\n"
    "\n"
    "「いいえ」を選択するとゲームを終了します。");
const char* const kTextSettingsNew = KQ_CP932("システム設定を新規作成");
// Unlike the broken case, this text and the next offer no reset: they promise that the file or
// folder is left as it is and that the game ends.
const char* const kTextSettingsUnreadable = KQ_CP932(
    "システム設定を読み込めません。\n"
    "ファイルを読み取る権限がありません。ファイルはそのまま残し、ゲームを終了します。\n"
    "\n"
    "path=\"%s\"");
const char* const kTextSettingsIsFolder = KQ_CP932(
    "システム設定を読み込めません。\n"
    "ファイルの場所に同じ名前のフォルダがあります。フォルダはそのまま残し、ゲームを終了します。\n"
    "\n"
    "path=\"%s\"");
// The global save has the same four texts as the settings, with the same promises, so a change to
// one set usually belongs in the other.
const char* const kTextGlobalBroken = KQ_CP932(
    "グローバルセーブが壊れています。\n"
    "初期化しますか？\n"
    "\n"
    "「いいえ」を選択するとゲームを終了します。");
const char* const kTextGlobalNew = KQ_CP932("グローバルセーブを新規作成");
const char* const kTextGlobalUnreadable = KQ_CP932(
    "グローバルセーブを読み込めません。\n"
    "ファイルを読み取る権限がありません。ファイルはそのまま残し、ゲームを終了します。\n"
    "\n"
    "path=\"%s\"");
const char* const kTextGlobalIsFolder = KQ_CP932(
    "グローバルセーブを読み込めません。\n"
    "ファイルの場所に同じ名前のフォルダがあります。フォルダはそのまま残し、ゲームを終了します。\n"
    "\n"
    "path=\"%s\"");
// Three unsigned numbers form the version that is reported as unsupported.
const char* const kTextBootVersion =
    KQ_CP932("Orb3DBootCfg.dll（バージョン %u.%u.%u）は未対応です。");
const char* const kTextBootFailed = KQ_CP932(
    "エラーが発生したため終了します。\n"
    "詳しくはサポートへお問い合わせ下さい。");
// Announces a fallback, not an exit: substitute cursors are used. The font table text likewise
// says only that some characters will not display properly.
const char* const kTextCursorFailed = KQ_CP932(
    "カーソルを読み込めませんでした。\n"
    "一部のカーソルは代替カーソルが使用されます。");
const char* const kTextFontTableFailed = KQ_CP932(
    "フォントテーブルの構築に失敗しました。\n"
    "一部の文字は正常に表示できません。");
const char* const kTextNoMonitorInfo = KQ_CP932("モニタの情報を取得できませんでした。\n終了します");
// Asks whether to run in full screen only, because the colour depth is below 16 bits;
// kTextSmallDesktop asks the same when the desktop is too small for a window.
const char* const kTextLowColour = KQ_CP932(
    "現在のカラーモードがハイカラー（16 bit）以上ではない為、"
    "ウィンドウモードが使用できません。\n"
    "フルスクリーンのみでゲームを実行しますか？");
const char* const kTextFullScreenDeclined =
    KQ_CP932("ユーザーはフルスクリーン起動をキャンセルしました。");
const char* const kTextSmallDesktop = KQ_CP932(
    "現在の画面解像度がウインドウモードで起動できるサイズを満たしていないため、\n"
    "ウィンドウモードが使用できません。\n"
    "フルスクリーンのみでゲームを実行しますか？");
// The worker texts take one 32-bit thread id, printed in hexadecimal.
const char* const kTextWorkerStart = KQ_CP932("ワーカースレッドを開始します : ThreadID=0x%x");
const char* const kTextWorkerEnd = KQ_CP932("ワーカースレッドを終了します : ThreadID=0x%x");
const char* const kTextJobAlreadyCancelled = KQ_CP932("既にキャンセルされています。: id=0x%08x");
// Takes the remaining reference count of the critical section as an unsigned number.
const char* const kTextJobLockLeft =
    KQ_CP932("クリティカルセクションの参照カウントが残っていました。: count=%u");
const char* const kTextWorkStillSet = KQ_CP932("タスクのワークが設定されたままです。");

/*
 * Holds the message texts of the scenario layer as printf-style formats in code page 932. They
 * fall into four groups: script variables, commands and script files, a block-structured
 * definition text that is reported by line number, and the single-byte and double-byte external
 * font definitions. The placeholders are a contract with the code that reports them: their number,
 * order and types have to change together with the arguments passed there.
 */
#include "data/scenario_texts.h"

#include "platform/kernel/cp932_literal.h"

// %u takes the rejected index; GetVariablePtr passes it as the unsigned value it was given.
const char* const kTextVarIndex =
    KQ_CP932("シナリオ変数 ix=%u は存在していません。（インデックスが範囲外です）");
const char* const kTextVarNullName = KQ_CP932("シナリオ変数名が無効です。");
// Here the quoted ix is a name, so the placeholder is %s; GetIndexByName rules out a null name
// before using this text.
const char* const kTextVarUnknownName = KQ_CP932("シナリオ変数 ix=\"%s\" は存在していません。");
// ReadSaveChunk passes the unmasked name as a C string, so a name with an embedded NUL is printed
// only up to that NUL.
const char* const kTextVarBadSavedName = KQ_CP932("シナリオ変数 \"%s\" は無効な変数名です。");
const char* const kTextVarTooMany = KQ_CP932("シナリオ変数の個数が多すぎます。");
// Takes two numbers: first the value shown as eight hex digits, then the limit in bytes.
const char* const kTextVarNameTooLong =
    KQ_CP932("シナリオ変数 0x%08x の名前が長すぎます。%u バイト以内にしてください。");
const char* const kTextTooManyGlobal = KQ_CP932(
    "グローバルシナリオ変数の個数が規定値を超えています。\n"
    "規定値を増やすか、使用する変数を減らしてください。");
const char* const kTextTooManyLocal = KQ_CP932(
    "ローカルシナリオ変数の個数が規定値を超えています。\n"
    "規定値を増やすか、使用する変数を減らしてください。");
const char* const kTextBadCommandId = KQ_CP932(
    "スクリプトのコマンドＩＤが不正です。スクリプトハンドラが存在しません。\n"
    "ID=%u");
const char* const kTextCommandUnavailable = KQ_CP932("指定されたコマンドは利用できません。\nID=%u");
// The text comes before the hex number here, while kTextNotImplemented takes two numbers; the two
// argument lists are not interchangeable.
const char* const kTextInvalidCommand = KQ_CP932(
    "無効な、または利用禁止されているコマンドが使用されました。\n"
    "アプリケーションを強制終了します。\n"
    "info : %s, 0x%08x\n");
const char* const kTextNotImplemented = KQ_CP932(
    "このコマンドはまだ実装されていません。\n"
    "強制的に次のコマンドへ処理を移行します。\n"
    "info : %u, 0x%08x\n");
const char* const kTextScriptMissing = KQ_CP932(
    "シナリオファイル \"%s\" が存在していません。\n"
    "[hr%08x]");
const char* const kTextScriptMissingOrInvalid =
    KQ_CP932("シナリオファイル \"%s\" が存在していないか、無効なファイルです。");
// The script's name comes first and the label second; both are %s, so swapped arguments would go
// unnoticed by a format check.
const char* const kTextLabelMissing =
    KQ_CP932("シナリオファイル \"%s\" 内にラベル \"%s\" が存在していません。");
const char* const kTextCallStackEmpty =
    KQ_CP932("コールスタックが空です。これ以上戻ることはできません。");
// ScriptStd_Return shows this in a message box when the call stack depth is 0.
const char* const kTextReturnStackEmpty =
    KQ_CP932("コールスタックが空です。これ以上 return/ret を実行することはできません。");
const char* const kTextScriptOpenFailed = KQ_CP932("シナリオファイルを開けませんでした。");
const char* const kTextDefReadFailed = KQ_CP932("ファイル読み込みに失敗しました。");
const char* const kTextDefOtherFormat = KQ_CP932("異なるファイル形式か、ファイルが壊れています。");
const char* const kTextDefBroken = KQ_CP932("ファイルが壊れています。");
const char* const kTextDefVersion = KQ_CP932("未対応のファイルバージョンです。");
const char* const kTextDefNoBlockEnd =
    KQ_CP932("%u 行目 : ブロック終端がありません。予期しないファイル終端です。");
const char* const kTextDefBadBlockStart = KQ_CP932("%u 行目 : 無効なブロック開始 '{' です。");
const char* const kTextDefNoBlockStart = KQ_CP932("対応するブロック開始がありません。");
const char* const kTextDefBadKeyword = KQ_CP932("%u 行目 : %s は無効な識別子です。");
// Arguments in order: line number, the statement's name, and the ordinal of the offending
// argument. The number and string variants below take the same three.
const char* const kTextDefNeedIdent =
    KQ_CP932("%u 行目 : %s : 第 %u 引数は識別子でなければなりません。");
const char* const kTextDefNeedNumber =
    KQ_CP932("%u 行目 : %s : 第 %u 引数は数値でなければなりません。");
const char* const kTextDefNeedString =
    KQ_CP932("%u 行目 : %s : 第 %u 引数は文字列でなければなりません。");
const char* const kTextDefTooMany = KQ_CP932("%u 行目 : %s の引数が多すぎます。");
// Has no line number, unlike its neighbours: %s comes first, then the single offending character
// for %c.
const char* const kTextDefBadSignature =
    KQ_CP932("%s : フォーマット定義に無効な文字 %c が含まれています。");
const char* const kTextDefTooFew = KQ_CP932("%u 行目 : %s の引数が足りません。");
const char* const kTextDefNoTerminator =
    KQ_CP932("%u 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。");
const char* const kTextDefBadChars =
    KQ_CP932("%u 行目 : \"%s\" は使用できない文字を含んでいます。");
// The limits 0 and 255 are part of the text and not arguments, so a changed range means editing
// the text too.
const char* const kTextEudSingleId =
    KQ_CP932("ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。");
const char* const kTextEudDoubleId =
    KQ_CP932("ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。");
const char* const kTextEudSingleMd5 = KQ_CP932("ExternalSingleByteFont : MD5 の指定が不正です。");
const char* const kTextEudDoubleMd5 = KQ_CP932("ExternalDoubleByteFont : MD5 の指定が不正です。");
const char* const kTextEudSingleDup =
    KQ_CP932("ExternalSingleByteFont : 既に同じフォントが定義されています。");
const char* const kTextEudDoubleDup =
    KQ_CP932("ExternalDoubleByteFont : 既に同じフォントが定義されています。");
const char* const kTextEudSingleEmpty =
    KQ_CP932("char : スクリプトプレースホルダに空の文字列は指定できません。");
const char* const kTextEudTextRange =
    KQ_CP932("char : テキストプレースホルダが２バイトの範囲を超えています。");
const char* const kTextEudCode1 = KQ_CP932("char : 文字コードが１バイトの範囲を超えています。");
const char* const kTextEudSingleCharDup =
    KQ_CP932("char : スクリプトプレースホルダが重複しています。");
const char* const kTextEudDoubleEmpty =
    KQ_CP932("char : プレースホルダに空の文字列は指定できません。");
const char* const kTextEudCode2 = KQ_CP932("char : 文字コードが２バイトの範囲を超えています。");
const char* const kTextEudDoubleCharDup = KQ_CP932("char : プレースホルダが重複しています。");

// The scenario layer's messages, code page 932 (generated from their text; keep in step).
#pragma once

extern const char kTextVarIndex[];  // シナリオ変数 ix=%u は存在していません。（インデックスが範囲外です）
extern const char kTextVarNullName[];  // シナリオ変数名が無効です。
extern const char kTextVarUnknownName[];  // シナリオ変数 ix="%s" は存在していません。
extern const char kTextVarBadSavedName[];  // シナリオ変数 "%s" は無効な変数名です。
extern const char kTextVarTooMany[];  // シナリオ変数の個数が多すぎます。
extern const char kTextVarNameTooLong[];  // シナリオ変数 0x%08x の名前が長すぎます。%u バイト以内にしてください。
extern const char kTextTooManyGlobal[];  // グローバルシナリオ変数の個数が規定値を超えています。\n規定値を増やすか、使用する変数を減らしてください。
extern const char kTextTooManyLocal[];  // ローカルシナリオ変数の個数が規定値を超えています。\n規定値を増やすか、使用する変数を減らしてください。
extern const char kTextBadCommandId[];  // スクリプトのコマンドＩＤが不正です。スクリプトハンドラが存在しません。\nID=%u
extern const char kTextCommandUnavailable[];  // 指定されたコマンドは利用できません。\nID=%u
extern const char kTextInvalidCommand[];  // 無効な、または利用禁止されているコマンドが使用されました。\nアプリケーションを強制終了します。\ninfo : %s, 0x%08x\n
extern const char kTextNotImplemented[];  // このコマンドはまだ実装されていません。\n強制的に次のコマンドへ処理を移行します。\ninfo : %u, 0x%08x\n
extern const char kTextScriptMissing[];  // シナリオファイル "%s" が存在していません。\n[hr%08x]
extern const char kTextScriptMissingOrInvalid[];  // シナリオファイル "%s" が存在していないか、無効なファイルです。
extern const char kTextLabelMissing[];  // シナリオファイル "%s" 内にラベル "%s" が存在していません。
extern const char kTextCallStackEmpty[];  // コールスタックが空です。これ以上戻ることはできません。
extern const char kTextReturnStackEmpty[];  // コールスタックが空です。これ以上 return/ret を実行することはできません。
extern const char kTextScriptOpenFailed[];  // シナリオファイルを開けませんでした。
extern const char kTextDefReadFailed[];  // ファイル読み込みに失敗しました。
extern const char kTextDefOtherFormat[];  // 異なるファイル形式か、ファイルが壊れています。
extern const char kTextDefBroken[];  // ファイルが壊れています。
extern const char kTextDefVersion[];  // 未対応のファイルバージョンです。
extern const char kTextDefNoBlockEnd[];  // %u 行目 : ブロック終端がありません。予期しないファイル終端です。
extern const char kTextDefBadBlockStart[];  // %u 行目 : 無効なブロック開始 '{' です。
extern const char kTextDefNoBlockStart[];  // 対応するブロック開始がありません。
extern const char kTextDefBadKeyword[];  // %u 行目 : %s は無効な識別子です。
extern const char kTextDefNeedIdent[];  // %u 行目 : %s : 第 %u 引数は識別子でなければなりません。
extern const char kTextDefNeedNumber[];  // %u 行目 : %s : 第 %u 引数は数値でなければなりません。
extern const char kTextDefNeedString[];  // %u 行目 : %s : 第 %u 引数は文字列でなければなりません。
extern const char kTextDefTooMany[];  // %u 行目 : %s の引数が多すぎます。
extern const char kTextDefBadSignature[];  // %s : フォーマット定義に無効な文字 %c が含まれています。
extern const char kTextDefTooFew[];  // %u 行目 : %s の引数が足りません。
extern const char kTextDefNoTerminator[];  // %u 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。
extern const char kTextDefBadChars[];  // %u 行目 : "%s" は使用できない文字を含んでいます。
extern const char kTextEudSingleId[];  // ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。
extern const char kTextEudDoubleId[];  // ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。
extern const char kTextEudSingleMd5[];  // ExternalSingleByteFont : MD5 の指定が不正です。
extern const char kTextEudDoubleMd5[];  // ExternalDoubleByteFont : MD5 の指定が不正です。
extern const char kTextEudSingleDup[];  // ExternalSingleByteFont : 既に同じフォントが定義されています。
extern const char kTextEudDoubleDup[];  // ExternalDoubleByteFont : 既に同じフォントが定義されています。
extern const char kTextEudSingleEmpty[];  // char : スクリプトプレースホルダに空の文字列は指定できません。
extern const char kTextEudTextRange[];  // char : テキストプレースホルダが２バイトの範囲を超えています。
extern const char kTextEudCode1[];  // char : 文字コードが１バイトの範囲を超えています。
extern const char kTextEudSingleCharDup[];  // char : スクリプトプレースホルダが重複しています。
extern const char kTextEudDoubleEmpty[];  // char : プレースホルダに空の文字列は指定できません。
extern const char kTextEudCode2[];  // char : 文字コードが２バイトの範囲を超えています。
extern const char kTextEudDoubleCharDup[];  // char : プレースホルダが重複しています。

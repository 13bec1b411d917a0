// The frame's own texts, in code page 932.
#pragma once

extern const char kTextLibraryMissing[];  // kq7610.dll / kq7610d.dll が見つかりません。\nErrorIndex(%d), Error(%d : 0x%08X)
extern const char kTextDefaultTitle[];  // ヴェルク・フレームワーク
extern const char kTextSettingsDialogTitle[];  // 環境設定／%s
extern const char kTextNoDocuments[];  // 「ドキュメント」フォルダを取得できませんでした。\n終了します。
extern const char kTextDocumentsFolderFailed[];  // 「ドキュメント」フォルダ内にフォルダを作成できませんでした。\n終了します。\n\nエラー: %u\n"%s"
extern const char kTextSettingsNotFound[];  // システム設定が見つかりませんでした。\n新規に作成します。
extern const char kTextFatalFormat[];  // %s [ %s%08x ]\n\nアプリケーションを終了します。
extern const char kTextExit1[];  // エラーが発生しました。
extern const char kTextExit2[];  // 正しくインストールが完了していない可能性があります。再インストールをしてください。
extern const char kTextExit3[];  // インストールしたデータが破損している可能性があります。再インストールをしてください。
extern const char kTextExit4[];  // セーブデータが破損している可能性があります。
extern const char kTextExit5[];  // ファイルアクセス権がありませんでした。
extern const char kTextExit6[];  // ファイル読み取り権がありませんでした。
extern const char kTextExit7[];  // ファイル書き込み権がありませんでした。
extern const char kTextExit8[];  // ファイルが他のアプリケーションによって使用されていたためアクセスできませんでした。
extern const char kTextExit9[];  // ファイルが他のアプリケーションによって使用されていたため読み取ることができませんでした。
extern const char kTextExit10[];  // ファイルが他のアプリケーションによって使用されていたため書き込むことができませんでした。
extern const char kTextExit11[];  // Direct3D を初期化できませんでした。
extern const char kTextExit12[];  // Direct3D のデバイスを初期化できませんでした。\n他のモードをお試しください。
extern const char kTextExit13[];  // 3D デバイスは指定されたモードをサポートしていませんでした。\n他のモードをお試しください。
extern const char kTextExit14[];  // Direct3D が処理を行うために必要なディスプレイメモリがありませんでした。
extern const char kTextSettingsWriteRetry[];  // システム設定ファイルに書き込めませんでした。\n［はい］で再度、書き込み。［いいえ］で終了。
extern const char kTextGlobalWriteRetry[];  // グローバルセーブファイルに書き込めませんでした。\n［はい］で再度、書き込み。［いいえ］で終了。
extern const char kTextInfoCaption[];  // 情報
extern const char kTextNeed16Bit[];  // １６ビットカラー以上にしてから実行して下さい。
extern const char kTextQuitConfirm[];  // ゲームを終了します。\nよろしいですか？
extern const char kTextInstallPathTooLong[];  // インストール先のパスが長すぎます。(Install)
extern const char kTextCdPathTooLong[];  // インストール先のパスが長すぎます。(CD)
extern const char kTextHdPathTooLong[];  // インストール先のパスが長すぎます。(HD)
extern const char kTextExePathTooLong[];  // 実行ファイルのパスが長すぎます。
extern const char kTextSavePathTooLong[];  // セーブフォルダのパスが長すぎます。
extern const char kTextInstallFolderMissing[];  // インストール先のフォルダ "%s" が存在していません。\n正しくインストールされていないか、構成が破壊されている可能性があります。\n
extern const char kTextSaveFolderCreating[];  // セーブフォルダを作成。\n
extern const char kTextSaveFolderFailed[];  // セーブフォルダの作成に失敗しました。\n\npath="%s"\ncode=0x%08x
extern const char kTextSaveFolderIsFile[];  // セーブフォルダの作成に失敗しました。\nセーブフォルダと同名のファイルが既に存在しています。\nファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n\npath="%s"
extern const char kTextSaveFolderCreated[];  // セーブフォルダ作成完了。\n
extern const char kTextSaveFolderExists[];  // セーブフォルダは存在。\n
extern const char kTextFolderCreateFailed[];  // フォルダの作成に失敗しました。\n\ncode=%u\npath="%s"
extern const char kTextFolderIsFile[];  // フォルダの作成に失敗しました。\nフォルダと同名のファイルが既に存在しています。\nファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n\npath="%s"
extern const char kTextDataFolders[];  // マルチユーザー環境 : %s\r\nインストール先 : %s\r\nCD データフォルダ : %s\r\nHD データフォルダ: %s\r\nセーブデータフォルダ: %s\r\n
extern const char kTextOn[];  // 有効
extern const char kTextOff[];  // 無効
extern const char kTextNoCdNeeded[];  // ＣＤ不要\n
extern const char kTextDiscNeeded[];  // 音声の再生にディスクが必要です。\nディスクを使用せずに続行しますか？
extern const char kTextInsertDisc[];  // ディスクを挿入後、もう一度実行して下さい。\n終了します。
extern const char kTextSettingsBroken[];  // システム設定が壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了します。
extern const char kTextSettingsNew[];  // システム設定を新規作成
extern const char kTextGlobalBroken[];  // グローバルセーブが壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了します。
extern const char kTextGlobalNew[];  // グローバルセーブを新規作成
extern const char kTextBootVersion[];  // Orb3DBootCfg.dll（バージョン %u.%u.%u）は未対応です。
extern const char kTextBootFailed[];  // エラーが発生したため終了します。\n詳しくはサポートへお問い合わせ下さい。
extern const char kTextCursorFailed[];  // カーソルを読み込めませんでした。\n一部のカーソルは代替カーソルが使用されます。
extern const char kTextFontTableFailed[];  // フォントテーブルの構築に失敗しました。\n一部の文字は正常に表示できません。
extern const char kTextNoMonitorInfo[];  // モニタの情報を取得できませんでした。\n終了します
extern const char kTextLowColour[];  // 現在のカラーモードがハイカラー（16 bit）以上ではない為、ウィンドウモードが使用できません。\nフルスクリーンのみでゲームを実行しますか？
extern const char kTextFullScreenDeclined[];  // ユーザーはフルスクリーン起動をキャンセルしました。
extern const char kTextSmallDesktop[];  // 現在の画面解像度がウインドウモードで起動できるサイズを満たしていないため、\nウィンドウモードが使用できません。\nフルスクリーンのみでゲームを実行しますか？
extern const char kTextWorkerStart[];  // ワーカースレッドを開始します : ThreadID=0x%x
extern const char kTextWorkerEnd[];  // ワーカースレッドを終了します : ThreadID=0x%x
extern const char kTextJobAlreadyCancelled[];  // 既にキャンセルされています。: id=0x%08x
extern const char kTextJobLockLeft[];  // クリティカルセクションの参照カウントが残っていました。: count=%u
extern const char kTextWorkStillSet[];  // タスクのワークが設定されたままです。

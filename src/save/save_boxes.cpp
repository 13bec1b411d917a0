#include "save/save_boxes.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "core/frame_texts.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/session_end.h"
#include "platform/kernel/win_error.h"
#include "platform/user/msgbox.h"
#include "save/slot_numbers.h"

namespace {
const char* const kRetryFormat = KQ_CP932(
    "セーブデータの保存に失敗しました。\nhr=0x%08x, "
    "ix=%u\n%s\n［はい］で再度、書き込み。［いいえ］で保存しません。");
const char* const kAutoSaveFailed = KQ_CP932("オートセーブできませんでした。[0x%08x]");
const char* const kSlotWriteFailed =
    KQ_CP932("セーブファイルの書き込みに失敗しました。\n%sfile=%u\n");
// Slot n was written, its restore point (the companions) was not; the cause clause, the folder.
const char* const kCompanionFailed = KQ_CP932(
    "No.%02u のデータは保存しましたが、復旧点を保存できませんでした。\n"
    "%s、このデータの復旧点は保存されません。\n"
    "シナリオファイルが更新された場合、このデータは復旧点まで戻せません。\n"
    "\n"
    "path=\"%s\"");

// The cause clause of that box when a companion's own name is held, in the folder the slot was
// just written to: the box names the file, not the folder.
const char* const kCompanionNameIsFolder =
    KQ_CP932("復旧点のファイルと同名のフォルダが存在しているため");
const char* const kCompanionIsReadOnly = KQ_CP932("復旧点のファイルが読み取り専用になっているため");

// How each cause of a failed save is told: the retry question's line, the line of the slot's
// write-failure box, the cannot-save box, and the cause clause of the box for a slot whose
// restore point was not saved. The last row is every other code.
struct SaveFailureTexts {
    HRESULT code;
    const char* retryReason;
    const char* slotReason;
    const char* folderText;
    const char* cause;
};

const SaveFailureTexts kSaveFailures[] = {
    {E_ACCESSDENIED, KQ_CP932("\n保存先ファイルのアクセス権がありませんでした。\n"),
     KQ_CP932("保存先ファイルのアクセス権がありません。\n"), kTextSaveFolderNotWritable,
     KQ_CP932("このフォルダに書き込めないため")},
    {E_SHARING_VIOLATION,
     KQ_CP932("\nファイルが他のアプリケーションによって使用されている為に書き込めませんでした。\n"),
     KQ_CP932("ファイルが他のアプリケーションによって使用されている為に書き込めません。\n"),
     kTextSaveFileInUse, KQ_CP932("ファイルが他のアプリケーションによって使用されているため")},
    {E_DISK_FULL, KQ_CP932("\n保存先ディスクの容量が足りませんでした。\n"),
     KQ_CP932("保存先ディスクの容量が足りません。\n"), kTextSaveDiskFull,
     KQ_CP932("保存先ディスクの容量が足りないため")},
    {E_FILE_READ_ONLY, KQ_CP932("\n保存先ファイルは読み取り専用になっていました。\n"),
     KQ_CP932("保存先ファイルは読み取り専用です。\n"), kTextSaveReadOnly,
     KQ_CP932("保存先が読み取り専用になっているため")},
    // A restore point's file that could not be read while its slot was written: only the
    // restore-point box tells it.
    {E_NOT_READ_AT_SAVE, "", "", kTextSaveFailedWithCode,
     KQ_CP932("復旧点のファイルを読み込めなかったため")},
    // The cannot-save box and the restore-point box add the code to this one.
    {S_OK, "", "", kTextSaveFailedWithCode, KQ_CP932("書き込みに失敗したため")},
};

const SaveFailureTexts& TextsOf(HRESULT hr) {
    for (const SaveFailureTexts& row : kSaveFailures)
        if (row.code == hr) return row;
    return kSaveFailures[std::size(kSaveFailures) - 1];
}

bool IsOtherFailure(HRESULT hr) {
    return &TextsOf(hr) == &kSaveFailures[std::size(kSaveFailures) - 1];
}

// What this start told of failed saves: the folder the cannot-save box names, the text of the
// last box ("" before the first), and whether a save succeeded after it.
struct SaveFailureNotices {
    std::string folder;
    std::string lastTold;
    bool savedSinceTold = false;
};
SaveFailureNotices g_notices;

// The box for slot n written without its restore point: its companions failed with hr. Access
// denied in the folder that slot n was just written to is a companion's name held by a folder or
// a read-only file, when one is: that file is named, not the folder. A working file not read at
// the save is named too.
void FormatCompanionsFailedText(char* out, DWORD size, HRESULT hr, DWORD n, const char* folder) {
    const char* cause = TextsOf(hr).cause;
    char named[MAX_PATH];
    bool isFolder = false;
    if (hr == E_ACCESSDENIED && FindBlockedCompanion(n, named, &isFolder)) {
        cause = isFolder ? kCompanionNameIsFolder : kCompanionIsReadOnly;
        folder = named;
    } else if (hr == E_NOT_READ_AT_SAVE && FindWorkingFileNotKept(n, named)) {
        folder = named;
    }
    const int length =
        std::snprintf(out, size, kCompanionFailed, static_cast<unsigned>(n), cause, folder);
    if (IsOtherFailure(hr) && length >= 0 && static_cast<DWORD>(length) < size)
        std::snprintf(out + length, size - length, "\ncode=0x%08x", static_cast<unsigned>(hr));
}

// Shows the warning box with text unless it tells what the last box told and no save succeeded
// since: a run of failures with one cause is told once; a failure after a save that succeeded,
// or with another cause, is news to the player.
void TellOnce(const char* text) {
    if (!g_notices.savedSinceTold && g_notices.lastTold == text) return;
    try {
        g_notices.lastTold = text;
    } catch (const std::bad_alloc&) {
        g_notices.lastTold.clear();  // told all the same, and again next time
    }
    g_notices.savedSinceTold = false;
    Report(SOURCE_POS, REPORT_ERROR, "%s", text);
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_ICONWARNING);
}

}  // namespace

const char* SaveFailureReason(HRESULT hr) {
    return TextsOf(hr).retryReason;
}

void FormatSaveFailedText(char* out, DWORD size, HRESULT hr, const char* folder) {
    // Only the last text has a second conversion; the others ignore the code.
    std::snprintf(out, size, TextsOf(hr).folderText, folder, static_cast<unsigned>(hr));
}

void FormatSaveRetryText(char* out, DWORD size, HRESULT hr, DWORD n) {
    std::snprintf(out, size, kRetryFormat, static_cast<unsigned>(hr), static_cast<unsigned>(n),
                  SaveFailureReason(hr));
}

bool AskSaveRetry(HRESULT hr, DWORD n) {
    char text[512];
    FormatSaveRetryText(text, sizeof text, hr, n);
    return MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(),
                       MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

void ShowAutoSaveFailure(HRESULT hr) {
    char text[128];
    std::snprintf(text, sizeof text, kAutoSaveFailed, static_cast<unsigned>(hr));
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_OK | MB_ICONERROR);
}

void ShowSaveErrorBox(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    Report(SOURCE_POS, REPORT_ERROR, "%s", text);
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_OK | MB_ICONERROR);
}

void ShowSlotWriteFailure(HRESULT hr, DWORD n) {
    ShowSaveErrorBox(kSlotWriteFailed, TextsOf(hr).slotReason, static_cast<unsigned>(n));
}

void BeginSaveFailureNotices(const char* saveFolder) {
    g_notices = SaveFailureNotices{saveFolder != nullptr ? saveFolder : "", "", false};
}

void NoteSaveSucceeded() {
    g_notices.savedSinceTold = true;
}

void TellSaveFailed(HRESULT hr) {
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    char text[1024];
    FormatSaveFailedText(text, sizeof(text), hr, g_notices.folder.c_str());
    TellOnce(text);
}

void TellSavedWithFailures(DWORD n, HRESULT companions, HRESULT settings, HRESULT global) {
    if (FAILED(settings) || FAILED(global)) {
        for (const HRESULT hr : {companions, settings, global})
            if (FAILED(hr)) TellSaveFailed(hr);
        return;
    }
    if (SUCCEEDED(companions)) return;
    ReportDXError(SOURCE_POS, companions);
    char text[1024];
    FormatCompanionsFailedText(text, sizeof(text), companions, n, g_notices.folder.c_str());
    TellOnce(text);
}

bool AskSaveAgain(HRESULT hr, const char* question) {
    ReportDXError(SOURCE_POS, hr);
    // When the session ends nobody is there to answer: the failure stays in the log.
    if (platform::SessionEndSignal() != 0) {
        Report(SOURCE_POS, REPORT_ERROR, "%s", question);
        return false;
    }
    return MessageBoxA(GetReportMainWindow(), question, GetReportAppTitle(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

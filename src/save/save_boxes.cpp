#include "save/save_boxes.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/frame_texts.h"
#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/msgbox.h"

namespace {
const char* const kRetryFormat = KQ_CP932(
    "セーブデータの保存に失敗しました。\nhr=0x%08x, "
    "ix=%u\n%s\n［はい］で再度、書き込み。［いいえ］で保存しません。");
const char* const kAutoSaveFailed = KQ_CP932("オートセーブできませんでした。[0x%08x]");
const char* const kReasonAccess = KQ_CP932("\n保存先ファイルのアクセス権がありませんでした。\n");
const char* const kReasonSharing =
    KQ_CP932("\nファイルが他のアプリケーションによって使用されている為に書き込めませんでした。\n");
const char* const kReasonDiskFull = KQ_CP932("\n保存先ディスクの容量が足りませんでした。\n");
const char* const kReasonReadOnly = KQ_CP932("\n保存先ファイルは読み取り専用になっていました。\n");

// The causes a failed save is told by: the retry question's reason and the cannot-save box
// both come from this one table.
enum class SaveFailureCause { kAccess, kSharing, kDiskFull, kReadOnly, kOther };

SaveFailureCause CauseOf(HRESULT hr) {
    switch (hr) {
        case E_ACCESSDENIED:
            return SaveFailureCause::kAccess;
        case E_SHARING_VIOLATION:
            return SaveFailureCause::kSharing;
        case E_DISK_FULL:
            return SaveFailureCause::kDiskFull;
        case E_FILE_READ_ONLY:
            return SaveFailureCause::kReadOnly;
        default:
            return SaveFailureCause::kOther;
    }
}

// What this start told of failed saves: the folder the cannot-save box names, the text of the
// last box ("" before the first), and whether a save succeeded after it.
struct SaveFailureNotices {
    std::string folder;
    std::string lastTold;
    bool savedSinceTold = false;
};
SaveFailureNotices g_notices;
}  // namespace

const char* SaveFailureReason(HRESULT hr) {
    switch (CauseOf(hr)) {
        case SaveFailureCause::kAccess:
            return kReasonAccess;
        case SaveFailureCause::kSharing:
            return kReasonSharing;
        case SaveFailureCause::kDiskFull:
            return kReasonDiskFull;
        case SaveFailureCause::kReadOnly:
            return kReasonReadOnly;
        case SaveFailureCause::kOther:
            break;
    }
    return "";
}

void FormatSaveFailedText(char* out, DWORD size, HRESULT hr, const char* folder) {
    const char* format = kTextSaveFailedWithCode;
    switch (CauseOf(hr)) {
        case SaveFailureCause::kAccess:
            format = kTextSaveFolderNotWritable;
            break;
        case SaveFailureCause::kSharing:
            format = kTextSaveFileInUse;
            break;
        case SaveFailureCause::kDiskFull:
            format = kTextSaveDiskFull;
            break;
        case SaveFailureCause::kReadOnly:
            format = kTextSaveReadOnly;
            break;
        case SaveFailureCause::kOther:
            break;
    }
    // Only the last text has a second conversion; the others ignore the code.
    std::snprintf(out, size, format, folder, static_cast<unsigned>(hr));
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
    // A run of failures with one cause is told once; a failure after a save that succeeded, or
    // with another cause, is news to the player.
    if (!g_notices.savedSinceTold && g_notices.lastTold == text) return;
    g_notices.lastTold = text;
    g_notices.savedSinceTold = false;
    Report(SOURCE_POS, REPORT_ERROR, "%s", text);
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_ICONWARNING);
}

bool AskSaveAgain(HRESULT hr, const char* question) {
    ReportDXError(SOURCE_POS, hr);
    return MessageBoxA(GetReportMainWindow(), question, GetReportAppTitle(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

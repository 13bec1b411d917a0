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

std::string g_saveFolder;       // what the cannot-save box names
bool g_toldSaveFailed = false;  // this start told the player already
}  // namespace

const char* SaveFailureReason(HRESULT hr) {
    switch (static_cast<DWORD>(hr)) {
        case 0x80070005u:
            return kReasonAccess;
        case 0x80070020u:
            return kReasonSharing;
        case 0x80070070u:
            return kReasonDiskFull;
        case 0x80071779u:
            return kReasonReadOnly;
        default:
            return "";
    }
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
    g_saveFolder = saveFolder != nullptr ? saveFolder : "";
    g_toldSaveFailed = false;
}

void TellSaveFailed(HRESULT hr) {
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    if (g_toldSaveFailed) return;
    g_toldSaveFailed = true;
    char text[1024];
    std::snprintf(text, sizeof(text), kTextSaveFolderNotWritable, g_saveFolder.c_str());
    Report(SOURCE_POS, REPORT_ERROR, "%s", text);
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_ICONWARNING);
}

bool AskSaveAgain(HRESULT hr, const char* question) {
    ReportDXError(SOURCE_POS, hr);
    return MessageBoxA(GetReportMainWindow(), question, GetReportAppTitle(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

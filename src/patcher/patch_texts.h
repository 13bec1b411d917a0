// The patch applier's texts (code page 932).
#pragma once

namespace patcher {

extern const char kTextNoTarget[];
extern const char kTextOpenFailed[];
extern const char kTextOpenDamaged[];
extern const char kTextUnknownCommand[];
extern const char kTextAppNameNoMemory[];
extern const char kTextAppNameNoMemory2[];
extern const char kTextAskApply[];
extern const char kTextAskApplyWithText[];
extern const char kTextAskApplyShort[];
extern const char kTextAppNameBadMode[];
extern const char kTextRegistryNoMemory[];
extern const char kTextRegistryBroken[];
extern const char kTextRegistryNoVersion[];
extern const char kTextAskReapply[];
extern const char kTextWorking[];
extern const char kTextSrcFolderNoMemory[];
extern const char kTextSrcFileNoMemory[];
extern const char kTextSrcVarcfileNoMemory[];
extern const char kTextSrcFileMNoMemory[];
extern const char kTextCopyFailed[];
extern const char kTextAddinMissing[];
extern const char kTextAddinBroken[];
extern const char kTextAddinFailed[];
extern const char kTextSrcFileMNoMemory2[];
extern const char kTextSrcConvertFailed[];
extern const char kTextDstConvertFailed[];
extern const char kTextDebugCurrent[];
extern const char kTextDebugDestination[];
extern const char kTextDebugSource[];
extern const char kTextUnmaskFailed[];
extern const char kTextRunCheckNoMemory[];
extern const char kTextSucceeded[];
extern const char kTextFailedCount[];
extern const char kTextInstallFirst[];
extern const char kTextSyncStart[];
extern const char kTextSyncEnd[];
extern const char kTextRunFailed[];
extern const char kTextInstallCaption[];
extern const char kTextFontLog[];
extern const char kTextFontDialog[];
extern const char kTextDamaged[];
extern const char kTextReasonDataRange[];
extern const char kTextReasonStringRange[];
extern const char kTextReasonCommandLine[];
extern const char kTextReasonOrder[];
extern const char kTextReasonText[];
extern const char kTextBadName[];
extern const char kTextOutsideRoot[];
extern const char kTextWillRun[];
extern const char kTextNotAFile[];
extern const char kTextReasonNameLength[];

}  // namespace patcher

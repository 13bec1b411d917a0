// The patch applier's texts (code page 932).
#pragma once

namespace patcher {

// These are pointers, so sizeof gives a pointer's size and not a text's length; strlen counts code
// page 932 bytes, two for a kanji.
extern const char* const kTextNoTarget;
extern const char* const kTextNoMemory;
// Texts with % conversions are printf formats. Their values are not visible here, so the compiler
// cannot check the arguments; the number, order and types must be matched against the definitions
// by hand.
extern const char* const kTextOpenFailed;
extern const char* const kTextOpenDamaged;
extern const char* const kTextUnknownCommand;
extern const char* const kTextAppNameNoMemory;
extern const char* const kTextAppNameNoMemory2;
extern const char* const kTextAskApply;
extern const char* const kTextAskApplyWithText;
extern const char* const kTextAskApplyShort;
extern const char* const kTextAppNameBadMode;
extern const char* const kTextRegistryNoMemory;
extern const char* const kTextRegistryBroken;
extern const char* const kTextRegistryNoVersion;
// A format for six ints, in two groups of three.
extern const char* const kTextAskReapply;
extern const char* const kTextWorking;
extern const char* const kTextSrcFolderNoMemory;
extern const char* const kTextSrcFileNoMemory;
extern const char* const kTextSrcVarcfileNoMemory;
extern const char* const kTextSrcFileMNoMemory;
// One unsigned value and two strings, in that order.
extern const char* const kTextCopyFailed;
extern const char* const kTextAddinMissing;
extern const char* const kTextAddinBroken;
extern const char* const kTextAddinFailed;
extern const char* const kTextSrcFileMNoMemory2;
extern const char* const kTextSrcConvertFailed;
extern const char* const kTextDstConvertFailed;
extern const char* const kTextDebugCurrent;
extern const char* const kTextDebugDestination;
extern const char* const kTextDebugSource;
extern const char* const kTextUnmaskFailed;
extern const char* const kTextRunCheckNoMemory;
extern const char* const kTextRunProgramNoMemory;
extern const char* const kTextSucceeded;
extern const char* const kTextFailedCount;
extern const char* const kTextInstallFirst;
extern const char* const kTextSyncStart;
extern const char* const kTextSyncEnd;
// A format for the command line; the text is meant to be followed by a cause, which
// ReportRunFailure appends.
extern const char* const kTextRunFailed;
extern const char* const kTextInstallCaption;
extern const char* const kTextFontLog;
extern const char* const kTextFontDialog;
// An unsigned number and a string; the kTextReason texts below are worded to fill the second.
extern const char* const kTextDamaged;
extern const char* const kTextReasonDataRange;
extern const char* const kTextReasonStringRange;
extern const char* const kTextReasonCommandLine;
extern const char* const kTextReasonOrder;
extern const char* const kTextReasonText;
extern const char* const kTextBadName;
extern const char* const kTextOutsideRoot;
extern const char* const kTextWillRun;
extern const char* const kTextNotAFile;
extern const char* const kTextReasonNameLength;

}  // namespace patcher

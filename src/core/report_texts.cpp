/*
 * Holds the message texts that error reports share, and fills in the source position that a report
 * is given.
 */
#include "core/report.h"

const char kTextError[] = "error";
const char kTextWarning[] = "warning";
const char kTextReport[] = "report";
const char kTextCancel[] = "cancel";
const char kTextErrorHr[] = "error : hr=0x%08x";
const char kTextErrorParam[] = "error : param=0x%08X, (0n%d)";

// The record keeps the file pointer itself, not a copy, so the name must outlive it; string
// literals do.
SourcePos* MakeSourcePos(SourcePos* record, const char* file, UINT line) {
    record->sourceFile = file;
    record->line = line;
    return record;
}

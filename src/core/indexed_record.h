// A reader of 8-byte item records kept in numbered data files: a sorted name index (a CReference
// file) gives an item's record number; record n lies in data file n / recordsPerFile, at
// (n mod recordsPerFile) x 8 bytes from the start.
#pragma once

#include "platform/kernel/win_types.h"

struct RecordIndexDesc {
    const char* folder;          // the folder the index and data files lie in (with its '\')
    const char* indexFile;       // the index file's name
    const char* dataFileFormat;  // the data file's name, printf-style with one integer argument
    LONG recordsPerFile;         // above 0
    const char* itemPath;        // only its file name without extension is the key
};

// Reads the item's record into out. On S_OK *file is the open data file, left to the caller.
//  E_FAIL: the index cannot be loaded;
//  0x80070490: the item is not in the index (no data file is opened);
//  the HRESULT of the last error: the data file cannot be opened;
//  0x8007049C: the record cannot be read whole;
//  E_INVALIDARG: a missing argument, recordsPerFile below 1 or a path longer than MAX_PATH.
HRESULT ReadIndexedRecord(HANDLE* file, BYTE out[8], const RecordIndexDesc* desc);

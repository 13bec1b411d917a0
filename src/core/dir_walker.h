// A recursive file search: CDirWalker lists a folder with a file pattern, reports every matching
// file to a callback, then descends into every sub-folder with the same pattern. Files of a
// folder are reported before its sub-folders are entered, in the order the file system lists
// them. The callback builds a file's full path from GetPath() and the prefix length it is given.
//
// The search path lives in a fixed buffer of DIRWALK_PATH_SIZE bytes: a pattern that does not fit
// is not searched, and a sub-folder whose path would not fit (with room for the "*.*" listing) is
// skipped like a folder that cannot be listed.
#pragma once

#include "platform/kernel/file_api.h"
#include "platform/kernel/win_types.h"

constexpr int DIRWALK_PATH_SIZE = 264;

class CDirWalker;

// Nonzero continues the walk, 0 ends it (pending sub-folders included).
using DirWalkCallback = int (*)(DWORD context, const char* fileName, CDirWalker* walker,
                                LONG prefixLength);

class CDirWalker {
public:
    // Searches the pattern's folder and all its sub-folders. A pattern without a backslash
    // searches the current folder.
    void Walk(const char* pattern, DWORD context, DirWalkCallback callback);

    // The current search path: the folder being listed (prefixLength characters, with its
    // trailing backslash) followed by the pattern.
    const char* GetPath() const { return path_; }
    LONG GetPrefixLength() const { return prefixLength_; }

private:
    void Descend();

    char path_[DIRWALK_PATH_SIZE] = {};
    char savedPattern_[4] = {};
    LONG prefixLength_ = 0;
    char* patternPart_ = path_;
    LONG patternLength_ = 0;
    _finddata64i32_t findData_ = {};
    LONG continueFlag_ = 0;
    DWORD context_ = 0;
    DirWalkCallback callback_ = nullptr;
};

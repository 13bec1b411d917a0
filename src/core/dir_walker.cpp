#include "core/dir_walker.h"

#include <cstring>

namespace {

bool IsDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

void CDirWalker::Walk(const char* pattern, DWORD context, DirWalkCallback callback) {
    continueFlag_ = 1;
    context_ = context;
    callback_ = callback;
    path_[0] = '\0';
    prefixLength_ = 0;
    patternPart_ = path_;
    patternLength_ = 1;
    if (pattern == nullptr || callback == nullptr) return;
    std::size_t length = std::strlen(pattern);
    if (length >= sizeof(path_)) return;  // the search path would not fit
    std::memcpy(path_, pattern, length + 1);
    const char* slash = std::strrchr(path_, '\\');
    patternPart_ = slash != nullptr ? const_cast<char*>(slash) + 1 : path_;
    prefixLength_ = static_cast<LONG>(patternPart_ - path_);
    patternLength_ = static_cast<LONG>(std::strlen(patternPart_)) + 1;
    // The "*.*" listing writes four bytes over the pattern part.
    if (prefixLength_ + 4 > DIRWALK_PATH_SIZE) return;
    Descend();
}

void CDirWalker::Descend() {
    // 1. The matching files of this folder.
    intptr_t find = _findfirst64i32(path_, &findData_);
    if (find != -1) {
        do {
            if ((findData_.attrib & _A_SUBDIR) != 0) continue;
            continueFlag_ = callback_(context_, findData_.name, this, prefixLength_);
            if (continueFlag_ == 0) break;
        } while (_findnext64i32(find, &findData_) == 0);
        _findclose(find);
    }
    if (continueFlag_ == 0) return;

    // 2. List every entry of the folder; the pattern part is put back at once.
    std::memcpy(savedPattern_, patternPart_, 4);
    std::memcpy(patternPart_, "*.*", 4);
    find = _findfirst64i32(path_, &findData_);
    std::memcpy(patternPart_, savedPattern_, 4);
    if (find == -1) return;

    // 3. Descend into each sub-folder.
    do {
        if ((findData_.attrib & _A_SUBDIR) == 0 || IsDotEntry(findData_.name)) continue;
        LONG nameLength = static_cast<LONG>(std::strlen(findData_.name));
        LONG shift = nameLength + 1;
        LONG room = patternLength_ > 4 ? patternLength_ : 4;
        if (prefixLength_ + shift + room > DIRWALK_PATH_SIZE) continue;  // too deep: skipped
        std::memmove(patternPart_ + shift, patternPart_, static_cast<std::size_t>(patternLength_));
        std::memcpy(patternPart_, findData_.name, static_cast<std::size_t>(nameLength));
        patternPart_[nameLength] = '\\';
        patternPart_ += shift;
        prefixLength_ += shift;
        // findData_ is reused by the sub-folder's listing: keep this folder's place.
        _finddata64i32_t here = findData_;
        Descend();
        findData_ = here;
        patternPart_ -= shift;
        prefixLength_ -= shift;
        std::memmove(patternPart_, patternPart_ + shift, static_cast<std::size_t>(patternLength_));
    } while (continueFlag_ != 0 && _findnext64i32(find, &findData_) == 0);
    _findclose(find);
}

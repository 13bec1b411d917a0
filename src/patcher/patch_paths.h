// File names from a patch stay under their root: the install folder for destinations, the patch
// file's own folder for sources and programs.
//
// A name is refused up front (CheckRelativeName) when it is empty, not valid code page 932,
// holds a control character or one of  : * ? " < > |  (so no drive, stream or wildcard), starts
// with a separator (absolute), or has an empty, "." or ".." component. Just before a file is
// used, ResolveUnderRoot follows symbolic links on the way and refuses the name when it would
// lead out of the root.
#pragma once

#include <string>
#include <string_view>

namespace patcher {

// allowTrailingSeparator: a folder name may end in one separator ("data\"); an empty folder
// name stands for the root itself and is accepted only with allowEmpty.
bool CheckRelativeName(std::string_view cp932Name, bool allowTrailingSeparator = false,
                       bool allowEmpty = false);

// root and path are program paths (code page 932); path is root followed by a relative name.
// True when the Linux file path names, with every symbolic link on the way followed (the last
// component too, when it exists), lies inside the root folder.
bool ResolveUnderRoot(const std::string& root, const std::string& path);

// The folder of a program path, in the program's absolute form with a trailing backslash
// ("C:\patches\"), or "" when it cannot be resolved.
std::string AbsoluteFolderOf(const std::string& programPath);

}  // namespace patcher

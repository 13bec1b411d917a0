// The per-process cache of folder listings behind case-insensitive path lookup (path_map.h).
//
// Looking a name up without regard to case means reading its folder. The cache keeps, per folder
// (keyed by the Linux path the lookup used), the folder's names by their case-folded program form,
// so a lookup in a known folder costs one stat of the folder instead of a read of every entry.
//
// A listing is used only while the folder still has the device, inode and modification time
// (nanoseconds) it had when it was read, so a folder changed by anyone, or replaced by another of
// the same name, is read again. Changes made by this process through the kernel's file functions
// drop the folder's listing at once (ForgetFolderOf), so a file just created is always found and
// one just deleted never is. See folder_cache.cpp for why a listing of a folder that changed just
// before it was read is never kept.
//
// Thread-safe: one mutex around the cache, never held while the disk is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A listing is kept only when the folder's modification time is at least this much older than
// the moment the listing was read (folders with whole-second times: kCoarseTrustMarginNs).
inline constexpr std::int64_t kFolderTrustMarginNs = 20'000'000;
inline constexpr std::int64_t kCoarseTrustMarginNs = 3'000'000'000;
// At most this many folders, and this many names in all, are kept (least recently used first
// out); a folder with more names than that is read on every lookup.
inline constexpr std::size_t kFolderCacheFolders = 256;
inline constexpr std::size_t kFolderCacheNames = 256 * 1024;

enum class FolderMatch {
    kFound,     // *linuxName is the entry: the given spelling when it exists, else the first match
    kAbsent,    // the folder exists and nothing in it matches
    kNoFolder,  // `folder` does not exist or is no folder
    kUnknown,   // the folder or the name could not be looked at (no permission, I/O error ...)
};

// Looks up `wanted` (one name, UTF-8 program form) in the Linux folder `folder` ("" is the
// current folder) without regard to ASCII case. When several entries match, the given spelling
// wins if it exists, else the first name in byte order. A folder that cannot be listed gives
// kFound when the given spelling exists, kAbsent when it plainly does not, else kUnknown.
FolderMatch FindInFolder(const std::string& folder, std::string_view wanted,
                         std::string* linuxName);

// Drops the listing of the folder holding `linuxPath` (after this process created, deleted or
// renamed the entry), any listing of that same folder under another path, and the listing of
// `linuxPath` itself when it was a folder (removed or renamed). Never fails: when memory runs out
// on the way, every listing goes.
void ForgetFolderOf(const std::string& linuxPath) noexcept;

// How many folders are cached now (for tests).
std::size_t CachedFolderCount();

}  // namespace platform

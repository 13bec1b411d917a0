/*
 * Serves read-only and copy-on-write views of files through mmap. CreateFileMappingA checks the
 * file and fixes a size, MapViewOfFile maps a range within that size, and UnmapViewOfFile finds
 * the view again by its start address. A registry under one mutex holds a count of mapping objects
 * per file, which HasMappingOf reads, and the live views. Each view holds its mapping object and
 * that object holds the open file, so closing the handles first leaves a view usable.
 */
#include "platform/kernel/file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <new>

#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace platform {
namespace {

// `lock` guards both maps. A view's entry keeps the length munmap needs and a reference to its
// mapping object.
struct MappingRegistry {
    std::mutex lock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> files;  // mapping objects per file
    std::map<std::uintptr_t, std::pair<std::size_t, std::shared_ptr<KernelObject>>> views;
};

// Never destroyed, so a mapping released during process exit still finds a live mutex and maps.
MappingRegistry& Registry() {
    static MappingRegistry* registry = new MappingRegistry;
    return *registry;
}

class FileMapping : public KernelObject {
public:
    FileMapping(OpenFileRef file, std::uint64_t size) : file_(std::move(file)), size_(size) {
        MappingRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        ++r.files[{file_.device, file_.inode}];
    }
    // Takes the registry lock, so the last reference to a mapping must not be dropped while that
    // lock is held.
    ~FileMapping() override {
        MappingRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.files.find({file_.device, file_.inode});
        // The entry goes at zero because HasMappingOf tests for presence, not for the count.
        if (it != r.files.end() && --it->second == 0) r.files.erase(it);
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    int fd() const { return file_.fd; }
    std::uint64_t size() const { return size_; }

private:
    OpenFileRef file_;  // keeps the file open
    std::uint64_t size_;
};

}  // namespace

bool HasMappingOf(std::uint64_t device, std::uint64_t inode) {
    MappingRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.files.count({device, inode}) != 0;
}

}  // namespace platform

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR) {
    if ((protect & 0xFF) != PAGE_READONLY || (protect & ~(0xFFu | SEC_COMMIT)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::OpenFileRef ref;
    if (file == INVALID_HANDLE_VALUE || !platform::LookupOpenFile(file, &ref)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!ref.readable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(ref.fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // High 1 and low 0 give 4 GiB. Zero in both means the whole file, so an empty file has nothing
    // to map and fails below.
    std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (size == 0) size = fileSize;
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    if (size > fileSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return FailingWhenMemoryRunsOut(HANDLE{nullptr}, [&] {
        HANDLE handle =
            platform::RegisterHandle(std::make_shared<platform::FileMapping>(std::move(ref), size));
        SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytesToMap) {
    auto map = platform::LookupHandleAs<platform::FileMapping>(mapping);
    if (!map) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A request with no access bits passes too and gets a read-only view.
    if (desiredAccess &
        (FILE_MAP_WRITE | ~(FILE_MAP_READ | FILE_MAP_COPY | FILE_MAP_WRITE | 0xF0000u))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(fileOffsetHigh) << 32) | fileOffsetLow;
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= map->size()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Comparing with the remainder avoids overflow in offset + bytes; the check above keeps the
    // subtraction from wrapping. With size 100000 and offset 65536, zero maps 34464 bytes and a
    // request for 34465 fails.
    std::uint64_t bytes = bytesToMap != 0 ? bytesToMap : map->size() - offset;
    if (bytes > map->size() - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The file may have shrunk since the mapping was made, and touching pages past its end would
    // raise SIGBUS.
    struct stat st {};
    if (::fstat(map->fd(), &st) != 0 || offset + bytes > static_cast<std::uint64_t>(st.st_size)) {
        SetLastError(ERROR_HANDLE_EOF);
        return nullptr;
    }
    // A copy-on-write view may be written; its changes stay in this process.
    const bool copy = (desiredAccess & FILE_MAP_COPY) != 0;
    // MAP_PRIVATE allows a writable view over a descriptor opened only for reading.
    void* address = ::mmap(nullptr, bytes, copy ? PROT_READ | PROT_WRITE : PROT_READ,
                           copy ? MAP_PRIVATE : MAP_SHARED, map->fd(), static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& r = platform::Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const bool kept = FailingWhenMemoryRunsOut(false, [&] {
        r.views[reinterpret_cast<std::uintptr_t>(address)] = {static_cast<std::size_t>(bytes), map};
        return true;
    });
    // Without an entry UnmapViewOfFile could never find this view, so it is undone here.
    if (!kept) {
        ::munmap(address, bytes);
        return nullptr;
    }
    return address;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    // Dropping the last reference runs ~FileMapping, which would deadlock on the registry lock if
    // it were still held.
    std::shared_ptr<platform::KernelObject> keep;  // released outside the lock
    auto& r = platform::Registry();
    {
        // Unmapping and erasing share one lock hold: if another thread's mmap reuses the address
        // at once, its entry is added only after the old one is gone.
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.views.find(reinterpret_cast<std::uintptr_t>(baseAddress));
        if (it == r.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        ::munmap(const_cast<void*>(baseAddress), it->second.first);
        keep = std::move(it->second.second);
        r.views.erase(it);
    }
    return TRUE;
}

/*
 * Opens a file, or the sidecar file that stands for a named stream, and wraps it in a source
 * filter. The base class's SyncRead calls SetPointer and then Read on the FileStream under its own
 * lock, which is what guards the stream's position. The filter owns the stream and the stream owns
 * the handle, so destroying the filter closes the file.
 */
#include "platform/dshow/file_source.h"

#include <string>

#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/win_error.h"

namespace platform::dshow {

namespace {

class FileStream final : public CAsyncStream {
public:
    explicit FileStream(HANDLE file) : file_(file) {}
    ~FileStream() override { CloseHandle(file_); }

    HRESULT SetPointer(LONGLONG position) override {
        // The end is not checked here: a position past it makes Read return 0 bytes and S_FALSE.
        if (position < 0) return S_FALSE;
        position_ = position;
        return S_OK;
    }
    HRESULT Read(BYTE* buffer, DWORD bytesToRead, BOOL alignmentOk, LPDWORD bytesRead) override {
        (void)alignmentOk;
        LARGE_INTEGER at{};
        at.QuadPart = position_;
        DWORD n = 0;
        // The handle is moved before every read, so position_ alone decides where reading starts.
        // It stays as it was when either call fails.
        if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
            !ReadFile(file_, buffer, bytesToRead, &n, nullptr))
            return E_FAIL;
        position_ += n;
        if (bytesRead != nullptr) *bytesRead = n;
        return n == bytesToRead ? S_OK : S_FALSE;
    }
    LONGLONG Size(LONGLONG* available) override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_, &size)) size.QuadPart = 0;
        if (available != nullptr) *available = size.QuadPart;
        return size.QuadPart;
    }

private:
    HANDLE file_;
    LONGLONG position_ = 0;
};

class FileSource final : public CAsyncReader {
public:
    FileSource(FileStream* stream, HRESULT* result)
        : CAsyncReader("File Source", nullptr, stream, result), stream_(stream) {}

private:
    // The base destructor runs after this but only deletes its pin, so it does not touch the
    // deleted stream.
    ~FileSource() override { delete stream_; }
    FileStream* stream_;
};

HANDLE OpenForRead(const std::u16string& name) {
    return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// "dir\F:S" -> "dir\F.streams\S"; empty when the last component names no stream.
std::u16string SidecarName(const std::u16string& name) {
    const std::size_t slash = name.find_last_of(u"\\/");
    const std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    const std::size_t colon = name.find(u':', start);
    // A colon counts only after the last slash, and only with a name in front of it: "a\m.avi:en"
    // gives "a\m.avi.streams\en".
    if (colon == std::u16string::npos || colon == start) return {};
    if (start == 0 && colon == 1) return {};  // a drive letter
    return name.substr(0, colon) + u".streams\\" + name.substr(colon + 1);
}

}  // namespace

HRESULT CreateFileSource(LPCWSTR fileName, CAsyncReader** filter) {
    if (fileName == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    const std::u16string name(fileName);
    HANDLE file = OpenForRead(name);
    if (file == INVALID_HANDLE_VALUE) {
        // Saved before the second open can replace it, so the caller learns why the name it gave
        // failed.
        const DWORD error = GetLastError();
        const std::u16string sidecar = SidecarName(name);
        if (!sidecar.empty()) file = OpenForRead(sidecar);
        if (file == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(error != 0 ? error : GetLastError());
    }
    auto* stream = new FileStream(file);
    HRESULT hr = S_OK;
    auto* source = new FileSource(stream, &hr);
    if (FAILED(hr)) {
        source->Release();
        return hr;
    }
    *filter = source;
    return S_OK;
}

}  // namespace platform::dshow

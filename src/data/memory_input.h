// A reader's byte source over a block in memory: reads past its end fail with ERROR_HANDLE_EOF,
// as a short file read does. Base is the reader's own input interface (a virtual Read).
#pragma once

#include <cstring>

#include "platform/kernel/win_error.h"

template <class Base>
class MemoryInputOf : public Base {
public:
    MemoryInputOf(const BYTE* data, DWORD size) : data_(data), left_(size) {}
    bool Read(void* buffer, DWORD n) override {
        if (n > left_) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        if (n > 0) std::memcpy(buffer, data_, n);
        data_ += n;
        left_ -= n;
        return true;
    }

private:
    const BYTE* data_;
    DWORD left_;
};

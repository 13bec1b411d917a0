// A growing byte buffer for writing the program's record formats: little-endian fields, and the
// CRC-16 trail (big-endian) over the bytes of a record.
#pragma once

#include <string_view>
#include <vector>

#include "core/crc.h"
#include "platform/kernel/win_types.h"

namespace varc {

class RecordBuffer {
public:
    void Put8(BYTE v) { bytes_.push_back(v); }
    void Put16(WORD v) {
        BYTE b[2];
        WriteLE16(b, v);
        bytes_.insert(bytes_.end(), b, b + 2);
    }
    void Put32(DWORD v) {
        BYTE b[4];
        WriteLE32(b, v);
        bytes_.insert(bytes_.end(), b, b + 4);
    }
    void Put64(ULONGLONG v) {
        BYTE b[8];
        WriteLE64(b, v);
        bytes_.insert(bytes_.end(), b, b + 8);
    }
    void PutBytes(const void* data, std::size_t n) {
        auto p = static_cast<const BYTE*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    // Each byte XORed with mask.
    void PutMasked(std::string_view text, BYTE mask) {
        for (char c : text) bytes_.push_back(static_cast<BYTE>(static_cast<BYTE>(c) ^ mask));
    }
    // Marks the start of a record's covered bytes.
    std::size_t Mark() const { return bytes_.size(); }
    // Appends the CRC-16 of the bytes from mark on, big-endian.
    void PutCrcSince(std::size_t mark) {
        WORD crc =
            CalcCRC16(bytes_.data() + mark, static_cast<DWORD>(bytes_.size() - mark), nullptr);
        bytes_.push_back(static_cast<BYTE>(crc >> 8));
        bytes_.push_back(static_cast<BYTE>(crc));
    }
    // Appends the trail of an already computed CRC.
    void PutCrc(WORD crc) {
        bytes_.push_back(static_cast<BYTE>(crc >> 8));
        bytes_.push_back(static_cast<BYTE>(crc));
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<BYTE>& bytes() const { return bytes_; }
    std::vector<BYTE>& bytes() { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

}  // namespace varc

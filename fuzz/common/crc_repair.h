// Makes the CRC-16 trails of the program's binary formats good again after the fuzzer has
// mutated the bytes they guard, so that mutations reach the parsers behind the CRC checks
// instead of stopping at them. Each repair walks the format as its reader does, as far as the
// bytes allow, and rewrites every trail it finds to the CRC of what the trail covers; sizes,
// counts and offsets are left as they are, so damaged structure still reaches the readers.
//
// A target repairs either inside LLVMFuzzerTestOneInput, or after each mutation in its
// LLVMFuzzerCustomMutator through MutateAndRepair, which keeps the stored corpus valid as well.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/crc.h"
#include "data/cd3_format.h"
#include "data/label_database.h"
#include "data/param_ctrl.h"
#include "data/varc_format.h"
#include "data/variable_db.h"
#include "platform/kernel/win_types.h"

namespace fuzzcrc {

using Bytes = std::vector<std::uint8_t>;

inline bool Fits(const Bytes& b, std::uint64_t at, std::uint64_t n) {
    return at <= b.size() && b.size() - at >= n;
}

// The trail after `covered` bytes at `at` (when both fit).
inline void SetTrail(Bytes& b, std::uint64_t at, std::uint64_t covered) {
    if (!Fits(b, at, covered + 2)) return;
    const WORD crc = CalcCRC16(b.data() + at, static_cast<DWORD>(covered), nullptr);
    b[at + covered] = static_cast<std::uint8_t>(crc >> 8);
    b[at + covered + 1] = static_cast<std::uint8_t>(crc);
}

// libFuzzer's own mutation, then `repair` over the mutated bytes; the size stays as mutated.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);
template <class Repair>
std::size_t MutateAndRepair(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                            Repair repair) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    Bytes b(data, data + size);
    repair(b);
    std::copy(b.begin(), b.end(), data);
    return size;
}

inline void StoreCrc(Bytes& b, std::uint64_t at, WORD crc) {
    if (!Fits(b, at, 2)) return;
    b[at] = static_cast<std::uint8_t>(crc >> 8);
    b[at + 1] = static_cast<std::uint8_t>(crc);
}

// A masked name table (".cd3" and the earlier reader 3) of `size` bytes at `at`: its trail
// covers each record's value, its plain length and its plain name.
inline void SetNameTableTrail(Bytes& b, std::uint64_t at, std::uint64_t size, std::uint64_t count) {
    if (!Fits(b, at, size + 2)) return;
    WORD crc = 0;
    std::uint64_t left = size;
    const std::uint8_t* r = b.data() + at;
    for (std::uint64_t i = 0; i < count && left >= 8; ++i) {
        std::uint8_t plain[8 + 255];
        const DWORD length = ReadLE32(r + 4) ^ CD3_LENGTH_MASK;
        if (length > left - 8) break;
        std::memcpy(plain, r, 4);
        WriteLE32(plain + 4, length);
        CalcCRC16(plain, 8, &crc);
        for (DWORD j = 0; j < length; ++j) {
            const BYTE c = static_cast<BYTE>(r[8 + j] ^ CD3_NAME_MASK);
            CalcCRC16(&c, 1, &crc);
        }
        r += 8 + length;
        left -= 8 + length;
    }
    StoreCrc(b, at + size, crc);
}

// ".cd3": header and its trail, three name tables, the entry table and the data pool.
inline void RepairCd3(Bytes& b) {
    if (!Fits(b, 0, CD3_HEADER_SIZE)) return;
    SetTrail(b, 0, CD3_HEADER_SIZE);
    std::uint64_t at = CD3_HEADER_SIZE + 2;
    for (int k = 0; k < 3; ++k) {
        const DWORD count = ReadLE32(b.data() + 8 + 8 * k);
        const DWORD size = ReadLE32(b.data() + 12 + 8 * k);
        SetNameTableTrail(b, at, size, count);
        at += static_cast<std::uint64_t>(size) + 2;
    }
    for (int k = 0; k < 2; ++k) {
        const DWORD size = ReadLE32(b.data() + 32 + 4 * k);
        SetTrail(b, at, size);
        at += static_cast<std::uint64_t>(size) + 2;
    }
}

// The earlier reader 1: three sizes and their trail, then three blocks, each with a trail unless
// it is empty.
inline void RepairEarlier1(Bytes& b) {
    if (!Fits(b, 0, 12)) return;
    SetTrail(b, 0, 12);
    std::uint64_t at = 14;
    for (int k = 0; k < 3; ++k) {
        const DWORD size = ReadLE32(b.data() + 4 * k);
        if (size == 0) continue;
        SetTrail(b, at, size);
        at += static_cast<std::uint64_t>(size) + 2;
    }
}

// The earlier reader 3: a 32-byte header, two name tables, the entries and the data, every block
// with a trail (empty ones too).
inline void RepairEarlier3(Bytes& b) {
    if (!Fits(b, 0, 32)) return;
    SetTrail(b, 0, 32);
    std::uint64_t at = 34;
    const DWORD counts[2] = {ReadLE32(b.data() + 8), ReadLE32(b.data() + 16)};
    const DWORD sizes[4] = {ReadLE32(b.data() + 12), ReadLE32(b.data() + 20),
                            ReadLE32(b.data() + 24), ReadLE32(b.data() + 28)};
    for (int k = 0; k < 2; ++k) {
        SetNameTableTrail(b, at, sizes[k], counts[k]);
        at += static_cast<std::uint64_t>(sizes[k]) + 2;
    }
    for (int k = 2; k < 4; ++k) {
        SetTrail(b, at, sizes[k]);
        at += static_cast<std::uint64_t>(sizes[k]) + 2;
    }
}

// An archive entry and its masked name at `at`.
inline void RepairVarcEntry(Bytes& b, std::uint64_t at) {
    if (!Fits(b, at, VARC_ENTRY_FIXED_SIZE)) return;
    SetTrail(b, at, VARC_ENTRY_FIXED_SIZE - 2);
    SetTrail(b, at + VARC_ENTRY_FIXED_SIZE, ReadLE16(b.data() + at + 6));
}

// CADR record k of the chunk at `cadr` and the DATA header it points to (`base` added).
inline void RepairVarcCadr(Bytes& b, std::uint64_t cadr, DWORD k, std::uint64_t base) {
    const std::uint64_t at = cadr + 4 + static_cast<std::uint64_t>(VARC_CADR_RECORD_SIZE) * k;
    if (!Fits(b, at, VARC_CADR_RECORD_SIZE)) return;
    SetTrail(b, at, VARC_CADR_RECORD_SIZE - 2);
    const std::uint64_t data = ReadLE64(b.data() + at + 2) + base;
    SetTrail(b, data, VARC_DATA_HEADER_SIZE - 2);
}

// An archive file of any kind: header, information record, name chunk, both indexes and the
// entries they point to, and (single-file archives and volumes) the CADR records and DATA
// headers.
inline void RepairVarc(Bytes& b) {
    constexpr DWORD kMaxRecords = 4096;
    SetTrail(b, 0, VARC_HEADER_SIZE - 2);
    if (!Fits(b, VARC_INFO_OFFSET, VARC_INFO_SIZE)) return;
    SetTrail(b, VARC_INFO_OFFSET, VARC_INFO_SIZE - 2);
    const DWORD kind = ReadLE32(b.data() + VARC_INFO_OFFSET + 2) & VARC_KIND_MASK;
    const DWORD count = std::min<DWORD>(ReadLE32(b.data() + VARC_INFO_OFFSET + 6), kMaxRecords);
    if (kind == VARC_KIND_VOLUME) {
        const std::uint64_t base =
            VARC_VOLUME_CADR_OFFSET + 4 + static_cast<std::uint64_t>(VARC_CADR_RECORD_SIZE) * count;
        for (DWORD k = 0; k < count; ++k) RepairVarcCadr(b, VARC_VOLUME_CADR_OFFSET, k, base);
        return;
    }
    std::uint64_t index = 0;
    std::uint64_t cadr = 0;
    if (kind == VARC_KIND_SINGLE) {
        if (!Fits(b, VARC_NAME_CHUNK_OFFSET, VARC_DFNM0_SIZE)) return;
        SetTrail(b, VARC_NAME_CHUNK_OFFSET, VARC_DFNM0_SIZE - 2);
        cadr = ReadLE64(b.data() + VARC_NAME_CHUNK_OFFSET + 4);
        index = VARC_NAME_CHUNK_OFFSET + VARC_DFNM0_SIZE;
    } else if (kind == VARC_KIND_INDEX) {
        if (!Fits(b, VARC_NAME_CHUNK_OFFSET, VARC_DFNM1_FIXED_SIZE)) return;
        SetTrail(b, VARC_NAME_CHUNK_OFFSET, VARC_DFNM1_FIXED_SIZE - 2);
        const DWORD names = ReadLE16(b.data() + VARC_NAME_CHUNK_OFFSET + 4) +
                            ReadLE16(b.data() + VARC_NAME_CHUNK_OFFSET + 6);
        SetTrail(b, VARC_NAME_CHUNK_OFFSET + VARC_DFNM1_FIXED_SIZE, names);
        index = VARC_NAME_CHUNK_OFFSET + VARC_DFNM1_FIXED_SIZE + names + 2;
    } else {
        return;
    }
    for (int table = 0; table < 2; ++table) {
        const std::uint64_t records = index + 4;
        for (DWORD k = 0; k < count; ++k) {
            const std::uint64_t at =
                records + static_cast<std::uint64_t>(VARC_INDEX_RECORD_SIZE) * k;
            if (!Fits(b, at, VARC_INDEX_RECORD_SIZE)) break;
            SetTrail(b, at, VARC_INDEX_RECORD_SIZE - 2);
            const DWORD entry = ReadLE32(b.data() + at + 2);
            RepairVarcEntry(b, entry);
            if (kind == VARC_KIND_SINGLE && Fits(b, entry, VARC_ENTRY_FIXED_SIZE))
                RepairVarcCadr(b, cadr, ReadLE16(b.data() + entry + 4), 0);
        }
        index = records + static_cast<std::uint64_t>(VARC_INDEX_RECORD_SIZE) * count;
    }
}

// The label database: descrambled, its head, groups and records get their trails, and it is
// scrambled again.
inline void RepairLabelDatabase(Bytes& b) {
    constexpr DWORD kMax = 4096;
    ScrambleLabelDatabase(b.data(), static_cast<DWORD>(b.size()));
    if (Fits(b, 0, 4)) {
        const DWORD groups = std::min<DWORD>(ReadLE32(b.data()), kMax);
        SetTrail(b, 0, 4 + 4ull * groups);
        for (DWORD g = 0; g < groups && Fits(b, 4 + 4ull * g, 4); ++g) {
            const std::uint64_t group = ReadLE32(b.data() + 4 + 4ull * g);
            if (!Fits(b, group, 4)) continue;
            const DWORD labels = std::min<DWORD>(ReadLE32(b.data() + group), kMax);
            SetTrail(b, group, 4 + 4ull * labels);
            for (DWORD r = 0; r < labels && Fits(b, group + 4 + 4ull * r, 4); ++r) {
                const std::uint64_t record = group + ReadLE32(b.data() + group + 4 + 4ull * r);
                if (!Fits(b, record, 4)) continue;
                SetTrail(b, record,
                         4 + static_cast<std::uint64_t>(ReadLE32(b.data() + record)) + 16);
            }
        }
    }
    ScrambleLabelDatabase(b.data(), static_cast<DWORD>(b.size()));
}

// The variable database: the trail after the entries covers the header as stored and the
// entries descrambled.
inline void RepairVariableDb(Bytes& b) {
    if (!Fits(b, 0, 32)) return;
    WORD crc = CalcCRC16(b.data(), 32, nullptr);
    const DWORD count = std::min<DWORD>(ReadLE32(b.data() + 16), VARDB_MAX_ENTRIES);
    std::uint64_t at = 32;
    for (DWORD i = 0; i < count; ++i) {
        if (!Fits(b, at, 8)) return;
        BYTE field[8 + VARDB_MAX_NAME];
        std::memcpy(field, b.data() + at, 8);
        DescrambleRotateXor(field, 8, VARDB_KEY);
        const DWORD length = ReadLE32(field + 4);
        if (length > VARDB_MAX_NAME || !Fits(b, at + 8, length)) return;
        std::memcpy(field + 8, b.data() + at + 8, length);
        DescrambleRotateXor(field + 8, length, VARDB_KEY);
        CalcCRC16(field, 8 + length, &crc);
        at += 8 + length;
    }
    StoreCrc(b, at, crc);
}

// The binary definition file ("DTFA"): the head, each statement and each token with its text.
inline void RepairDefFile(Bytes& b) {
    if (!Fits(b, 0, 8)) return;
    SetTrail(b, 0, 8);
    std::uint64_t at = 10;
    for (int statements = 0; statements < 4096 && Fits(b, at, 12); ++statements) {
        SetTrail(b, at, 10);
        const DWORD kind = ReadLE32(b.data() + at + 4);
        const DWORD tokens = ReadLE16(b.data() + at + 8);
        at += 12;
        for (DWORD t = 0; t < tokens && Fits(b, at, 10); ++t) {
            SetTrail(b, at, 8);
            const DWORD length = ReadLE16(b.data() + at + 2);
            at += 10;
            SetTrail(b, at, length);
            at += static_cast<std::uint64_t>(length) + 2;
        }
        if (kind == 3) return;  // the end of the file
    }
}

// The debug list window's placement: the trail after the columns covers the 24-byte head.
inline void RepairDebugPlacement(Bytes& b) {
    if (b.size() < 26) return;
    StoreCrc(b, b.size() - 2, CalcCRC16(b.data(), 24, nullptr));
}

// The saved parameter stacks: one trail after the last item over every byte as stored.
inline void RepairParamStacks(Bytes& b) {
    std::uint64_t at = 0;
    auto next32 = [&](DWORD* v) {
        if (!Fits(b, at, 4)) return false;
        BYTE plain[4];
        for (int i = 0; i < 4; ++i) plain[i] = static_cast<BYTE>(b[at + i] ^ PARAM_SAVE_MASK);
        *v = ReadLE32(plain);
        at += 4;
        return true;
    };
    DWORD stacks = 0;
    if (!next32(&stacks)) return;
    for (DWORD s = 0; s < stacks; ++s) {
        DWORD items = 0;
        if (!next32(&items)) return;
        for (DWORD i = 0; i < items; ++i) {
            DWORD type = 0, value = 0;
            if (!next32(&type)) return;
            if (type == PARAM_TEXT) {
                if (!next32(&value) || !Fits(b, at, value)) return;
                at += value;
            } else if (type == PARAM_NUMBER || type == PARAM_VARIABLE || type == PARAM_STACKED ||
                       type == PARAM_CELL) {
                if (!next32(&value)) return;
            } else if (type != PARAM_ENTRY && type != PARAM_DATA) {
                return;
            }
        }
    }
    SetTrail(b, 0, at);
}

// The saved variables ("SVAR"): one trail after the entries over their stored bytes.
inline void RepairSavedVariables(Bytes& b) {
    if (!Fits(b, 0, 8)) return;
    const DWORD count = std::min<DWORD>(ReadLE32(b.data() + 4), 0x10000);
    std::uint64_t at = 8;
    for (DWORD i = 0; i < count; ++i) {
        if (!Fits(b, at, 4)) return;
        const std::uint64_t length = ReadLE32(b.data() + at);
        if (!Fits(b, at + 4, length + 4)) return;
        at += 4 + length + 4;
    }
    SetTrail(b, 8, at - 8);
}

// The saved flag arrays ("SWTC"): the head, each 134-byte record and each array's words.
inline void RepairSavedFlags(Bytes& b) {
    SetTrail(b, 0, 8);
    if (!Fits(b, 0, 10)) return;
    const DWORD count = std::min<DWORD>(ReadLE32(b.data() + 4), 4096);
    std::uint64_t at = 10;
    for (DWORD i = 0; i < count && Fits(b, at, 134); ++i) {
        SetTrail(b, at, 132);
        const DWORD size = ReadLE32(b.data() + at + 128);
        at += 134;
        if (size == 0) continue;
        SetTrail(b, at, size);
        at += static_cast<std::uint64_t>(size) + 2;
    }
}

// The back-log text stream ("SBTS"): the head and the text, each with its trail.
inline void RepairSavedText(Bytes& b) {
    SetTrail(b, 0, 16);
    if (!Fits(b, 0, 18)) return;
    const DWORD size = ReadLE32(b.data() + 4);
    if (size != 0) SetTrail(b, 18, size);
}

}  // namespace fuzzcrc

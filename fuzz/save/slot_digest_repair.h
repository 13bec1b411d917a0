// Makes the MD5 digest at the end of a slot file good again after the fuzzer has mutated the bytes
// it covers (a slot whose digest does not match is refused before anything else is read), so
// that mutations reach the header, thumbnail and preview readers behind the check. The digest is
// written in the kind asked for: the current one, or the zero-state one of slots saved by earlier
// builds, which the check accepts too.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/crc_repair.h"
#include "data/md5.h"

namespace fuzzslot {

constexpr std::size_t kDigestBytes = 16;

enum class DigestKind { kCurrent, kEarlier };

// The digest of the kind over the bytes before the last 16.
inline bool SlotDigest(const fuzzcrc::Bytes& b, DigestKind kind, BYTE digest[kDigestBytes]) {
    const DWORD length = static_cast<DWORD>(b.size() - kDigestBytes);
    return kind == DigestKind::kCurrent ? MD5Digest(b.data(), length, digest)
                                        : MD5ZeroStateDigest(b.data(), length, digest);
}

// The kind of the digest the bytes end with; false when they end with neither (or are too short).
inline bool StoredDigestKind(const fuzzcrc::Bytes& b, DigestKind* kind) {
    if (b.size() < kDigestBytes) return false;
    for (DigestKind k : {DigestKind::kCurrent, DigestKind::kEarlier}) {
        BYTE digest[kDigestBytes];
        if (SlotDigest(b, k, digest) &&
            std::memcmp(digest, b.data() + b.size() - kDigestBytes, kDigestBytes) == 0) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// Rewrites the last 16 bytes to the digest of the kind over the rest.
inline void RepairSlotDigest(fuzzcrc::Bytes& b, DigestKind kind) {
    BYTE digest[kDigestBytes];
    if (b.size() < kDigestBytes || !SlotDigest(b, kind, digest)) return;
    std::memcpy(b.data() + b.size() - kDigestBytes, digest, kDigestBytes);
}

}  // namespace fuzzslot

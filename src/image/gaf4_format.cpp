/*
 * Derives the keys and filler lengths of GAF4 files by integer mixing, and scrambles bytes with
 * such keys. A path is reduced to a lower-case file name and hashed into a name key; both filler
 * lengths and the index key come from that key. Nothing is kept between calls, so a reader and a
 * writer given the same name arrive at the same values.
 */
#include "image/gaf4_format.h"

#include <cstring>

#include "platform/kernel/cp932.h"

const char kGaf4ContentIdA[] = "{6B3E91A2-0C4D-4F57-9E21-7A5C3D8B1F40}";
const char kGaf4ContentIdB[] = "{D2F4A8C1-73B9-4E06-A5D2-19C8E6F03B7A}";
const char kGaf4ContentIdWord[] = "kqimageset";

namespace {
constexpr DWORD kKeySeed = 0x7F4A7C15u;
constexpr DWORD kKeyMul = 0x01000193u;
constexpr BYTE kKeyFixed0 = 0xA7;
constexpr BYTE kKeyFixed1 = 0x3C;

// n must stay between 1 and 31, because shifting a 32-bit value by 32 is undefined.
DWORD Rotl(DWORD v, int n) {
    return (v << n) | (v >> (32 - n));
}
}  // namespace

UINT Make4agKey(const char* text, BYTE* out) {
    const BYTE* s = reinterpret_cast<const BYTE*>(text != nullptr ? text : "");
    const UINT n = static_cast<UINT>(std::strlen(reinterpret_cast<const char*>(s)));
    DWORD h = kKeySeed ^ (n * 0x9E3779B9u);
    for (UINT i = 0; i < n; ++i) h = Rotl((h ^ s[i] ^ (i << 8)) * kKeyMul, 5) + n;
    const UINT length = 64 + ((h >> 11) & 0xFF);
    if (out == nullptr) return length;
    for (UINT i = 0; i < n; ++i) h = Rotl(h + s[i] * 0x2545F491u, 7) ^ i;
    out[0] = static_cast<BYTE>(h);
    out[1] = kKeyFixed0;
    out[2] = static_cast<BYTE>(h >> 16);
    out[3] = kKeyFixed1;
    // Each byte depends on the one before it, so they must be made in rising order. An empty text
    // uses a constant, which avoids j % 0.
    for (UINT j = 4; j + 1 < length; ++j) {
        const BYTE t = n != 0 ? s[j % n] : 0x5B;
        out[j] = static_cast<BYTE>(((out[j - 1] * 31u) ^ t) + j * 13u + (j >> 3));
    }
    out[length - 1] = 0;
    return length;
}

UINT Make4agKeyFromPath(const char* path, BYTE* out) {
    if (path == nullptr) return 0;
    const char* name = std::strrchr(path, '\\');
    if (name == nullptr) name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    const size_t len = std::strlen(name);
    if (len >= kGaf4MaxNameLength) return 0;
    char lower[kGaf4MaxNameLength];
    for (size_t i = 0; i <= len; ++i) lower[i] = name[i];
    for (size_t i = 0; i < len; ++i) {
        const BYTE c = static_cast<BYTE>(lower[i]);
        // A CP932 trail byte can equal an ASCII capital; lower-casing it would change the
        // character and so the key.
        if (platform::IsCp932LeadByte(c) && i + 1 < len) {
            ++i;  // the trail byte stays as it is
            continue;
        }
        if (c >= 'A' && c <= 'Z') lower[i] = static_cast<char>(c + ('a' - 'A'));
    }
    return Make4agKey(lower, out);
}

void Gaf4FillerLengths(const BYTE* nameKey, UINT nameKeyLength, UINT* fillerA, UINT* fillerB) {
    DWORD a = 0x3243F6A8u, b = 0x85A308D3u;
    for (UINT i = 0; i < nameKeyLength; ++i) {
        a = Rotl(a ^ nameKey[i], 3) * 0x27D4EB2Du + i;
        // b takes in the a just updated, so swapping the two steps would change fillerB.
        b = Rotl(b + nameKey[i] * 0x165667B1u, 11) ^ a;
    }
    *fillerA = (a ^ (a >> 15)) % (kGaf4FillerBound + 1);
    *fillerB = (b ^ (b >> 13)) % (kGaf4FillerBound + 1);
}

void Gaf4MakeIndexKey(const BYTE* nameKey, UINT nameKeyLength, UINT count, BYTE* out) {
    const UINT length = 4 * count;
    for (UINT j = 0; j < length; ++j) {
        const BYTE p = nameKey[j % nameKeyLength];
        const BYTE q = nameKey[(j * 7 + 3) % nameKeyLength];
        out[j] = static_cast<BYTE>((p ^ (q << 1)) + j * 0x1Du + (count * 0x53u) + (j >> 2));
    }
}

void Gaf4Scramble(BYTE* data, UINT length, UINT position, const BYTE* key, UINT keyLength) {
    if (keyLength < 2) return;
    const UINT period = keyLength - 1;
    // The position picks the first key byte, so pieces can be handled separately: with keyLength
    // 65 and position 130, the period is 64 and k starts at 2.
    UINT k = position % period;
    for (UINT i = 0; i < length; ++i) {
        data[i] ^= key[k];
        if (++k == period) k = 0;
    }
}

/*
 * Hashes byte runs with MD5 and converts digests to and from hexadecimal text. A CMD5 carries four
 * chaining words, a partly filled 64-byte block and a byte count; Update runs Transform over each
 * completed block and Final pads a copy of what is left. Init has to come before the first Update
 * for a standard digest, because the constructor leaves the chaining words zero. The one-call
 * functions share DigestFrom and differ only in whether Init ran.
 */
#include "data/md5.h"

#include <cstring>

namespace {

// n has to stay within 1 to 31, since a shift by 32 is undefined for a 32-bit value. The steps
// below use 4 to 23.
inline DWORD Rotl(DWORD x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Bitwise choice: where a bit of x is 1 the result takes y's bit, elsewhere z's.
#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
// The same choice with z as the selector: x's bit where z is 1, otherwise y's.
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// One step overwrites only its first argument. The calls below rotate the names (a, then d, c, b)
// instead of moving the values, so the order of the lines is part of the algorithm: each step
// reads what the previous one wrote.
#define MD5_STEP(f, a, b, c, d, x, s, ac) \
    (a) = Rotl((a) + f((b), (c), (d)) + (x) + static_cast<DWORD>(ac), (s)) + (b)

// One 64-byte block, straight-line.
void Transform(DWORD state[4], const BYTE* p) {
    // MD5 defines the block as sixteen little-endian words, so the words are decoded from bytes
    // and do not depend on the machine's own byte order.
    DWORD x[16];
    for (int i = 0; i < 16; ++i) x[i] = ReadLE32(p + 4 * i);
    DWORD a = state[0], b = state[1], c = state[2], d = state[3];

    // The first round takes the words in order, with shifts 7, 12, 17, 22.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    // Second round: step i (from 0) uses word (5i + 1) mod 16, giving 1, 6, 11, 0 and so on.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Third round: word (3i + 5) mod 16, giving 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Fourth round: word 7i mod 16, giving 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The round results are added to the old chaining values, modulo 2^32, not stored over them;
    // this links the block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Gives 0 to 15, or -1 for any other character. The terminator also gives -1, which stops
// MD5FromHex at the end of a short text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

CMD5::CMD5() : state_{}, block_{}, blockLength_(0), totalLength_(0), hexText_{} {}

CMD5::~CMD5() = default;

bool CMD5::Init() {
    std::memset(block_, 0, sizeof block_);
    blockLength_ = 0;
    totalLength_ = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    return true;
}

bool CMD5::Update(const void* data, DWORD length, DWORD* remainder) {
    if (data == nullptr) return false;
    // The sum is taken in 64 bits so it cannot wrap, and the test precedes any change, so a
    // refused call leaves the digest as it was.
    if (static_cast<std::uint64_t>(totalLength_) + length > 0xFFFFFFFFu) return false;
    auto p = static_cast<const BYTE*>(data);
    DWORD left = length;
    // Tops up a block begun by an earlier call. With 60 bytes waiting and 10 fed, 4 complete the
    // block, it is transformed, and 6 go on to the code below.
    if (blockLength_ > 0) {
        DWORD take = 64 - blockLength_;
        if (take > left) take = left;
        std::memcpy(block_ + blockLength_, p, take);
        blockLength_ += take;
        p += take;
        left -= take;
        if (blockLength_ == 64) {
            Transform(state_, block_);
            blockLength_ = 0;
        }
    }
    while (left >= 64) {
        Transform(state_, p);
        p += 64;
        left -= 64;
    }
    // Bytes used above to top up a waiting block count as consumed even if that block is still not
    // full; only those left after the whole blocks are handed back.
    if (remainder != nullptr) {
        *remainder = left;
        totalLength_ += length - left;
        return true;
    }
    // Bytes can be left here only when blockLength_ is 0, so copying to the front of block_
    // overwrites nothing pending. With none left, blockLength_ keeps the value the top-up gave it.
    if (left > 0) {
        std::memcpy(block_, p, left);
        blockLength_ = left;
    }
    totalLength_ += length;
    return true;
}

bool CMD5::Final(BYTE digest[16]) const {
    if (digest == nullptr) return false;
    // Padding and the last rounds work on local copies, which is what lets feeding continue
    // afterwards.
    DWORD state[4] = {state_[0], state_[1], state_[2], state_[3]};
    BYTE tail[128] = {};
    std::memcpy(tail, block_, blockLength_);
    tail[blockLength_] = 0x80;
    // The 0x80 marker and the 8-byte bit count need 9 bytes. With 55 bytes waiting they just fit
    // (55 + 1 + 8 = 64); with 56 a second block is needed.
    DWORD tailLength = blockLength_ < 56 ? 64 : 128;
    WriteLE64(tail + tailLength - 8, static_cast<std::uint64_t>(totalLength_) * 8);
    Transform(state, tail);
    if (tailLength == 128) Transform(state, tail + 64);
    for (int i = 0; i < 4; ++i) WriteLE32(digest + 4 * i, state[i]);
    return true;
}

// The text lives in the object: the next call overwrites it and it ends with the object.
const char* CMD5::GetHexString() {
    BYTE digest[16];
    Final(digest);
    MD5ToHex(hexText_, digest);
    return hexText_;
}

namespace {

bool DigestFrom(CMD5* md5, const void* data, DWORD length, BYTE digest[16]) {
    if (digest == nullptr || (data == nullptr && length != 0)) return false;
    // Update refuses a null pointer, so empty input skips it and Final digests zero bytes.
    if (length != 0 && !md5->Update(data, length, nullptr)) return false;
    return md5->Final(digest);
}

}  // namespace

bool MD5Digest(const void* data, DWORD length, BYTE digest[16]) {
    CMD5 md5;
    md5.Init();
    return DigestFrom(&md5, data, length, digest);
}

bool MD5ZeroStateDigest(const void* data, DWORD length, BYTE digest[16]) {
    CMD5 md5;  // the constructor leaves the chaining values zero; no Init on purpose
    return DigestFrom(&md5, data, length, digest);
}

bool MD5ToHex(char* text, const BYTE digest[16]) {
    if (text == nullptr || digest == nullptr) return false;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    text[32] = '\0';
    return true;
}

HRESULT MD5FromHex(BYTE digest[16], const char* text) {
    if (digest == nullptr || text == nullptr) return E_INVALIDARG;
    // After a bad character the digest holds what was decoded before it, then zeros: "4g" leaves
    // 0x40 in the first byte.
    std::memset(digest, 0, 16);
    for (int i = 0; i < 32; ++i) {
        int v = HexValue(text[i]);
        if (v < 0) return E_INVALID_DATA;
        if (i % 2 == 0)
            digest[i / 2] = static_cast<BYTE>(v << 4);
        else
            digest[i / 2] |= static_cast<BYTE>(v);
    }
    return S_OK;
}

// MD5 digests (RFC 1321) of the data the program reads or writes, and the conversions between a
// 16-byte digest and its 32 lower-case hexadecimal digits.
#pragma once

#include "platform/kernel/win_types.h"

class CMD5 {
public:
    CMD5();
    virtual ~CMD5();

    // Starts a new digest: zeroes the context and sets the four initial chaining values.
    bool Init();
    // Feeds length bytes. False (nothing fed) for a null data pointer or when the total would pass
    // 4 GiB - 1 bytes. With remainder null the bytes that do not fill a block wait for the next
    // call; with remainder given only whole blocks are consumed and the count of unconsumed
    // trailing bytes is stored there (the caller feeds them again).
    bool Update(const void* data, DWORD length, DWORD* remainder);
    // Digest of everything fed so far; the object is unchanged (feeding may continue).
    bool Final(BYTE digest[16]) const;
    // Final, then MD5ToHex into the object's own text; returns that text.
    const char* GetHexString();

private:
    DWORD state_[4];
    BYTE block_[64];
    DWORD blockLength_;
    DWORD totalLength_;
    char hexText_[33];
};

// The digest of length bytes at data in one call: Init, Update, Final. This is how a buffer is
// digested; a CMD5 fed in pieces must be started with Init first. data may be null only when
// length is 0. False when digest is null.
bool MD5Digest(const void* data, DWORD length, BYTE digest[16]);
// The digest that save slots of earlier builds carry: the same rounds and padding, run from
// all-zero chaining values instead of the four initial ones (their context was never started).
// Only for accepting such slots when they are read.
bool MD5ZeroStateDigest(const void* data, DWORD length, BYTE digest[16]);

// 32 lower-case hexadecimal digits and a terminator into text (33 bytes).
bool MD5ToHex(char* text, const BYTE digest[16]);
// Reads the first 32 characters as 16 bytes (upper or lower case). 0x8007000D for any other
// character among them (the terminator included), E_INVALIDARG for a null pointer.
HRESULT MD5FromHex(BYTE digest[16], const char* text);

/*
 * Loads a patch into one owned buffer and reads it through two cursors, one on the records and one
 * in the data block. Open and OpenMemory check the header and pass the rest to Load, which finds
 * the data block right behind the command block. SeekData places the data cursor from the current
 * record; the Peek methods look from there without moving it, and the Read methods advance it.
 * Next and Rewind clear the data cursor, so SeekData must be called again for each record whose
 * data is wanted.
 */
#include "patcher/paf_reader.h"

#include <cstring>
#include <new>

#include "patcher/utility_app.h"
#include "platform/kernel/file_api.h"

namespace patcher {

// XOR with the same key undoes itself, so one function serves both directions: 0x41 becomes 0x2A,
// and 0x2A becomes 0x41 again.
void DescrambleBytes(void* buffer, std::size_t n) {
    BYTE* p = static_cast<BYTE*>(buffer);
    for (std::size_t i = 0; i < n; ++i) p[i] ^= PAF_SCRAMBLE_KEY;
}

CPafReader::~CPafReader() {
    Close();
}

namespace {

// Folds only the letters A to Z on both sides, independent of the locale; the final space must
// match exactly. The caller guarantees 8 readable bytes.
bool MagicMatches(const BYTE* bytes) {
    for (int i = 0; i < 8; ++i) {
        BYTE b = bytes[i];
        if (b >= 'A' && b <= 'Z') b = static_cast<BYTE>(b - 'A' + 'a');
        BYTE m = static_cast<BYTE>(kPafMagic[i]);
        if (m >= 'A' && m <= 'Z') m = static_cast<BYTE>(m - 'A' + 'a');
        if (b != m) return false;
    }
    return true;
}

}  // namespace

int CPafReader::Open(const char* path) {
    // Drops the old contents first, so a failed Open leaves the reader empty rather than on the
    // previous patch.
    Close();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_openError = PafOpenError::CannotOpen;
        return -1;
    }
    // Closes the file on every return below, early or late.
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        m_openError = PafOpenError::CannotOpen;
        return -1;
    }
    BYTE header[PAF_HEADER_SIZE];
    DWORD got = 0;
    // The magic is read by itself so that a foreign file is told from a damaged patch: under 8
    // bytes is BadMagic, while 8 to 15 bytes with a good magic is Damaged.
    if (size.QuadPart < 8 || !ReadFile(file, header, 8, &got, nullptr) || got != 8 ||
        !MagicMatches(header)) {
        m_openError = PafOpenError::BadMagic;
        return -1;
    }
    if (size.QuadPart < PAF_HEADER_SIZE || !ReadFile(file, header + 8, 8, &got, nullptr) ||
        got != 8) {
        m_openError = PafOpenError::Damaged;
        return -1;
    }
    const DWORD commandLength = ReadLE32(header + 8);
    const DWORD dataLength = ReadLE32(header + 12);
    // Cannot wrap, as the size is known to be at least 16. The lengths are also added in 64 bits:
    // in 32 bits, 0xFFFFFFF8 and 0x10 would add up to 8 and could pass for a small body.
    const unsigned long long body =
        static_cast<unsigned long long>(size.QuadPart) - PAF_HEADER_SIZE;
    // The header's two lengths must account for the whole file: bytes beyond them (a file cut or
    // joined with something else in transfer) mean the patch is not the one that was written, and
    // a patch changes the installation, so it is refused as damaged rather than read in part.
    if (static_cast<unsigned long long>(commandLength) + dataLength != body || commandLength == 0 ||
        commandLength % PAF_RECORD_SIZE != 0) {
        m_openError = PafOpenError::Damaged;
        return -1;
    }
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[body]);
    if (!bytes) {
        m_openError = PafOpenError::NoMemory;
        return -1;
    }
    // The count read is compared with the full 64-bit length, so a body of 4 GB or more, whose
    // length the cast cuts, fails here instead of being half loaded.
    if (!ReadFile(file, bytes.get(), static_cast<DWORD>(body), &got, nullptr) || got != body) {
        m_openError = PafOpenError::CannotOpen;
        return -1;
    }
    return Load(std::move(bytes), commandLength, dataLength);
}

int CPafReader::OpenMemory(const BYTE* bytes, std::size_t size) {
    Close();
    if (size < 8 || !MagicMatches(bytes)) {
        m_openError = PafOpenError::BadMagic;
        return -1;
    }
    if (size < PAF_HEADER_SIZE) {
        m_openError = PafOpenError::Damaged;
        return -1;
    }
    const DWORD commandLength = ReadLE32(bytes + 8);
    const DWORD dataLength = ReadLE32(bytes + 12);
    const std::size_t body = size - PAF_HEADER_SIZE;
    if (static_cast<unsigned long long>(commandLength) + dataLength != body || commandLength == 0 ||
        commandLength % PAF_RECORD_SIZE != 0) {
        m_openError = PafOpenError::Damaged;
        return -1;
    }
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[body]);
    if (!copy) {
        m_openError = PafOpenError::NoMemory;
        return -1;
    }
    // The body is copied, so the caller may free its bytes after the call.
    std::memcpy(copy.get(), bytes + PAF_HEADER_SIZE, body);
    return Load(std::move(copy), commandLength, dataLength);
}

// Takes ownership of the body and checks nothing: the callers have already matched the lengths to
// the buffer. With a command length of 16, records start at 0 and 8 and the data block at 16.
int CPafReader::Load(std::unique_ptr<BYTE[]> body, DWORD commandLength, DWORD dataLength) {
    m_body = std::move(body);
    m_lpStream = m_body.get();
    m_nCommandLength = commandLength;
    m_Data_nLength = dataLength;
    m_lpCommand = m_lpCurrent = m_lpStream;
    m_Data_lpStream = m_lpStream + commandLength;
    m_Data_lpCurrentPos = nullptr;
    m_openError = PafOpenError::None;
    return 0;
}

// The error code is kept, so LastOpenError still answers afterwards.
void CPafReader::Close() {
    m_body.reset();
    m_lpStream = m_lpCommand = m_lpCurrent = m_Data_lpStream = m_Data_lpCurrentPos = nullptr;
    m_nCommandLength = m_Data_nLength = 0;
}

// Going past the last record returns to the first, which suits a do-while loop. With 16 bytes of
// commands, offset 0 moves to 8 and gives TRUE, then 8 reaches 16, is set back to 0 and gives
// FALSE.
BOOL CPafReader::Next() {
    if (!MF_ASSERT(m_lpStream)) return FALSE;
    m_Data_lpCurrentPos = nullptr;
    m_lpCurrent += PAF_RECORD_SIZE;
    if (m_lpCurrent < m_lpCommand + m_nCommandLength) return TRUE;
    m_lpCurrent = m_lpCommand;
    return FALSE;
}

void CPafReader::Rewind() {
    m_Data_lpCurrentPos = nullptr;
    m_lpCurrent = m_lpCommand;
}

DWORD CPafReader::CurrentIndex() const {
    return m_lpStream ? static_cast<DWORD>((m_lpCurrent - m_lpCommand) / PAF_RECORD_SIZE) : 0;
}

WORD CPafReader::GetCode() {
    if (!MF_ASSERT(m_lpStream)) return 0;
    return ReadLE16(m_lpCurrent);
}

WORD CPafReader::GetParam(int nIndex) {
    if (!MF_ASSERT(m_lpStream)) return 0;
    // As unsigned, an index of 0 or less turns into a huge number, so one comparison admits just 1
    // to 3.
    if (!MF_ASSERT((unsigned int)(nIndex - 1) < (4 - 1))) return 0;
    return ReadLE16(m_lpCurrent + 2 * nIndex);
}

// Only index 1 passes. It covers the bytes of p2 and p3, with p2 as the low half: p2 0x0010 and p3
// 0x0001 give 0x00010010.
DWORD CPafReader::GetParamDword(int nIndex) {
    if (!MF_ASSERT(m_lpStream)) return 0;
    if (!MF_ASSERT((unsigned int)(nIndex - 1) < (2 - 1))) return 0;
    return ReadLE32(m_lpCurrent + 4 * nIndex);
}

BYTE* CPafReader::SeekData() {
    if (!MF_ASSERT(m_lpStream)) return nullptr;
    const DWORD d = ReadLE32(m_lpCurrent + 4);
    // An offset equal to the block's length is accepted and leaves the cursor at the end, with
    // nothing to read. A larger one clears the cursor.
    m_Data_lpCurrentPos = d <= m_Data_nLength ? m_Data_lpStream + d : nullptr;
    return m_Data_lpCurrentPos;
}

bool CPafReader::CursorHas(std::size_t offset, std::size_t bytes) const {
    if (m_lpStream == nullptr || m_Data_lpCurrentPos == nullptr) return false;
    // Each subtraction follows the check that keeps it from going below zero, and no sum is formed
    // that could overflow. In a block of 10 with the cursor at 4, offset 4 leaves room for 2
    // bytes, not 3.
    const std::size_t at = static_cast<std::size_t>(m_Data_lpCurrentPos - m_Data_lpStream);
    return at <= m_Data_nLength && offset <= m_Data_nLength - at &&
           bytes <= m_Data_nLength - at - offset;
}

DWORD CPafReader::Remaining() const {
    if (m_lpStream == nullptr || m_Data_lpCurrentPos == nullptr) return 0;
    return m_Data_nLength - static_cast<DWORD>(m_Data_lpCurrentPos - m_Data_lpStream);
}

bool CPafReader::PeekFits(int nIndex, std::size_t unit, std::size_t bytes, const char* below,
                          const char* beyond) const {
    // Item nIndex of `unit` bytes from the cursor, `bytes` of it read: it starts inside the block
    // and what is read ends inside it.
    const long long at = (m_Data_lpCurrentPos - m_Data_lpStream) +
                         static_cast<long long>(nIndex) * static_cast<long long>(unit);
    // Must precede the unsigned cast below. Negative indexes are valid while they stay in the
    // block: from cursor 8, index -2 of 4 bytes lands on 0.
    if (!AssertCheck(at >= 0, __FILE__, __LINE__, below)) return false;
    return AssertCheck(static_cast<unsigned long long>(at) + bytes <= m_Data_nLength, __FILE__,
                       __LINE__, beyond);
}

WORD CPafReader::PeekWord(int nIndex) {
    if (!MF_ASSERT(m_Data_lpCurrentPos)) return 0;
    if (!PeekFits(nIndex, 2, 2, "(WORD *)m_Data_lpCurrentPos + nIndex >= (WORD *)m_Data_lpStream",
                  "(WORD *)m_Data_lpCurrentPos + nIndex < (WORD *)(m_Data_lpStream + "
                  "m_Data_nLength)"))
        return 0;
    return ReadLE16(m_Data_lpCurrentPos + 2 * nIndex);
}

DWORD CPafReader::PeekDword(int nIndex) {
    if (!MF_ASSERT(m_Data_lpCurrentPos)) return 0;
    if (!PeekFits(nIndex, 4, 4, "(DWORD *)m_Data_lpCurrentPos + nIndex >= (DWORD *)m_Data_lpStream",
                  "(DWORD *)m_Data_lpCurrentPos + nIndex < (DWORD *)(m_Data_lpStream + "
                  "m_Data_nLength)"))
        return 0;
    return ReadLE32(m_Data_lpCurrentPos + 4 * nIndex);
}

// Only the start is checked, so the caller must check the length it reads. The pointer leads into
// the reader's own buffer, where strings are still scrambled, and dies with Close or the next
// Open.
BYTE* CPafReader::DataPtr(int nIndex) {
    if (!MF_ASSERT(m_Data_lpCurrentPos)) return nullptr;
    // The end of the block itself is given out: an empty string may be its last item.
    if (!PeekFits(nIndex, 1, 0, "m_Data_lpCurrentPos + nIndex >= m_Data_lpStream",
                  "m_Data_lpCurrentPos + nIndex < m_Data_lpStream + m_Data_nLength"))
        return nullptr;
    return m_Data_lpCurrentPos + nIndex;
}

DWORD CPafReader::PeekDwordAtCursor() {
    return PeekDword(0);
}

// On failure the Read methods give 0 and leave the cursor alone; a caller that must tell this from
// a stored 0 checks Remaining first.
BYTE CPafReader::ReadByte() {
    if (!MF_ASSERT(CursorHas(0, 1))) return 0;
    return *m_Data_lpCurrentPos++;
}

WORD CPafReader::ReadWord() {
    if (!MF_ASSERT(CursorHas(0, 2))) return 0;
    const WORD v = ReadLE16(m_Data_lpCurrentPos);
    m_Data_lpCurrentPos += 2;
    return v;
}

DWORD CPafReader::ReadDword() {
    if (!MF_ASSERT(CursorHas(0, 4))) return 0;
    const DWORD v = ReadLE32(m_Data_lpCurrentPos);
    m_Data_lpCurrentPos += 4;
    return v;
}

bool CPafReader::HasString() const {
    // The length word must fit before it may be read; then that many bytes must follow it. A
    // length of 0 is a valid string.
    if (!CursorHas(0, 4)) return false;
    return CursorHas(4, ReadLE32(m_Data_lpCurrentPos));
}

bool CPafReader::ReadString(std::string* out) {
    if (!MF_ASSERT(HasString())) return false;
    const DWORD n = ReadLE32(m_Data_lpCurrentPos);
    out->assign(reinterpret_cast<const char*>(m_Data_lpCurrentPos + 4), n);
    // Descrambles the copy, not the buffer, so the same record can be read again: the patch is
    // validated in one pass and run in a second.
    DescrambleBytes(out->data(), n);
    m_Data_lpCurrentPos += 4 + static_cast<std::size_t>(n);
    return true;
}

int CPafReader::ReadAllocString(char** out, int* outLength) {
    if (!MF_ASSERT(HasString())) return -1;
    const DWORD n = ReadLE32(m_Data_lpCurrentPos);
    // Success with a null pointer, so callers must test the length or pointer before using the
    // text.
    if (n == 0) {
        *out = nullptr;
        *outLength = 0;
        m_Data_lpCurrentPos += 4;
        return 0;
    }
    // One byte more than the string for the terminator, which the returned length does not count.
    // The caller frees the buffer with delete[].
    char* buffer = new (std::nothrow) char[static_cast<std::size_t>(n) + 1];
    if (buffer == nullptr) return -1;
    std::memcpy(buffer, m_Data_lpCurrentPos + 4, n);
    buffer[n] = '\0';
    DescrambleBytes(buffer, n);
    *out = buffer;
    *outLength = static_cast<int>(n);
    m_Data_lpCurrentPos += 4 + static_cast<std::size_t>(n);
    return 0;
}

}  // namespace patcher

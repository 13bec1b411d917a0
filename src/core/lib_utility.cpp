/*
 * Small helpers that mostly stand apart from each other. The reference table is read into one
 * memory block, checked record by record and then searched in place without copying names. The
 * file, profile and font helpers wrap system calls and reset their handles or pointers on release,
 * so releasing twice does no harm. The rest are calculations: the processor probe, the Hermite
 * curve, whose interpolation builds on its basis function, and the frame rate, which keeps its
 * state between calls.
 */
#include "core/lib_utility.h"

#include <cpuid.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "platform/kernel/crt.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/time_api.h"

DWORD g_cpuFeatures = 0;
CFrameRateCounter g_frameRateCounter;

// The members are filled only after the last record has been checked; each earlier exit closes the
// handle or frees the block and leaves the table empty, as Clear made it.
int CReference::Load(const char* path) {
    Clear();
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    const DWORD size = GetFileSize(h, &high);
    BYTE countBytes[4] = {};
    DWORD read = 0;
    // Rejects files of 4 GB or more, a failed size query and files too short for the count.
    if (high != 0 || size == INVALID_FILE_SIZE || size < 4 ||
        !ReadFile(h, countBytes, 4, &read, nullptr) || read != 4) {
        CloseHandle(h);
        return -1;
    }
    // Read as signed, so a count with the top bit set is negative and fails the test below. That
    // test multiplies in 64 bits so that a huge count cannot wrap past it.
    const std::int32_t count = static_cast<std::int32_t>(ReadLE32(countBytes));
    const DWORD dataSize = size - 4;
    // Each record needs at least 5 bytes (an id and a terminator).
    if (count < 1 || static_cast<std::uint64_t>(count) * 5 > dataSize) {
        CloseHandle(h);
        return -1;
    }
    // The pointers come first because the start of the block is suitably aligned for them; the
    // records behind are plain bytes at any offset.
    const std::size_t tableSize = sizeof(const BYTE*) * static_cast<std::size_t>(count);
    BYTE* block = new (std::nothrow) BYTE[tableSize + dataSize];
    if (block == nullptr) {
        CloseHandle(h);
        return -1;
    }
    BYTE* data = block + tableSize;
    const bool complete = ReadFile(h, data, dataSize, &read, nullptr) && read == dataSize;
    CloseHandle(h);
    if (!complete) {
        delete[] block;
        return -1;
    }
    auto** table = reinterpret_cast<const BYTE**>(block);
    std::size_t at = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // Keeps the unsigned length passed to memchr from going below zero: at least the id and
        // one more byte must remain.
        if (at + 5 > dataSize) {
            delete[] block;
            return -1;
        }
        const void* end = std::memchr(data + at + 4, 0, dataSize - at - 4);
        if (end == nullptr) {
            delete[] block;
            return -1;
        }
        table[i] = data + at;
        // The next record starts right after the terminator: an id and a two-letter name take 7
        // bytes, so the second record is at 7.
        at = static_cast<std::size_t>(static_cast<const BYTE*>(end) - data) + 1;
    }
    block_ = block;
    records_ = table;
    count_ = count;
    return 0;
}

// Relies on the file's ascending name order. An empty table starts with hi at -1 and skips the
// loop. Among equal names, whichever the halving meets first is returned.
DWORD CReference::Find(const char* name) const {
    if (name == nullptr) return 0xFFFFFFFFu;
    int lo = 0;
    int hi = count_ - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const BYTE* record = records_[mid];
        const int c = _mbscmp(reinterpret_cast<const char*>(record + 4), name);
        if (c == 0) return ReadLE32(record);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0xFFFFFFFFu;
}

// The pointer table lies inside block_, so one delete frees both. Pointers into the records end
// here.
void CReference::Clear() {
    delete[] block_;
    block_ = nullptr;
    records_ = nullptr;
    count_ = 0;
}

CProfile::~CProfile() {
    delete[] file_;
}

// Keeps its own copy, so the caller's buffer may go away afterwards. The old path is dropped
// first: a null path or lack of memory leaves no file set.
int CProfile::SetFile(const char* path) {
    delete[] file_;
    file_ = nullptr;
    if (path == nullptr) return -1;
    const std::size_t n = std::strlen(path) + 1;
    file_ = new (std::nothrow) char[n];
    if (file_ == nullptr) return -1;
    // n counts the terminator, as lstrcpynA's limit does, so the path is copied whole.
    lstrcpynA(file_, path, static_cast<int>(n));
    return 0;
}

// section_ is the caller's pointer from SetSection, not a copy, so that text must still exist now.
// A null default becomes an empty string.
DWORD CProfile::GetString(const char* key, char* out, DWORD size, const char* defaultText) {
    return GetPrivateProfileStringA(section_, key, defaultText != nullptr ? defaultText : "", out,
                                    size, file_);
}

UINT CProfile::GetInt(const char* key, int /*defaultValue*/) {
    return GetPrivateProfileIntA(section_, key, 0, file_);
}

void CFileRW::Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

// With keepExisting the old contents stay, but the position is at the start: the caller must seek
// to the end to append. Without it an existing file is emptied.
HRESULT OpenFileHandle(HANDLE* out, bool write, const char* path, bool keepExisting) {
    HANDLE h;
    if (write)
        h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, keepExisting ? OPEN_ALWAYS : CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    else
        h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    *out = h;
    return h == INVALID_HANDLE_VALUE ? E_FAIL : S_OK;
}

HRESULT OpenFileHandleF(HANDLE* out, bool write, const char* fmt, ...) {
    char path[1024];
    va_list args;
    va_start(args, fmt);
    // Emptied beforehand so that a null fmt ends in the empty-path return, which leaves *out
    // untouched.
    path[0] = '\0';
    if (fmt != nullptr) _vsnprintf_s(path, sizeof path, _TRUNCATE, fmt, args);
    va_end(args);
    if (path[0] == '\0') return E_OUTOFMEMORY;
    return OpenFileHandle(out, write, path, false);
}

void DebugPrintSystemError(DWORD code) {
    char text[1024];
    text[0] = '\0';
    // There are no arguments to insert, so inserts are ignored; otherwise a message containing
    // placeholders such as %1 could not be formatted.
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, sizeof text, nullptr) == 0)
        return;
    OutputDebugStringA(text);
}

// Either pointer may be null to skip that part. Without leaf 1 the feature word is 0 and the call
// still succeeds.
bool ReadCpuId(DWORD* features, CpuIdentity* identity) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
    const unsigned lastLeaf = eax;
    if (identity != nullptr) {
        *identity = CpuIdentity{};
        const unsigned parts[3] = {ebx, edx, ecx};  // the order the text is read in
        // Takes each register's lowest byte first: character 5 is bits 8-15 of EDX.
        for (int i = 0; i < 12; ++i)
            identity->vendor[i] = static_cast<char>((parts[i / 4] >> (8 * (i % 4))) & 0xFF);
        identity->vendor[12] = '\0';
    }
    DWORD value = 0;
    if (lastLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        value = edx;
        if (identity != nullptr) {
            // For example, EAX 0x6A5 gives model 10, family 6 and type 0.
            identity->model = (eax >> 4) & 0xF;
            identity->family = (eax >> 8) & 0xF;
            identity->type = (eax >> 12) & 3;
        }
    }
    // MMX is kept when present (EMMS runs on every processor that reports it); the probes of
    // SSE, SSE2 and bits 30 and 31 always report the feature as absent.
    value &= ~((1u << 25) | (1u << 26) | (1u << 30) | (1u << 31));
    if (features != nullptr) *features = value;
    return true;
}

bool DetectCpuFeatures(DWORD* features) {
    return ReadCpuId(features, nullptr);
}

void HermiteBasis(float t, float* h00, float* h01, float* h10, float* h11) {
    const float t2 = t * t;
    const float t3 = t * t2;
    const float a = 3.0f * t2;
    const float b = 2.0f * t3;
    *h01 = a - b;
    *h00 = 1.0f - *h01;
    const float c = t3 - t2;
    const float d = c - t2;
    *h10 = d + t;
    *h11 = t3 - t2;
}

void HermiteInterpolate(float* out, float dt0, float dt1, float dt2, float p0, float p1, float p2,
                        float p3, float t) {
    float h00, h01, h10, h11;
    HermiteBasis(t, &h00, &h01, &h10, &h11);
    // The tangent is the slope between the two neighbouring keys, scaled to the length of the
    // middle interval so that unevenly spaced keys join smoothly. With dt0 = 1, dt1 = 3 and p2 -
    // p0 = 8, m1 is 6. Neither sum of intervals may be 0.
    const float m1 = (p2 - p0) * dt1 / (dt0 + dt1);
    const float m2 = (p3 - p1) * dt1 / (dt1 + dt2);
    *out = h00 * p1 + h01 * p2 + h10 * m1 + h11 * m2;
}

void CFrameRateCounter::Update() {
    frames += 1;
    now = timeGetTime();
    // The unsigned difference stays right when the millisecond clock wraps to 0. The rate is
    // renewed at most once a second, over the time really passed: 90 frames in 1500 ms give 60.
    if (now - lastTime >= 1000) {
        framesPerSecond = (frames - framesAtLast) * 1000 / (now - lastTime);
        lastTime = now;
        framesAtLast = frames;
    }
}

// ---- CFontHolder ----

bool CFontHolder::Create(UINT newHeight, const char* face, int weight) {
    // The old font would leak if its handle were overwritten.
    Release();
    font = CreateFontA(static_cast<int>(newHeight), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       FIXED_PITCH | FF_MODERN, face);
    // Both sizes are stored even when no font could be made.
    lineHeight = newHeight + 1;
    height = newHeight;
    return font != nullptr;
}

// The font must not be selected into a device context at this point, or DeleteObject fails. The
// sizes keep their values.
void CFontHolder::Release() {
    if (font != nullptr) DeleteObject(font);
    font = nullptr;
}

// Small routines of the application library shared by several subsystems: the reference table,
// the initialisation-file reader, file-handle helpers, the processor feature probe, the cubic
// Hermite curve of key-frame animation, a font holder and the frame-rate counter.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/kernel/win_types.h"

// A table of (id, name) records read whole from a file and searched by name. File: i32 count
// (at least 1), then count records of u32 id and a zero-terminated code-page-932 name, in
// ascending _mbscmp order of the names.
class CReference {
public:
    CReference() = default;
    CReference(const CReference&) = delete;
    CReference& operator=(const CReference&) = delete;
    virtual ~CReference() { Clear(); }

    // 0 on success; -1 for a missing file, a count below 1, records that do not fit the file
    // (a name without its terminator, more records than the data holds) or no memory. The object
    // is left empty on failure.
    int Load(const char* path);
    // The id of the record named name (binary search), 0xFFFFFFFF when none.
    DWORD Find(const char* name) const;
    void Clear();
    int GetCount() const { return count_; }

private:
    BYTE* block_ = nullptr;           // the record pointers' table, then the file's data
    const BYTE** records_ = nullptr;  // into block_
    int count_ = 0;
};

// An initialisation file and a section of it.
class CProfile {
public:
    CProfile() = default;
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;
    virtual ~CProfile();

    int SetFile(const char* path);  // 0, or -1 without memory (no file then)
    void SetSection(const char* name) { section_ = name; }
    DWORD GetString(const char* key, char* out, DWORD size, const char* defaultText);
    // A missing key gives 0, whatever default the caller passes.
    UINT GetInt(const char* key, int defaultValue);

private:
    char* file_ = nullptr;
    const char* section_ = nullptr;
};

// A file handle holder.
class CFileRW {
public:
    CFileRW() = default;
    CFileRW(const CFileRW&) = delete;
    CFileRW& operator=(const CFileRW&) = delete;
    virtual ~CFileRW() { Close(); }
    virtual void Close();
    HANDLE GetHandle() const { return file_; }
    void Attach(HANDLE file) { file_ = file; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Reading: shared read, existing file; writing: no sharing, kept (keepExisting) or created
// afresh. E_FAIL for INVALID_HANDLE_VALUE; *out holds the handle either way.
HRESULT OpenFileHandle(HANDLE* out, bool write, const char* path, bool keepExisting);
// The path formatted into 1024 bytes (cut when longer); an empty path or a formatting failure
// gives E_OUTOFMEMORY; else OpenFileHandle(out, write, path, false).
HRESULT OpenFileHandleF(HANDLE* out, bool write, const char* fmt, ...);

// The system's text for a Windows error code, written to the debugger trace only.
void DebugPrintSystemError(DWORD code);

// What CPUID tells of the processor besides its features: the vendor text of leaf 0 and, from
// leaf 1's EAX, the model (bits 4-7), family (bits 8-11) and type (bits 12-13), without their
// extended fields. Start-up asks for the features only: nothing in the programs asks for these.
struct CpuIdentity {
    char vendor[13] = {};
    DWORD model = 0;
    DWORD family = 0;
    DWORD type = 0;
};

// The processor feature word (CPUID leaf 1 EDX) with SSE, SSE2 and bits 30 and 31 cleared, and,
// when identity is given, the identity (leaf 1's part stays 0 when leaf 0 reports no further
// leaf). False when the processor has no CPUID (nothing is written then).
bool ReadCpuId(DWORD* features, CpuIdentity* identity);
bool DetectCpuFeatures(DWORD* features);
extern DWORD g_cpuFeatures;

// One GDI font of the settings dialogs: a fixed-pitch Japanese face of a cell height.
class CFontHolder {
public:
    CFontHolder() = default;
    CFontHolder(const CFontHolder&) = delete;
    CFontHolder& operator=(const CFontHolder&) = delete;
    ~CFontHolder() { Release(); }

    // Deletes the current font and makes one of that cell height, face and weight (Shift-JIS,
    // fixed pitch, modern family); true when a font was made. lineHeight is height + 1.
    bool Create(UINT newHeight, const char* face, int weight);
    void Release();

    HFONT font = nullptr;
    UINT lineHeight = 0;
    UINT height = 0;
};

// Cubic Hermite basis at t, every intermediate in single precision.
void HermiteBasis(float t, float* h00, float* h01, float* h10, float* h11);
// The curve between p1 and p2 at t in [0, 1] of a key-frame sequence whose intervals before p1,
// from p1 to p2 and after p2 last dt0, dt1 and dt2.
void HermiteInterpolate(float* out, float dt0, float dt1, float dt2, float p0, float p1, float p2,
                        float p3, float t);

// Frames per second, updated once per frame from the frame routine. No screen reads it; it is
// kept for inspection in a debugger.
class CFrameRateCounter {
public:
    void Update();
    DWORD framesPerSecond = 0;
    DWORD frames = 0;
    DWORD framesAtLast = 0;
    DWORD now = 0;
    DWORD lastTime = 0;
};
extern CFrameRateCounter g_frameRateCounter;

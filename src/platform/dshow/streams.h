// The base classes a program derives its own filters from: media types, the video renderer
// base, and the asynchronous reader over a byte stream (with its in-memory stream).
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/gdi/gdi.h"

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// A media type: major type, subtype, format type and an owned format block.
class CMediaType {
public:
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    GUID formattype = GUID_NULL;

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    void SetType(const GUID* type) { majortype = *type; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    // Copies the block; false for a null block with a non-zero length.
    bool SetFormat(const BYTE* format, ULONG length);
    BYTE* Format() { return format_.empty() ? nullptr : format_.data(); }
    const BYTE* Format() const { return format_.empty() ? nullptr : format_.data(); }
    ULONG FormatLength() const { return static_cast<ULONG>(format_.size()); }

private:
    std::vector<BYTE> format_;
};

namespace platform::dshow {
class Pin;
}

// A renderer filter of the program with one input pin "In". The graph offers it media types
// through CheckMediaType, sets the first accepted one with SetMediaType, then calls
// DoRenderSample for each frame on the graph's streaming thread.
class CBaseVideoRenderer : public platform::RefCounted<IBaseFilter> {
public:
    CBaseVideoRenderer(REFCLSID clsid, const char* objectName, IUnknown* outer, HRESULT* result);

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;

protected:
    ~CBaseVideoRenderer() override;

private:
    platform::dshow::Pin* input_;
};

// The bytes an async reader serves.
class CAsyncStream {
public:
    virtual ~CAsyncStream() = default;
    virtual HRESULT SetPointer(LONGLONG position) = 0;
    // Reads up to bytesToRead at the pointer and moves it; S_FALSE when fewer were read.
    virtual HRESULT Read(BYTE* buffer, DWORD bytesToRead, BOOL alignmentOk, LPDWORD bytesRead) = 0;
    virtual LONGLONG Size(LONGLONG* available = nullptr) = 0;
};

// A stream over bytes in memory (not copied).
class CMemStream : public CAsyncStream {
public:
    CMemStream() = default;
    // kbPerSec limits throughput (INFINITE: none; our reads never wait for it).
    void Init(LPBYTE data, LONGLONG length, DWORD kbPerSec = 0xFFFFFFFF);
    HRESULT SetPointer(LONGLONG position) override;
    HRESULT Read(BYTE* buffer, DWORD bytesToRead, BOOL alignmentOk, LPDWORD bytesRead) override;
    LONGLONG Size(LONGLONG* available = nullptr) override;

private:
    LPBYTE data_ = nullptr;
    LONGLONG length_ = 0;
    LONGLONG position_ = 0;
    DWORD kbPerSec_ = 0xFFFFFFFF;
};

// A source filter over a stream, with one output pin "Output" that offers m_mt and an
// IAsyncReader. The stream is not owned.
class CAsyncReader : public platform::RefCounted<IBaseFilter> {
public:
    CAsyncReader(const char* objectName, IUnknown* outer, CAsyncStream* stream, HRESULT* result);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    // Pin 0 is the output pin (no reference added); null for any other number.
    IPin* GetPin(int n);
    int GetPinCount() { return 1; }

    // For the graph: reads through the stream under the reader's lock.
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);
    HRESULT Length(LONGLONG* total, LONGLONG* available);
    const CMediaType& OfferedType() const { return m_mt; }

protected:
    ~CAsyncReader() override;

    CMediaType m_mt;  // set by the derived class before the output pin is connected

private:
    CAsyncStream* stream_;
    std::mutex lock_;
    platform::dshow::Pin* output_;
};

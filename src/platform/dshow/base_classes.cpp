/*
 * Holds the shared parts of the filters: COM identity, pin lookup by name, a byte stream over
 * memory and locked random access to a source's stream. A renderer and a source each create their
 * one pin in the constructor and delete it in the destructor, so a pin does not outlive its
 * filter. FindPin hands that pin out with a reference added. A reader takes part only through the
 * source's output pin, whose requests end in SyncRead.
 */
#include <algorithm>
#include <cstring>

#include "platform/dshow/pin.h"
#include "platform/dshow/streams.h"
#include "platform/kernel/com.h"

namespace platform::dshow {

HRESULT Pin::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IAsyncReader is offered only by a pin that was built with a reader, so a renderer's input
    // pin refuses it.
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *object = static_cast<IPin*>(this);
    } else if (iid == IID_IAsyncReader && reader_ != nullptr) {
        *object = static_cast<IAsyncReader*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// The comparison is exact, case included: "in" does not find a pin named "In". A null id matches
// nothing.
bool SameName(LPCWSTR id, const std::u16string& name) {
    if (id == nullptr) return false;
    std::size_t n = 0;
    while (id[n] != 0) ++n;
    return name == std::u16string_view(id, n);
}

}  // namespace platform::dshow

using platform::dshow::Pin;

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
    if (format == nullptr && length != 0) return false;
    // A null format with length 0 gets here as an empty range and clears the stored block.
    format_.assign(format, format + length);
    return true;
}

// ---- video renderer base ----

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char* objectName, IUnknown* outer,
                                       HRESULT* result)
    : input_(new Pin(this, u"In", this, nullptr)) {
    (void)clsid;
    (void)objectName;
    // Aggregation is only reported through *result; the object and its pin are constructed either
    // way.
    if (result != nullptr) *result = outer != nullptr ? CLASS_E_NOAGGREGATION : S_OK;
}

CBaseVideoRenderer::~CBaseVideoRenderer() {
    delete input_;
}

HRESULT CBaseVideoRenderer::SetMediaType(const CMediaType* type) {
    (void)type;
    return S_OK;
}

HRESULT CBaseVideoRenderer::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IBaseFilter) return E_NOINTERFACE;
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
}

HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (!platform::dshow::SameName(id, input_->Name())) return VFW_E_NOT_FOUND;
    // This reference belongs to the caller, who has to release it.
    input_->AddRef();
    *pin = input_;
    return S_OK;
}

// ---- memory stream ----

void CMemStream::Init(LPBYTE data, LONGLONG length, DWORD kbPerSec) {
    // The bytes are not copied, so the buffer has to stay valid as long as the stream is read.
    data_ = data;
    length_ = std::max<LONGLONG>(length, 0);
    position_ = 0;
    kbPerSec_ = kbPerSec;
}

HRESULT CMemStream::SetPointer(LONGLONG position) {
    // A position equal to the length is allowed and makes the next read return no bytes. A refused
    // position leaves the old one in place.
    if (position < 0 || position > length_) return S_FALSE;
    position_ = position;
    return S_OK;
}

HRESULT CMemStream::Read(BYTE* buffer, DWORD bytesToRead, BOOL alignmentOk, LPDWORD bytesRead) {
    (void)alignmentOk;
    const LONGLONG left = length_ - position_;
    // With length 10, position 8 and 4 bytes wanted, n is 2, the position moves to 10 and the
    // result is S_FALSE.
    const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(left, bytesToRead));
    if (n > 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    if (bytesRead != nullptr) *bytesRead = n;
    return n == bytesToRead ? S_OK : S_FALSE;
}

LONGLONG CMemStream::Size(LONGLONG* available) {
    if (available != nullptr) *available = length_;
    return length_;
}

// ---- async reader ----

CAsyncReader::CAsyncReader(const char* objectName, IUnknown* outer, CAsyncStream* stream,
                           HRESULT* result)
    : stream_(stream), output_(new Pin(this, u"Output", nullptr, this)) {
    (void)objectName;
    m_mt.SetType(&MEDIATYPE_Stream);
    // An outer object is reported before a missing stream when both apply.
    if (result != nullptr) {
        if (outer != nullptr)
            *result = CLASS_E_NOAGGREGATION;
        else
            *result = stream == nullptr ? E_POINTER : S_OK;
    }
}

CAsyncReader::~CAsyncReader() {
    delete output_;
}

HRESULT CAsyncReader::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IBaseFilter) return E_NOINTERFACE;
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
}

HRESULT CAsyncReader::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (!platform::dshow::SameName(id, output_->Name())) return VFW_E_NOT_FOUND;
    output_->AddRef();
    *pin = output_;
    return S_OK;
}

IPin* CAsyncReader::GetPin(int n) {
    return n == 0 ? output_ : nullptr;
}

HRESULT CAsyncReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    // A negative length has to be refused here, since the casts below would turn it into a huge
    // DWORD.
    if (buffer == nullptr || length < 0) return E_POINTER;
    if (stream_ == nullptr) return E_UNEXPECTED;
    // The stream has a single position, so moving it and reading must happen under one lock;
    // otherwise another caller could move it in between.
    std::lock_guard<std::mutex> guard(lock_);
    if (stream_->SetPointer(position) != S_OK) return S_FALSE;
    DWORD read = 0;
    const HRESULT hr = stream_->Read(buffer, static_cast<DWORD>(length), TRUE, &read);
    if (FAILED(hr)) return hr;
    // The byte count decides the result, so a short read gives S_FALSE whatever success code the
    // stream returned.
    return read == static_cast<DWORD>(length) ? S_OK : S_FALSE;
}

HRESULT CAsyncReader::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr) return E_POINTER;
    if (stream_ == nullptr) return E_UNEXPECTED;
    std::lock_guard<std::mutex> guard(lock_);
    *total = stream_->Size(available);
    return S_OK;
}

/*
 * Feeds a movie stored inside a pack file to a DirectShow graph from a read-only file mapping.
 * AddFilter_MovieAcReader looks up the member's size and offset and hands the open pack file to a
 * CMovieAcReader, which checks the range, maps it and points its memory stream at the bytes. The
 * stream reads straight from the view, so the reader keeps file, mapping and view until it is
 * destroyed. InstallMovieSourceFilter hooks this into the movie renderer.
 */
#include "movie/movie_source_filter.h"

#include <cstring>

#include "core/indexed_record.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/system_info.h"
#include "platform/kernel/win_error.h"

namespace {

DWORD g_granularity = kAllocationGranularity;

}  // namespace

// --- CUiFileRW ---

CUiFileRW::~CUiFileRW() {
    CUiFileRW::Close();
}

BOOL CUiFileRW::Attach(HANDLE handle) {
    if (handle_ != INVALID_HANDLE_VALUE) return FALSE;
    handle_ = handle;
    return TRUE;
}

void CUiFileRW::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

// --- CReadMap ---

CReadMap::~CReadMap() {
    Unmap();
    CloseMapping();
}

BOOL CReadMap::Create(HANDLE file, DWORD sizeLow, DWORD sizeHigh) {
    if (mapping_ != nullptr) return FALSE;
    // A failed call returns null here, not INVALID_HANDLE_VALUE, which is why null marks no
    // mapping in this class.
    mapping_ =
        CreateFileMappingA(file, nullptr, PAGE_READONLY | SEC_COMMIT, sizeHigh, sizeLow, nullptr);
    return mapping_ != nullptr;
}

const BYTE* CReadMap::Map(ULONGLONG offset, SIZE_T length) {
    if (mapping_ == nullptr || view_ != nullptr) return nullptr;
    // Windows maps views only from multiples of the granularity. With 65536 and offset 70000,
    // start is 65536 and front 4464, so 4464 extra bytes are mapped and data_ points 4464 bytes
    // into the view.
    const ULONGLONG start = offset - offset % g_granularity;
    const SIZE_T front = static_cast<SIZE_T>(offset - start);
    void* view = MapViewOfFile(mapping_, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                               static_cast<DWORD>(start), length + front);
    if (view == nullptr) return nullptr;
    view_ = static_cast<const BYTE*>(view);
    data_ = view_ + front;
    return data_;
}

BOOL CReadMap::Unmap() {
    if (view_ == nullptr) return TRUE;
    // UnmapViewOfFile needs the view's base address, so view_ is passed and not data_. While a
    // view stays recorded, Map refuses another.
    if (!UnmapViewOfFile(view_)) return FALSE;
    view_ = nullptr;
    data_ = nullptr;
    return TRUE;
}

void CReadMap::CloseMapping() {
    if (mapping_ == nullptr) return;
    CloseHandle(mapping_);
    mapping_ = nullptr;
}

DWORD MovieMapGranularity() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    g_granularity =
        info.dwAllocationGranularity != 0 ? info.dwAllocationGranularity : kAllocationGranularity;
    return g_granularity;
}

// --- CMovieAcReader ---

CMovieAcReader::CMovieAcReader(IUnknown* outer, HRESULT* result)
    : CAsyncReader("CMovieAcReader", outer, &stream_, result) {}

CMovieAcReader::~CMovieAcReader() {
    // data_ is set only once the member is mapped, and a failed MapMember has already released
    // everything and cleared it.
    if (data_ != nullptr) {
        // A view that cannot be unmapped stays recorded; only the mapping handle is closed then.
        map_.Unmap();
        map_.CloseMapping();
        file_.Close();
    }
}

HRESULT CMovieAcReader::Load(HANDLE file, ULONGLONG offset, DWORD size) {
    if (!file_.Attach(file)) return E_FAIL;
    return MapMember(offset, size);
}

HRESULT CMovieAcReader::MapMember(ULONGLONG offset, DWORD size) {
    MovieMapGranularity();
    // Serves every stage of the failure path, since each of these calls does nothing for a part
    // that was not opened yet.
    const auto fail = [this] {
        map_.Unmap();
        map_.CloseMapping();
        file_.Close();
        data_ = nullptr;
        return E_FAIL;
    };
    DWORD high = 0;
    // GetFileSize returns INVALID_FILE_SIZE on failure, but also for a valid size whose low half
    // is 0xFFFFFFFF. Clearing the last error first lets the test below tell them apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(file_.Handle(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return fail();
    const ULONGLONG fileSize = static_cast<ULONGLONG>(high) << 32 | low;
    // The check below subtracts instead of adding offset and length, so it cannot overflow: in a
    // 1000-byte file, offset 900 with length 200 fails because 200 > 100. Testing offset >
    // fileSize first keeps the subtraction from wrapping.
    const ULONGLONG length = size != 0 ? size : fileSize;
    // The member must lie inside the pack; a record pointing past its end is refused here.
    if (length == 0 || offset > fileSize || length > fileSize - offset) return fail();
    if (!map_.Create(file_.Handle(), 0, 0)) return fail();
    const BYTE* data = map_.Map(offset, static_cast<SIZE_T>(length));
    if (data == nullptr) return fail();
    data_ = data;
    // The cast only satisfies the parameter type; the pages are mapped read-only and a write
    // through the stream would fault.
    stream_.Init(const_cast<BYTE*>(data_), static_cast<LONGLONG>(length));
    m_mt.SetType(&MEDIATYPE_Stream);
    m_mt.SetSubtype(&GUID_NULL);
    return S_OK;
}

// --- the graph's source of pack members ---

HRESULT AddFilter_MovieAcReader(IGraphBuilder* graph, const MovieSource* source) {
    if (graph == nullptr || source == nullptr) return E_INVALIDARG;
    const RecordIndexDesc desc{source->folder, reinterpret_cast<const char*>(source->word1),
                               source->container, static_cast<LONG>(source->word3), source->stream};
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE record[8] = {};
    HRESULT hr = ReadIndexedRecord(&file, record, &desc);
    if (FAILED(hr)) return hr;
    // The record holds the size first, then the offset, both 32-bit little-endian: 00 10 00 00 00
    // 00 02 00 means 4096 bytes at 131072.
    const DWORD size = ReadLE32(record);
    const DWORD offset = ReadLE32(record + 4);

    hr = S_OK;
    auto* reader = new CMovieAcReader(nullptr, &hr);
    // From here the reader owns the file and closes it on a mapping failure. If its construction
    // failed it never received the handle, so the other branch closes it.
    if (SUCCEEDED(hr))
        hr = reader->Load(file, offset, size);
    else
        CloseHandle(file);
    if (FAILED(hr)) {
        reader->Release();
        return hr;
    }
    // The filter joins the graph before its output pin is rendered, because Render works on pins
    // of filters in the graph.
    graph->AddFilter(reader, nullptr);
    graph->Render(reader->GetPin(0));
    reader->Release();  // the graph holds it now
    return S_OK;
}

void InstallMovieSourceFilter() {
    g_MovieRenderHooks.renderMovieSource = &AddFilter_MovieAcReader;
}

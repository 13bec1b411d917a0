// The source filter of movies kept as members of movie packs: the member's bytes are mapped
// read-only from the open pack file and served to the graph straight from the view, never copied.
#pragma once

#include "graphics/movie_render.h"
#include "platform/dshow/streams.h"
#include "platform/kernel/win_types.h"

// Holds one Win32 file handle.
class CUiFileRW {
public:
    CUiFileRW() = default;
    virtual ~CUiFileRW();
    CUiFileRW(const CUiFileRW&) = delete;
    CUiFileRW& operator=(const CUiFileRW&) = delete;

    // Takes over an open handle; FALSE when a handle is already held.
    BOOL Attach(HANDLE handle);
    virtual void Close();

    HANDLE Handle() const { return handle_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A read-only mapping of a file with one mapped view.
class CReadMap {
public:
    CReadMap() = default;
    virtual ~CReadMap();
    CReadMap(const CReadMap&) = delete;
    CReadMap& operator=(const CReadMap&) = delete;

    // Sizes 0 map the whole file.
    BOOL Create(HANDLE file, DWORD sizeLow, DWORD sizeHigh);
    // Maps `length` bytes at `offset`; the view starts on the allocation granularity at or below
    // offset. Returns (and keeps) the address of byte `offset`, null on failure.
    const BYTE* Map(ULONGLONG offset, SIZE_T length);
    // FALSE when the view cannot be unmapped; both addresses then stay.
    BOOL Unmap();
    void CloseMapping();

    const BYTE* ViewBase() const { return view_; }
    const BYTE* Data() const { return data_; }

private:
    HANDLE mapping_ = nullptr;
    const BYTE* view_ = nullptr;
    const BYTE* data_ = nullptr;
};

// The allocation granularity views start on, refreshed from the system before every mapping.
DWORD MovieMapGranularity();

// An async reader serving one mapped member of a movie pack.
class CMovieAcReader : public CAsyncReader {
public:
    CMovieAcReader(IUnknown* outer, HRESULT* result);

    // Takes over the pack file (E_FAIL when a file is already held), then maps the member.
    HRESULT Load(HANDLE file, ULONGLONG offset, DWORD size);
    // Size 0 serves the whole file. The member must lie inside the file. Any failure closes the
    // mapping and the file and gives E_FAIL.
    HRESULT MapMember(ULONGLONG offset, DWORD size);

    const CReadMap& Mapping() const { return map_; }
    const BYTE* MappedData() const { return data_; }

protected:
    ~CMovieAcReader() override;

private:
    CMemStream stream_;
    CUiFileRW file_;
    CReadMap map_;
    const BYTE* data_ = nullptr;
};

// Looks the movie up through its index (folder, index file, pack name pattern, movies per pack,
// movie name), adds a reader of its member to the graph and renders the reader's output. Lookup
// and mapping failures are returned; the renderer reports them.
HRESULT AddFilter_MovieAcReader(IGraphBuilder* graph, const MovieSource* source);

// Makes AddFilter_MovieAcReader the movie renderer's source of pack members.
void InstallMovieSourceFilter();

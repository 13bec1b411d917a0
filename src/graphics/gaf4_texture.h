// GAF4 images into system-memory textures: one image at once on the calling thread or as a job
// on the worker thread, every image of a set into a texture array, and backgrounds and stand-up
// pictures by number with their mosaic areas.
#pragma once

#include "core/debug_hierarchy.h"
#include "core/worker_thread.h"
#include "graphics/texture.h"
#include "image/gaf4_loader.h"

class CEsMosaicArea;
class CSSurface;
class IRFile;

HRESULT Load4agToSTexture(CSTexture* target, SIZE* outSize, HANDLE file, UINT image, bool create,
                          INT x, INT y, D3DFORMAT fmt, const char* fileName, const void* nameKey,
                          UINT nameKeyLength);
// Opens the data folder + name; a missing name key is built from name.
HRESULT Load4agFileToSTexture(CSTexture* target, SIZE* outSize, const char* name, UINT image,
                              bool create, INT x, INT y, D3DFORMAT fmt, const void* nameKey,
                              UINT nameKeyLength);
// Queued forms (main thread only). The job works on its own duplicate of the handle.
HRESULT Load4agToSTextureAsync(CSTexture* target, SIZE* outSize, HANDLE file, UINT image,
                               bool create, INT x, INT y, D3DFORMAT fmt, const char* fileName,
                               const void* nameKey, UINT nameKeyLength, DWORD* outJobId,
                               DWORD boostAfterMs);
HRESULT Load4agFileToSTextureAsync(CSTexture* target, SIZE* outSize, const char* name, UINT image,
                                   bool create, INT x, INT y, D3DFORMAT fmt, const void* nameKey,
                                   UINT nameKeyLength, DWORD* outJobId, DWORD boostAfterMs);

// Numbered pictures, 512 to a file: backgrounds from the profile's background pattern, stand-up
// pictures from MakeBustupPath. With outJobId the load is queued (boost after 1000 ms).
HRESULT LoadBgImageToSTexture(CSTexture* target, UINT number, bool create, SIZE* outSize,
                              CEsMosaicArea* mosaic, DWORD* outJobId);
HRESULT LoadBustupImageToSTexture(CSTexture* target, UINT id, bool create, SIZE* outSize,
                                  CEsMosaicArea* mosaic, DWORD* outJobId);
// Numbers counted from 1.
bool GetBgImageSize(UINT number, SIZE* out);
bool GetBustupImageSize(UINT id, bool requireOrigin, SIZE* out);

// What a load job works from, in texture and surface form alike: the target, the picture's
// place, the file (positioned at the set) with the name that keys it, and the cancel flag. A job
// that owns its file closes it when it goes.
template <class Target>
struct Gaf4LoadJobData {
    Gaf4LoadJobData() = default;
    ~Gaf4LoadJobData();
    Gaf4LoadJobData(const Gaf4LoadJobData&) = delete;
    Gaf4LoadJobData& operator=(const Gaf4LoadJobData&) = delete;

    Target* target = nullptr;
    SIZE* outSize = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    UINT image = 0;
    BYTE create = 0;
    INT x = 0, y = 0;
    D3DFORMAT fmt = D3DFMT_UNKNOWN;
    char fileName[261] = {};
    BYTE nameKey[1024] = {};
    UINT nameKeyLength = 0;
    BYTE ownsFile = 0;
    volatile BYTE cancelled = 0;  // set by the job's Cancel, read by the decoder between rows
};

// A load job's run on the worker thread: the job's result (done, cancelled or failed) with the
// load's HRESULT as the second result; a created target is released again when the load fails.
template <class Target>
DWORD RunGaf4LoadJob(Gaf4LoadJobData<Target>* job, IThreadJobHandlerInterface* handler);
// "file=\"%s\", index=%u, handle=0x%08x"; E_INVALIDARG for a null buffer or size 0.
template <class Target>
HRESULT DescribeGaf4LoadJob(const Gaf4LoadJobData<Target>* job, char* buffer, DWORD size);

// A load job over its fields: the texture and surface jobs differ only in their target and name.
template <class Target>
class Gaf4LoadJob : public IThreadJob, public Gaf4LoadJobData<Target> {
public:
    DWORD Run(IThreadJobHandlerInterface* handler) override {
        return RunGaf4LoadJob(this, handler);
    }
    void Cancel() override { this->cancelled = 1; }
    HRESULT Describe(char* buffer, DWORD size) override {
        return DescribeGaf4LoadJob(this, buffer, size);
    }
};

// The worker job of the queued loads.
class CThreadJob_Load4agForSTexture final : public Gaf4LoadJob<CSTexture> {
public:
    const char* GetName() override { return "CThreadJob_Load4agForSTexture"; }
};

class CSTextureArray : public virtual CDebugHierarchy {
public:
    CSTextureArray() = default;
    ~CSTextureArray() override;
    CSTextureArray(const CSTextureArray&) = delete;
    CSTextureArray& operator=(const CSTextureArray&) = delete;

    UINT GetCount() const { return count_; }
    CSTexture* GetTexture(UINT i);
    void Clear();
    HRESULT Allocate(UINT n);
    HRESULT LoadImage(IGaf004Loader* loader, UINT image, CancelFunc cancel, void* arg);
    HRESULT Load4agFromHandle(HANDLE file, const char* fileName, CancelFunc cancel, void* arg);
    HRESULT Load4ag(IRFile* file, const char* fileName, CancelFunc cancel, void* arg);

private:
    CSTexture* textures_ = nullptr;
    UINT count_ = 0;
};

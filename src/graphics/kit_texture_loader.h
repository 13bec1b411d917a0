// Batches of pictures loaded as textures by the game screens: a screen adds its files, starts
// the batch, polls it once a frame and takes the textures by name. Decoding runs in worker jobs;
// the main thread opens the files, queues the jobs and uploads each finished picture into a
// video texture.
#pragma once

#include <vector>

#include "graphics/texture.h"

class CArchiveReader;

// A video texture, the system texture paired with it and the picture's size.
struct STextureRecord {
    CVTexture* video = nullptr;
    CSTexture* system = nullptr;
    DWORD reserved[4] = {};
    SIZE imageSize{0, 0};
};

// One requested picture: its texture record, then what the loaders keep of its load.
struct STextureLoadEntry : STextureRecord {
    INT loaded = 0;
    DWORD jobId = 0xFFFFFFFFu;
    INT createVideo = 0;
    INT index = -1;
    HANDLE file = INVALID_HANDLE_VALUE;
    char path[260] = {};
    INT started = 0;
    CArchiveReader* reader = nullptr;
    char name[260] = {};
};

constexpr DWORD kNoLoadJob = 0xFFFFFFFFu;

HRESULT CreateSquareVideoTexture(CVTexture** out, INT width, INT height, D3DFORMAT format,
                                 const char* name);
HRESULT UploadSystemToVideo(CVTexture* video, CSTexture* system);
HRESULT CreateVideoFromSystem(STextureRecord* record, CSTexture* system, D3DFORMAT format,
                              const char* name);
// Releases a texture record's video texture (with the graphics object) and its system texture
// (deleted), and zeroes the record.
void ReleaseTextureRecord(STextureRecord* record);

// The life cycle both loaders share.
class CTextureLoaderBase {
public:
    virtual ~CTextureLoaderBase();
    // Once a frame: TRUE when no job is pending any more (the textures of the finished ones are
    // uploaded by then).
    BOOL CheckLoaded();
    void CancelJobs();
    void Release();
    STextureLoadEntry* GetByIndex(UINT i) const {
        return i < entries_.size() ? entries_[i] : nullptr;
    }
    UINT GetCount() const { return static_cast<UINT>(entries_.size()); }

protected:
    CTextureLoaderBase() = default;
    virtual void ResetState() = 0;
    HRESULT NewEntry(STextureLoadEntry** out);
    void CloseFiles(STextureLoadEntry* e);

    std::vector<STextureLoadEntry*> entries_;
};

// PNG members of archives, by archive path and member name (or member index).
class CVarcMulTextureLoader final : public CTextureLoaderBase {
public:
    CVarcMulTextureLoader() { Reset(); }
    ~CVarcMulTextureLoader() override;
    void Reset() { state_ = 0; }
    HRESULT AddFile(const char* archive, const char* member, INT createVideo);
    HRESULT StartLoad();
    STextureLoadEntry* Get(const char* archive, const char* member) const;

private:
    void ResetState() override { Reset(); }
    DWORD state_ = 0;
};

// Images of GAF4 sets, by file and image number or image name, from the data folder or from
// one archive.
class CQor4agMTTextureLoader final : public CTextureLoaderBase {
public:
    CQor4agMTTextureLoader() { Reset(); }
    ~CQor4agMTTextureLoader() override;
    void Reset() {
        state_ = 0;
        archive_[0] = '\0';
    }
    // Names longer than the archive field are refused (E_INVALIDARG).
    HRESULT SetArchive(const char* archivePath);
    HRESULT AddFile(const char* file, INT index, INT createVideo);
    HRESULT AddFileByName(const char* file, const char* imageName, INT createVideo);
    HRESULT StartLoad();
    STextureLoadEntry* Find(const char* file, INT index) const;
    STextureLoadEntry* FindByName(const char* file, const char* imageName) const;

private:
    void ResetState() override { Reset(); }
    HRESULT ComposePath(const char* file, char* out) const;
    DWORD QueueImage(STextureLoadEntry* e, HANDLE file, const char* fileName);

    DWORD state_ = 0;
    char archive_[260] = {};
};

/*
 * Loads images into system textures through worker jobs and copies them to video textures on
 * request. Two loaders, one for PNG members of archives and one for GAF4 images, share a life
 * cycle: files are added, StartLoad opens them and queues the jobs, and CheckLoaded is polled
 * until it returns TRUE. Uploads happen inside CheckLoaded, on the calling thread. Jobs write into
 * the heap entries listed in entries_, so Release cancels the jobs before it frees the entries.
 */
#include "graphics/kit_texture_loader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/path_utils.h"
#include "core/report.h"
#include "core/worker_thread.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/png_texture.h"
#include "image/gaf4_query.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/win_error.h"

namespace {

// The part of a path after its last separator.
const char* NamePart(const char* path) {
    const char* a = std::strrchr(path, '\\');
    const char* b = std::strrchr(path, '/');
    // A path may mix both separators and the later one counts: "img/a\b.png" gives "b.png". The
    // result points into path.
    const char* cut = a > b ? a : b;
    return cut != nullptr ? cut + 1 : path;
}

// Copies text into a field of 260 bytes; false when it does not fit (a name or path cut to fit
// would name another file, so it is refused rather than shortened).
bool CopyField(char* field, const char* text) {
    if (std::strlen(text) >= 260) return false;
    std::strcpy(field, text);
    return true;
}

}  // namespace

HRESULT CreateSquareVideoTexture(CVTexture** out, INT width, INT height, D3DFORMAT format,
                                 const char* name) {
    // The longer side is rounded up, so a 300 by 200 image gets a 512 by 512 texture with one
    // level.
    const UINT edge = RoundUpPow2(static_cast<UINT>(width > height ? width : height));
    const HRESULT hr = g_Graphics.CreateTexture(out, edge, 1, format, false, name);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT UploadSystemToVideo(CVTexture* video, CSTexture* system) {
    // The system texture has to be attached before the update that copies from it. No detach
    // follows here; ReleaseTextureRecord does that.
    HRESULT hr = video->AttachSTexture(system);
    if (SUCCEEDED(hr)) hr = video->UpdateFromSTexture(false);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT CreateVideoFromSystem(STextureRecord* record, CSTexture* system, D3DFORMAT format,
                              const char* name) {
    const INT edge = static_cast<INT>(system->GetSize());
    HRESULT hr = CreateSquareVideoTexture(&record->video, edge, edge, format, name);
    if (FAILED(hr)) return hr;
    return UploadSystemToVideo(record->video, system);
}

// Either texture may be null. Only the STextureRecord part is reset at the end, so a load entry
// keeps its file and reader for Release to deal with.
void ReleaseTextureRecord(STextureRecord* record) {
    if (record->video != nullptr) {
        // Detached first, so the video texture does not go on referring to the system texture
        // deleted below.
        record->video->DetachSTexture();
        g_Graphics.ReleaseTexture(record->video);
    }
    if (record->system != nullptr) {
        record->system->Release();
        delete record->system;
    }
    *record = STextureRecord{};
}

// ---- the shared life cycle

CTextureLoaderBase::~CTextureLoaderBase() = default;

// The new entry is not in entries_ yet, so until the caller adds it, the caller must delete both
// it and its system texture on failure.
HRESULT CTextureLoaderBase::NewEntry(STextureLoadEntry** out) {
    auto* e = new (std::nothrow) STextureLoadEntry;
    if (e == nullptr) return E_OUTOFMEMORY;
    e->system = new (std::nothrow) CSTexture;
    if (e->system == nullptr) {
        delete e;
        return E_OUTOFMEMORY;
    }
    *out = e;
    return S_OK;
}

// Runs more than once per entry, so the handle is reset after closing. The reader is closed but
// kept; Release deletes it.
void CTextureLoaderBase::CloseFiles(STextureLoadEntry* e) {
    if (e->reader != nullptr) e->reader->Close();
    if (e->file != INVALID_HANDLE_VALUE) {
        CloseHandle(e->file);
        e->file = INVALID_HANDLE_VALUE;
    }
}

// TRUE means that no job was found pending, not that each image loaded; loaded is set only for a
// finished job. With one job done and one pending, the first is uploaded and the call returns
// FALSE.
BOOL CTextureLoaderBase::CheckLoaded() {
    BOOL allDone = TRUE;
    for (STextureLoadEntry* e : entries_) {
        if (e->jobId == kNoLoadJob) continue;
        // Polled here, not through PollJobHResult: a failed poll leaves the entry to the next
        // check, and a load that did not finish is dropped without a report.
        DWORD state = 0, result2 = 0;
        if (g_ThreadWorker.PollJob(e->jobId, &state, &result2) != WORKER_OK) continue;
        if (state == JOB_PENDING) {
            allDone = FALSE;
            continue;
        }
        e->jobId = kNoLoadJob;
        if (state != JOB_DONE) {
            if (e->file != INVALID_HANDLE_VALUE) CloseHandle(e->file);
            e->file = INVALID_HANDLE_VALUE;
            continue;
        }
        e->loaded = 1;
        CloseFiles(e);
        // loaded speaks for the system texture alone: a failed upload is reported but does not
        // clear it. A video texture already in the entry is refilled, not replaced.
        if (e->createVideo != 0) {
            if (e->video != nullptr)
                UploadSystemToVideo(e->video, e->system);
            else
                CreateVideoFromSystem(e, e->system, D3DFMT_UNKNOWN, "UnKnown");
        }
    }
    if (!allDone) return FALSE;
    CancelJobs();
    return TRUE;
}

void CTextureLoaderBase::CancelJobs() {
    for (STextureLoadEntry* e : entries_) {
        // The job reads through the entry's file handle, so it is cancelled before CloseFiles.
        if (e->jobId != kNoLoadJob) {
            g_ThreadWorker.CancelJob(e->jobId);
            g_ThreadWorker.Resume();
            e->jobId = kNoLoadJob;
        }
        CloseFiles(e);
    }
}

void CTextureLoaderBase::Release() {
    // Jobs hold pointers to the system texture and imageSize, so they are cancelled before
    // anything is freed. Entry pointers handed out earlier are dead afterwards.
    CancelJobs();
    for (STextureLoadEntry* e : entries_) {
        ReleaseTextureRecord(e);
        CloseFiles(e);
        delete e->reader;
        delete e;
    }
    entries_.clear();
    ResetState();
}

// ---- PNG members of archives

CVarcMulTextureLoader::~CVarcMulTextureLoader() {
    // The base destructor is defaulted and entries_ holds raw pointers, so without this call the
    // entries would leak.
    Release();
}

HRESULT CVarcMulTextureLoader::AddFile(const char* archive, const char* member, INT createVideo) {
    if (archive == nullptr || member == nullptr) return E_INVALIDARG;
    STextureLoadEntry* e = nullptr;
    HRESULT hr = NewEntry(&e);
    if (FAILED(hr)) return hr;
    if (!CopyField(e->name, member) || !CopyField(e->path, archive)) {
        delete e->system;
        delete e;
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    e->createVideo = createVideo;
    e->reader = new (std::nothrow) CArchiveReader;
    if (e->reader == nullptr) {
        delete e->system;
        delete e;
        return E_OUTOFMEMORY;
    }
    entries_.push_back(e);
    return S_OK;
}

// Entries already started are skipped, so this can be called again after adding more files. A
// failure releases every entry, including images loaded earlier.
HRESULT CVarcMulTextureLoader::StartLoad() {
    for (STextureLoadEntry* e : entries_) {
        if (e->started != 0) continue;
        e->started = 1;
        const HRESULT hr = e->index >= 0
                               ? OpenArchiveMemberByIndex(e->reader, e->path,
                                                          static_cast<DWORD>(e->index), nullptr)
                               : OpenArchiveMember(e->reader, e->path, e->name, nullptr);
        if (FAILED(hr)) {
            // Release deletes e and clears entries_, the list being walked, so the function must
            // return at once.
            Release();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        auto* job = new (std::nothrow) CThreadJob_LoadPngSetForSTexture;
        DWORD id = kNoLoadJob;
        if (job != nullptr &&
            SUCCEEDED(job->AddFile(e->reader->GetHandle(), e->system, &e->imageSize, true))) {
            if (g_ThreadWorker.RegisterJob(&id, job, 1000) != WORKER_OK) {
                delete job;
                id = kNoLoadJob;
            }
        } else {
            delete job;
        }
        e->jobId = id;
        if (id == kNoLoadJob) {
            Release();
            return E_INVALID_DATA;
        }
    }
    return S_OK;
}

// Both strings must match those given to AddFile exactly, case included. The entry may still be
// loading.
STextureLoadEntry* CVarcMulTextureLoader::Get(const char* archive, const char* member) const {
    if (archive == nullptr || member == nullptr) return nullptr;
    for (STextureLoadEntry* e : entries_)
        if (std::strcmp(e->name, member) == 0 && std::strcmp(e->path, archive) == 0) return e;
    return nullptr;
}

// ---- GAF4 images

CQor4agMTTextureLoader::~CQor4agMTTextureLoader() {
    Release();
}

// A non-empty path switches the loader from loose files to archive members. Set it before adding
// files, because ComposePath depends on it.
HRESULT CQor4agMTTextureLoader::SetArchive(const char* archivePath) {
    if (archivePath == nullptr || !CopyField(archive_, archivePath)) return E_INVALIDARG;
    return S_OK;
}

// out needs room for 260 bytes. Adding and finding both compose the path here, so equal arguments
// match.
HRESULT CQor4agMTTextureLoader::ComposePath(const char* file, char* out) const {
    if (archive_[0] != '\0') return CopyField(out, file) ? S_OK : E_INVALIDARG;
    // A path cut to fit would open another file: refused.
    const int n = std::snprintf(out, 260, "%s%s", GetDataFolder(), file);
    // snprintf returns the full length even when it cuts the text: a folder of 20 characters and a
    // file of 240 give 260, which leaves no room for the terminator.
    return n >= 0 && n < 260 ? S_OK : E_INVALIDARG;
}

HRESULT CQor4agMTTextureLoader::AddFile(const char* file, INT index, INT createVideo) {
    if (file == nullptr) return E_INVALIDARG;
    STextureLoadEntry* e = nullptr;
    HRESULT hr = NewEntry(&e);
    if (FAILED(hr)) return hr;
    hr = ComposePath(file, e->path);
    if (FAILED(hr)) {
        delete e->system;
        delete e;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    e->index = index;
    e->createVideo = createVideo;
    entries_.push_back(e);
    return S_OK;
}

HRESULT CQor4agMTTextureLoader::AddFileByName(const char* file, const char* imageName,
                                              INT createVideo) {
    if (file == nullptr || imageName == nullptr) return E_INVALIDARG;
    // Without an archive the tag is looked up now. With one, the index stays -1 and StartLoad
    // searches once the member is open.
    INT index = -1;
    if (archive_[0] == '\0') {
        UINT found = 0;
        const HRESULT hr =
            Find4agFileImageByTag(&found, file, NamePart(imageName), false, nullptr, 0);
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return hr;
        }
        index = static_cast<INT>(found);
    }
    STextureLoadEntry* e = nullptr;
    HRESULT hr = NewEntry(&e);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = ComposePath(file, e->path)) || !CopyField(e->name, imageName)) {
        delete e->system;
        delete e;
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    e->index = index;
    e->createVideo = createVideo;
    entries_.push_back(e);
    return S_OK;
}

// A failure comes back as kNoLoadJob. The size is not kept; reading it checks the index before a
// job is queued.
DWORD CQor4agMTTextureLoader::QueueImage(STextureLoadEntry* e, HANDLE file, const char* fileName) {
    if (e->index < 0) return kNoLoadJob;
    SIZE size{};
    if (FAILED(Get4agImageSize(file, fileName, static_cast<UINT>(e->index), &size)))
        return kNoLoadJob;
    DWORD id = kNoLoadJob;
    if (FAILED(Load4agToSTextureAsync(e->system, &e->imageSize, file, static_cast<UINT>(e->index),
                                      true, 0, 0, D3DFMT_UNKNOWN, fileName, nullptr, 0, &id, 1000)))
        return kNoLoadJob;
    return id;
}

HRESULT CQor4agMTTextureLoader::StartLoad() {
    for (STextureLoadEntry* e : entries_) {
        if (e->started != 0) continue;
        e->started = 1;
        if (archive_[0] != '\0') {
            e->reader = new (std::nothrow) CArchiveReader;
            if (e->reader == nullptr) {
                Release();
                return E_INVALID_DATA;
            }
            if (FAILED(OpenArchiveMember(e->reader, archive_, e->path, nullptr))) {
                // A member that cannot be opened only leaves its entry without a job, and the
                // others go on loading. Loose-file failures below release everything.
                e->jobId = kNoLoadJob;
                continue;
            }
            HANDLE h = e->reader->GetHandle();
            // A move by 0 returns the current position. The tag search may move the handle, so the
            // position is noted and put back before the image is queued.
            const DWORD at = SetFilePointer(h, 0, nullptr, FILE_CURRENT);
            if (e->index < 0) {
                UINT found = 0;
                if (SUCCEEDED(Find4agImageByTag(&found, h, NamePart(e->path), NamePart(e->name),
                                                false, nullptr, 0)))
                    e->index = static_cast<INT>(found);
            }
            SetFilePointer(h, static_cast<LONG>(at), nullptr, FILE_BEGIN);
            e->jobId = QueueImage(e, h, NamePart(e->path));
        } else {
            e->file = CreateFileA(e->path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (e->file == INVALID_HANDLE_VALUE) {
                // The error code is fetched first, as Release makes system calls that may
                // overwrite it, and it deletes e.
                const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
                Release();
                return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            }
            e->jobId = QueueImage(e, e->file, NamePart(e->path));
            if (e->jobId == kNoLoadJob) {
                Release();
                return E_INVALID_DATA;
            }
        }
    }
    return S_OK;
}

STextureLoadEntry* CQor4agMTTextureLoader::Find(const char* file, INT index) const {
    char path[260];
    if (file == nullptr || FAILED(ComposePath(file, path))) return nullptr;
    for (STextureLoadEntry* e : entries_)
        if (e->index == index && std::strcmp(e->path, path) == 0) return e;
    return nullptr;
}

// imageName must be the full string given to AddFileByName: it is stored whole, though only its
// last part is used for the tag search.
STextureLoadEntry* CQor4agMTTextureLoader::FindByName(const char* file,
                                                      const char* imageName) const {
    char path[260];
    if (file == nullptr || imageName == nullptr || FAILED(ComposePath(file, path))) return nullptr;
    for (STextureLoadEntry* e : entries_)
        if (std::strcmp(e->name, imageName) == 0 && std::strcmp(e->path, path) == 0) return e;
    return nullptr;
}

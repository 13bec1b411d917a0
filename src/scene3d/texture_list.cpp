/*
 * Takes the pictures of a scene from a 4ag image file to the video textures its materials use.
 * Entries are set up by CreateFromTable, or by Startup followed by SetTextureParam. LoadTexture
 * then fills the system textures at once, while LoadTextureAS queues one worker job per entry,
 * each with its own file handle. UpdateAll polls those jobs through IsLoadingFinished and, when
 * nothing is outstanding, uploads each entry with UpdateTexture; BindTextures comes last, since it
 * hands out the video textures made there. An entry's job id and file handle belong together until
 * the job ends or Clear drops both.
 */
#include "scene3d/texture_list.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/path_utils.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/worker_thread.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "image/gaf4_format.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/win_error.h"
#include "scene3d/scene_materials.h"

namespace {

constexpr const char* kSetParam = "CVanteloTextureList::SetTextureParam";
constexpr const char* kLoad = "CVanteloTextureList::LoadTexture";
constexpr const char* kLoadAS = "CVanteloTextureList::LoadTextureAS";
constexpr const char* kFinished = "CVanteloTextureList::IsLoadingFinished";
constexpr const char* kUpdate = "CVanteloTextureList::UpdateTexture";
constexpr DWORD kBoostAfterMs = 1000;

// The file name part of a path (after the last backslash or slash).
const char* TextureFileNameOf(const char* path) {
    const char* name = path;
    // The result points into path, so it lives only as long as path does. "a/b\c.4ag" gives
    // "c.4ag", a path without separators comes back whole, and one ending in a separator gives an
    // empty name.
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

}  // namespace

CVanteloTextureList::~CVanteloTextureList() {
    Clear();
}

bool CVanteloTextureList::IsLoaded(DWORD i) const {
    // SetTextureParam creates the CSTexture object before any picture is read, so the object alone
    // proves nothing; only its D3D texture shows that a load has taken place.
    return i < entries_.size() && entries_[i].system != nullptr &&
           entries_[i].system->GetD3DTexture() != nullptr;
}

HRESULT CVanteloTextureList::Startup(DWORD count) {
    // Clearing first cancels old jobs and frees old textures, and makes resize build every entry
    // with default values. If memory runs out, the list stays empty and not started.
    Clear();
    try {
        entries_.resize(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    started_ = true;
    return S_OK;
}

HRESULT CVanteloTextureList::SetTextureParam(DWORD index, DWORD picture, const char* name) {
    if (!started_)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR,
                             "%s - [%2d] FAILED. Don't Call \"Startup()\" Function. (CODE:0x%08X)",
                             kSetParam, index, E_NOT_READY);
    if (index >= entries_.size())
        return ReportHResult(
            E_INVALIDARG, SOURCE_POS, REPORT_ERROR,
            "%s - [%2d] FAILED. Invalid Argument. Index of The Element Is Exceeded. "
            "(make : %d, arg : %d) (CODE:0x%08X)",
            kSetParam, index, static_cast<int>(entries_.size()), index, E_INVALIDARG);
    SceneTexture& entry = entries_[index];
    // A queued job was given entry.system as its target, and that object is deleted below, so an
    // entry with a job id is refused. A failed or cancelled job keeps its id and blocks the entry
    // in the same way.
    if (entry.job != SCENE_NO_JOB)
        return ReportHResult(
            E_FAIL, SOURCE_POS, REPORT_ERROR,
            "%s - [%2d] FAILED. This Texture Does The Loading Waiting. (CODE:0x%08X)", kSetParam,
            index, E_FAIL);
    entry.picture = picture;
    entry.job = SCENE_NO_JOB;
    // A null name keeps the name already stored. Longer names are cut to 127 characters, and the
    // terminator is written by hand because strncpy adds none when it fills its limit.
    if (name != nullptr) {
        std::strncpy(entry.name, name, sizeof entry.name - 1);
        entry.name[sizeof entry.name - 1] = '\0';
    }
    delete entry.system;
    // With nothrow a failed allocation stores null over the pointer just deleted, so Clear will
    // not delete it a second time.
    entry.system = new (std::nothrow) CSTexture;
    if (entry.system == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR,
                             "%s - [%2d] FAILED. new CSTexture = 0x%08X. (CODE:0x%08X)", kSetParam,
                             index, 0, E_OUTOFMEMORY);
    return S_OK;
}

HRESULT CVanteloTextureList::CreateFromTable(SceneTextureTable* table) {
    if (table == nullptr) return E_INVALIDARG;
    Clear();
    // An empty table is a success that leaves the list not started; the load and update calls then
    // return S_OK without doing anything.
    if (table->Count() == 0) return S_OK;
    HRESULT hr = Startup(static_cast<DWORD>(table->Count()));
    if (FAILED(hr)) return hr;
    // Must come after Startup, whose Clear sets table_ back to null; BindTextures would otherwise
    // do nothing.
    table_ = table;
    DWORD i = 0;
    // The map's iteration order decides which index each name gets.
    for (const auto& [name, entry] : table->Map()) {
        hr = SetTextureParam(i++, entry.picture, name.c_str());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

DWORD CVanteloTextureList::FindFirstToLoad() const {
    for (DWORD i = 0; i < entries_.size(); ++i) {
        // GetCount() is one past the last index and tells LoadTexture that there is nothing to
        // load. The search gives that answer on reaching an entry without a picture as well as
        // when all are loaded.
        if (entries_[i].picture == SCENE_NO_PICTURE) return GetCount();
        if (!IsLoaded(i)) return i;
    }
    return GetCount();
}

HRESULT CVanteloTextureList::LoadTextureCommon(HANDLE file, const char* memberName, DWORD start,
                                               DWORD count) {
    if (file == INVALID_HANDLE_VALUE)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR,
                             "%s - FAILED (CODE:0x%08X) hFile = 0x00000000", kLoad, E_INVALIDARG);
    if (entries_.empty()) return S_OK;
    // The handle may stand at the start of a member inside an archive rather than at byte 0, so
    // the current position is kept as the origin of the image file.
    const DWORD base = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (base == INVALID_SET_FILE_POINTER)
        return ReportHResult(
            E_INVALIDARG, SOURCE_POS, REPORT_ERROR,
            "%s - SetFilePointer( hFile, 0, NULL, FILE_CURRENT ) == FAILED (CODE:0x%08X)", kLoad,
            E_INVALIDARG);
    // The caller keeps start + count within the entry count. Each round seeks back to base,
    // because loading the previous picture has moved the file position.
    for (DWORD i = start; i < start + count; ++i) {
        if (SetFilePointer(file, static_cast<LONG>(base), nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER)
            return ReportHResult(
                E_INVALIDARG, SOURCE_POS, REPORT_ERROR,
                "%s - SetFilePointer( hFile, %d, NULL, FILE_BEGIN ) == FAILED (CODE:0x%08X)", kLoad,
                base, E_INVALIDARG);
        SceneTexture& entry = entries_[i];
        if (entry.picture == SCENE_NO_PICTURE || IsLoaded(i)) continue;
        BYTE key[kGaf4KeyBufferSize];
        const UINT keyLength = Make4agKeyFromPath(memberName, key);
        const HRESULT hr = Load4agToSTexture(entry.system, nullptr, file, entry.picture, true, 0, 0,
                                             D3DFMT_UNKNOWN, memberName, key, keyLength);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                          "%s - [%2d] FAILED. (CODE:0x%08X) %s (IDX:%2d) (%s)", kLoad, i, hr,
                          memberName, entry.picture, entry.name);
            TaskExitErrorHResult(SOURCE_POS, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CVanteloTextureList::LoadTexture(const char* archivePath, const char* imagePath,
                                         DWORD count) {
    if (imagePath == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR,
                             "%s - FAILED (CODE:0x%08X) lpsz4agFileName = 0x00000000", kLoad,
                             E_INVALIDARG);
    if (entries_.empty()) return S_OK;
    const DWORD start = FindFirstToLoad();
    if (start >= GetCount()) return S_OK;
    // A count of 0, or one reaching past the end, becomes the rest of the list. With 5 entries
    // that all have pictures and load well, calls with count 2 start at 0, 2 and 4, and the last
    // is cut to 1.
    if (count == 0 || start + count > GetCount()) count = GetCount() - start;
    const char* memberName = TextureFileNameOf(imagePath);
    if (archivePath != nullptr) {
        CArchiveReader member;
        HRESULT hr =
            OpenArchiveMember(&member, TextureFileNameOf(archivePath), memberName, nullptr);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                          "%s - File Open Error. (CODE:0x%08X) (%s:%s)", kLoad, hr, archivePath,
                          imagePath);
            TaskExitErrorHResult(SOURCE_POS, hr);
            return hr;
        }
        // LoadTextureCommon leaves the handle open on success and on failure, so it is closed here
        // before the result is returned.
        hr = LoadTextureCommon(member.GetHandle(), memberName, start, count);
        member.Close();
        return hr;
    }
    HANDLE file =
        CreateFileA(imagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read before anything else is called, since reporting could replace the thread's last
        // error.
        const HRESULT hr = HResultFromLastError();
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, "%s - File Open Error. (CODE:0x%08X) (%s)",
                      kLoad, hr, imagePath);
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    const HRESULT hr = LoadTextureCommon(file, memberName, start, count);
    CloseHandle(file);
    return hr;
}

// Takes over a valid file handle: it is closed here when the entry needs no load or the job cannot
// be queued, and otherwise stored in the entry for the running job. The caller must not close it
// after this call.
HRESULT CVanteloTextureList::LoadTextureASCommon(DWORD index, HANDLE file, const char* memberName) {
    if (file == INVALID_HANDLE_VALUE)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR,
                             "%s - FAILED. (CODE:0x%08X) hFile = 0x00000000", kLoadAS,
                             E_INVALIDARG);
    SceneTexture& entry = entries_[index];
    if (entry.picture == SCENE_NO_PICTURE || IsLoaded(index)) {
        CloseHandle(file);
        return S_OK;
    }
    DWORD job = SCENE_NO_JOB;
    BYTE key[kGaf4KeyBufferSize];
    const UINT keyLength = Make4agKeyFromPath(memberName, key);
    const HRESULT hr =
        Load4agToSTextureAsync(entry.system, nullptr, file, entry.picture, true, 0, 0,
                               D3DFMT_UNKNOWN, memberName, key, keyLength, &job, kBoostAfterMs);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                      "%s - [%2d] FAILED. (CODE:0x%08X) %s (Idx:%d) (%s)", kLoadAS, index, hr,
                      memberName, entry.picture, entry.name);
        CloseHandle(file);
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    // From here the entry counts as loading until IsLoadingFinished collects the job or Clear
    // cancels it. Resetting reported lets the new job be polled even if an earlier one failed.
    entry.job = job;
    entry.file = file;
    entry.reported = false;
    return S_OK;
}

HRESULT CVanteloTextureList::LoadTextureAS(const char* archivePath, const char* imagePath) {
    if (imagePath == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR,
                             "%s - FAILED (CODE:0x%08X) lpsz4agFileName = 0x00000000", kLoadAS,
                             E_INVALIDARG);
    if (entries_.empty()) return S_OK;
    const char* memberName = TextureFileNameOf(imagePath);
    std::string dataPath = imagePath;
    DWORD start = 0;
    if (archivePath != nullptr) {
        CArchiveReader member;
        bool fromArchive = false;
        HRESULT hr =
            OpenArchiveMember(&member, TextureFileNameOf(archivePath), memberName, &fromArchive);
        if (FAILED(hr))
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                                 "%s - File Open Error. (CODE:0x%08X) (%s:%s)", kLoadAS, hr,
                                 archivePath, imagePath);
        // The member is opened only to learn where its data begins. If that is byte 4096 of the
        // archive, every handle opened below seeks to 4096 itself.
        start = SetFilePointer(member.GetHandle(), 0, nullptr, FILE_CURRENT);
        if (start == INVALID_SET_FILE_POINTER) {
            hr = HResultFromLastError();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                                 "%s - CSetFilePointer() FAILED. (CODE:0x%08X) (%s:%s)", kLoadAS,
                                 hr, archivePath, imagePath);
        }
        member.Close();
        // The image may also come from outside the archive; dataPath then stays imagePath, and
        // start is the position found in that opened file.
        if (fromArchive) dataPath = archivePath;
    }
    // No job may start while the jobs are queued; the worker's own paused state is kept.
    const bool pause = g_ThreadWorker.IsStarted() && !g_ThreadWorker.IsPaused();
    if (pause) g_ThreadWorker.Pause();
    HRESULT result = S_OK;
    // Every entry gets a handle of its own, because handles keep separate file positions and one
    // job's reads must not move another's.
    for (DWORD i = 0; i < entries_.size(); ++i) {
        HANDLE file = CreateFileA(dataPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            result = HResultFromLastError();
            ReportHResult(result, SOURCE_POS, REPORT_ERROR,
                          "%s - File Open Error. (CODE:0x%08X) (%s)", kLoadAS, result,
                          dataPath.c_str());
            TaskExitErrorHResult(SOURCE_POS, result);
            break;
        }
        if (SetFilePointer(file, static_cast<LONG>(start), nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER) {
            result = HResultFromLastError();
            ReportHResult(result, SOURCE_POS, REPORT_ERROR,
                          "%s - SetFilePointer( hFile, %d, 0, FILE_BEGIN ). (CODE:0x%08X) (%s)",
                          kLoadAS, start, result, dataPath.c_str());
            CloseHandle(file);
            TaskExitErrorHResult(SOURCE_POS, result);
            break;
        }
        result = LoadTextureASCommon(i, file, memberName);
        if (FAILED(result)) break;
    }
    // Failures inside the loop use break rather than return so that this line is reached;
    // otherwise the worker would stay paused. Jobs queued before the failure remain queued.
    if (pause) g_ThreadWorker.Resume();
    return result;
}

// Storing the invalid value makes a second call harmless, so Clear can run on entries whose file
// was closed when their job ended.
void CVanteloTextureList::CloseEntryFile(SceneTexture& entry) {
    if (entry.file != INVALID_HANDLE_VALUE) CloseHandle(entry.file);
    entry.file = INVALID_HANDLE_VALUE;
}

// Returns true only when every entry, with no job left, is loaded or has no picture; an empty list
// is finished too. A job collected in this pass is not counted until the next one: with two
// entries loaded and the third's job just done, finished is 2 and the result false, and the next
// call returns true. The error output carries a job's failure only in the call that discovers it.
bool CVanteloTextureList::IsLoadingFinished(HRESULT* error) {
    if (error != nullptr) *error = S_OK;
    DWORD finished = 0;
    for (DWORD i = 0; i < entries_.size(); ++i) {
        SceneTexture& entry = entries_[i];
        if (entry.job == SCENE_NO_JOB) {
            if (IsLoaded(i) || entry.picture == SCENE_NO_PICTURE) ++finished;
            continue;
        }
        if (entry.reported) continue;  // a cancelled or failed job never finishes
        // Polled here, not through PollJobHResult: each state has a message of its own, and a
        // failed poll leaves the entry as it is.
        DWORD state = 0, result2 = 0;
        const DWORD code = g_ThreadWorker.PollJob(entry.job, &state, &result2);
        if (code == WORKER_OK) {
            if (state == JOB_PENDING) continue;
            if (state == JOB_CANCELLED) {
                Report(SOURCE_POS, REPORT_ERROR, "%s - Load Cancel. (Result2:0x%08X) (%s)",
                       kFinished, result2, entry.name);
                // The job id is kept, so the entry never counts as finished, while reported stops
                // the message from repeating on each poll. A cancelled job leaves the error output
                // at S_OK.
                entry.reported = true;
                CloseEntryFile(entry);
                return false;
            }
            if (state == JOB_FAILED) {
                const HRESULT hr = static_cast<HRESULT>(result2);
                Report(SOURCE_POS, REPORT_ERROR,
                       "%s - Handler Error. (Result1:0x%08X) (Result2:0x%08X) (%s)", kFinished,
                       state, result2, entry.name);
                TaskExitErrorHResult(SOURCE_POS, hr);
                entry.reported = true;
                CloseEntryFile(entry);
                if (error != nullptr) *error = hr;
                return false;
            }
            // Any other state means the job is over, so its file can be closed. Whether a texture
            // came out of it is judged by IsLoaded on the next call.
            entry.job = SCENE_NO_JOB;
            CloseEntryFile(entry);
            continue;
        }
        // The worker no longer knows this id, so polling on would lead nowhere; the entry is
        // treated as one without a job.
        if (code == WORKER_UNKNOWN_ID) {
            entry.job = SCENE_NO_JOB;
            CloseEntryFile(entry);
            continue;
        }
        Report(SOURCE_POS, REPORT_ERROR, "%s - GetResult() Error. (CODE:0x%08X) (%s)", kFinished,
               code, entry.name);
    }
    return finished == entries_.size();
}

HRESULT CVanteloTextureList::UpdateTexture(DWORD index) {
    if (entries_.empty() || index >= entries_.size()) return S_OK;
    SceneTexture& entry = entries_[index];
    // Entries without a loaded picture are skipped as a success, which lets UpdateAll pass over
    // those that have none.
    if (entry.system == nullptr || entry.system->GetD3DTexture() == nullptr) return S_OK;
    const UINT size = entry.system->GetWidth();
    // The second attempt exists for a size change. With a 256 px video texture and a 512 px
    // picture, the first attempt drops the old texture, and the second creates one of 512 px and
    // uploads. If the width still differs after that, the result is E_FAIL.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (entry.video == nullptr) {
            HRESULT hr =
                g_Graphics.CreateTexture(&entry.video, size, 0, D3DFMT_UNKNOWN, false, entry.name);
            if (FAILED(hr)) {
                entry.video = nullptr;
                ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                              "%s - [%2d] Create Texture FAILED. (CODE:0x%08X) (size : %d px) (%s)",
                              kUpdate, index, hr, size, entry.name);
                TaskExitErrorHResult(SOURCE_POS, hr);
                return hr;
            }
            hr = entry.video->AttachSTexture(entry.system);
            if (FAILED(hr)) {
                ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                              "%s - [%2d] Attach Texture FAILED. (CODE:0x%08X) (size : %d px) (%s)",
                              kUpdate, index, hr, size, entry.name);
                TaskExitErrorHResult(SOURCE_POS, hr);
                return hr;
            }
        }
        if (entry.video->GetWidth() == size) {
            // A texture given up by ReleaseTemporarily is brought back with TempRestore; one still
            // present gets a plain upload from its system texture.
            if (!entry.video->IsTempReleased()) {
                const HRESULT hr = entry.video->UpdateFromSTexture(true);
                if (FAILED(hr)) {
                    ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                                  "%s - [%2d] Update FAILED. (CODE:0x%08X) (%s)", kUpdate, index,
                                  hr, entry.name);
                    TaskExitErrorHResult(SOURCE_POS, hr);
                    return hr;
                }
            } else {
                const HRESULT hr = entry.video->TempRestore();
                if (FAILED(hr)) {
                    ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                                  "%s - [%2d] SurrenderRestore FAILED. (CODE:0x%08X) (%s)", kUpdate,
                                  index, hr, entry.name);
                    TaskExitErrorHResult(SOURCE_POS, hr);
                    return hr;
                }
            }
            return S_OK;
        }
        // The picture changed size: a video texture of the new size replaces the old one.
        entry.video->DetachSTexture();
        g_Graphics.ReleaseTexture(entry.video);
        entry.video = nullptr;
    }
    return E_FAIL;
}

HRESULT CVanteloTextureList::UpdateAll() {
    if (entries_.empty()) return S_OK;
    HRESULT error = S_OK;
    // E_NOT_READY means call again later, but it is also what comes back after a cancelled job, or
    // on the calls following the one that returned a failed job's code.
    if (!IsLoadingFinished(&error)) return error != S_OK ? error : E_NOT_READY;
    for (DWORD i = 0; i < entries_.size(); ++i)
        if (FAILED(UpdateTexture(i))) return E_FAIL;
    return S_OK;
}

void CVanteloTextureList::BindTextures() {
    // Only CreateFromTable sets table_, so a list filled by hand has nothing to bind. The table
    // receives the pointer current at this call; when UpdateTexture has replaced a video texture,
    // the call must be repeated. Entries without a video texture bind null.
    if (table_ == nullptr) return;
    for (const SceneTexture& entry : entries_) {
        SceneTextureName* name = table_->Find(entry.name);
        if (name == nullptr) continue;
        name->texture = entry.video != nullptr ? entry.video->GetD3DTexture() : nullptr;
    }
}

// System textures are kept, and a later UpdateTexture restores the video ones.
void CVanteloTextureList::ReleaseTemporarily() {
    for (SceneTexture& entry : entries_)
        if (entry.video != nullptr && !entry.video->IsTempReleased())
            entry.video->RequestTempRelease();
}

void CVanteloTextureList::Clear() {
    for (SceneTexture& entry : entries_) {
        // The job was handed both the file and the system texture, so it is cancelled before
        // either of them goes away.
        if (entry.job != SCENE_NO_JOB) {
            g_ThreadWorker.CancelJob(entry.job);
            entry.job = SCENE_NO_JOB;
        }
        CloseEntryFile(entry);
        if (entry.video != nullptr) {
            // Detached first so that the video texture is not left tied to the system texture
            // deleted below.
            entry.video->DetachSTexture();
            g_Graphics.ReleaseTexture(entry.video);
            entry.video = nullptr;
        }
        delete entry.system;
        entry.system = nullptr;
    }
    entries_.clear();
    table_ = nullptr;
    started_ = false;
}

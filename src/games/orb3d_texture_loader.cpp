/*
 * Decodes a list of PNG pictures from archives as one worker job. AddRequest fills the map before
 * the job runs, Run walks it and leaves each picture in its request's entry, and the cancelled
 * flag stops the work both between requests and inside the decoder. The first failure ends the
 * job, with the pictures loaded so far kept in their entries.
 */
#include "games/orb3d_texture_loader.h"

#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/graphics.h"
#include "graphics/png_texture.h"
#include "platform/kernel/cp932_literal.h"

namespace {

const char* const kOpenFailed = KQ_CP932("オープンに失敗: %d or \"%s\" in \"%s\"");
const char* const kLoadFailed = KQ_CP932("ロードに失敗: %d or \"%s\" in \"%s\"");

// The decoder calls this with the loader as its argument; a nonzero result asks it to give up.
UINT LoaderCancelled(void* arg) {
    return static_cast<COrb3DTextureLoader*>(arg)->cancelled != 0 ? 1 : 0;
}

}  // namespace

void ReleaseLoadEntry(SOrb3DLoadEntry* entry) {
    if (entry != nullptr) entry->texture.Release();
}

COrb3DTextureLoader::~COrb3DTextureLoader() {
    // The job is cancelled before the entries are freed, because Run writes into them.
    if (jobId != kNoOrb3DJob) {
        g_ThreadWorker.CancelJob(jobId);
        g_ThreadWorker.Resume();
        jobId = kNoOrb3DJob;
    }
    for (auto& [key, request] : requests) {
        ReleaseLoadEntry(request.entry.get());
        request.entry.reset();
    }
    requests.clear();
}

void COrb3DTextureLoader::AddRequest(DWORD key, const char* archive, const char* member,
                                     INT index) {
    // A key used twice keeps only the later request, and its old entry is dropped with any picture
    // in it.
    SOrb3DTextureRequest& r = requests[key];
    r.archive = archive != nullptr ? archive : "";
    r.member = member != nullptr ? member : "";
    r.index = index;
    r.entry = std::make_unique<SOrb3DLoadEntry>();
}

DWORD COrb3DTextureLoader::Run(IThreadJobHandlerInterface*) {
    for (auto& [key, r] : requests) {
        if (cancelled) return JOB_CANCELLED;
        CArchiveReader file;
        const HRESULT opened =
            r.index < 0 ? OpenArchiveMember(&file, r.archive.c_str(), r.member.c_str(), nullptr)
                        : OpenArchiveMemberByIndex(&file, r.archive.c_str(),
                                                   static_cast<DWORD>(r.index), nullptr);
        if (FAILED(opened)) {
            Report(SOURCE_POS, REPORT_ERROR, kOpenFailed, r.index, r.member.c_str(),
                   r.archive.c_str());
            return JOB_FAILED;
        }
        // Covers a request put into the public map without AddRequest.
        if (!r.entry) r.entry = std::make_unique<SOrb3DLoadEntry>();
        const HRESULT loaded =
            LoadPngToSTexture(&r.entry->texture, &r.entry->size, file.GetHandle(), r.member.c_str(),
                              D3DFMT_UNKNOWN, true, LoaderCancelled, this);
        // Closed before the result is looked at, so each return below leaves the file closed.
        file.Close();
        // Tested ahead of the general failure check, so that a cancelled load is not reported as
        // an error.
        if (loaded == E_CANCELLED) return JOB_CANCELLED;
        if (FAILED(loaded)) {
            Report(SOURCE_POS, REPORT_ERROR, kLoadFailed, r.index, r.member.c_str(),
                   r.archive.c_str());
            return JOB_FAILED;
        }
    }
    return JOB_DONE;
}

/*
 * Loads the window skins in the background and answers look-ups into them. StartWindowSkinLoading
 * registers a job that reads the definition, parses it into g_SkinDatabase, loads one image list
 * per image set and raises g_WindowSkinsLoaded last. The look-ups read the database and the list
 * array without testing that flag or taking a lock, so they belong after it is set.
 * ReleaseWindowSkins empties both and lowers the flag, which lets a new job be registered.
 */
#include "text/text_setup.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/path_utils.h"
#include "core/report.h"
#include "core/worker_thread.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/graphics.h"
#include "platform/kernel/debug_output.h"

std::atomic<bool> g_WindowSkinsLoaded{false};

namespace {

constexpr char kSkinArchive[] = "wnd.arc";
constexpr char kSkinBase[] = "skin";
constexpr char kSkinMember[] = "skin.def";

// Element i holds the images of the database's image set i, so an index from FindImageSet serves
// here too; the two must be filled and emptied together.
std::unique_ptr<AdvWindow::CSkinImageList[]> g_SkinImageLists;

// The bytes of an open file or member, from its start.
HRESULT ReadWhole(IRFile* file, std::vector<BYTE>* out) {
    DWORD size = 0;
    HRESULT hr = file->GetSize32(&size);
    if (FAILED(hr)) return hr;
    try {
        // A failed allocation becomes an HRESULT here, so the job can report it like any other
        // failure.
        out->resize(size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // An empty file succeeds without a read, as data() of an empty vector may be null.
    return size == 0 ? S_OK : file->Read(out->data(), size);
}

// The definition: a loose "skin.def" (text) or "skin.bin" (binary) in the data folder wins over
// the member of the archive.
HRESULT LoadSkinDefinition() {
    char base[520];
    const int n = std::snprintf(base, sizeof base, "%s%s", GetDataFolder(), kSkinBase);
    // The 4 bytes held back are for the extension: a base of at most 515 characters, 4 more and
    // the terminator just fill the 520 bytes of path.
    if (n < 0 || static_cast<size_t>(n) >= sizeof base - 4)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char path[520];
    bool binary = false;
    std::vector<BYTE> bytes;
    HRESULT hr = FindDefOrBin(path, sizeof path, base, &binary);
    if (SUCCEEDED(hr)) {
        CPartialFile file;
        hr = OpenLooseFile(&file, path);
        if (SUCCEEDED(hr)) hr = ReadWhole(&file, &bytes);
        // Only a missing loose file leads to the archive. One that exists but cannot be opened or
        // read has already failed the load above, so a broken override is not hidden by the
        // archive's copy.
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    } else if (hr == E_FILE_NOT_FOUND) {
        // The archive member is the text form, whatever the search left in the flag.
        binary = false;
        CArchiveReader member;
        hr = OpenArchiveMember(&member, kSkinArchive, kSkinMember, nullptr);
        if (SUCCEEDED(hr)) hr = ReadWhole(&member, &bytes);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    } else {
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Parsed from the bytes read above rather than through the open handle (Load): the same
    // parser gives the same skins, and a loose file and an archive member are read one way.
    hr = AdvWindow::g_SkinDatabase.LoadMemory(bytes.data(), static_cast<DWORD>(bytes.size()),
                                              binary);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

class CThreadJob_WindowSkinInit final : public IThreadJob {
public:
    const char* GetName() override { return "CThreadJob_WindowSkinInit"; }
    // Reaches a load in progress through AnswerCancel; between the steps Run asks the handler
    // instead.
    void Cancel() override { cancel_ = 1; }

    // Cancellation is polled before and after the definition and before each image set. A run that
    // is cancelled or fails leaves what it has loaded in place, with g_WindowSkinsLoaded still
    // false.
    DWORD Run(IThreadJobHandlerInterface* handler) override {
        if (Cancelled(handler)) return JOB_CANCELLED;
        HRESULT hr = LoadSkinDefinition();
        if (FAILED(hr)) return Fail(handler, hr);
        if (Cancelled(handler)) return JOB_CANCELLED;
        const DWORD count = AdvWindow::g_SkinDatabase.GetImageSetCount();
        // A definition that names no image set counts as damaged and fails the job.
        if (count == 0) return Fail(handler, E_BAD_RECORD);
        g_SkinImageLists.reset(new (std::nothrow) AdvWindow::CSkinImageList[count]);
        if (g_SkinImageLists == nullptr) return Fail(handler, E_OUTOFMEMORY);
        for (DWORD i = 0; i < count; ++i) {
            if (Cancelled(handler)) return JOB_CANCELLED;
            hr = LoadImageSet(kSkinArchive, AdvWindow::g_SkinDatabase.GetImageSetName(i),
                              &g_SkinImageLists[i]);
            // Tested before the general failure check, so that a cancelled load ends as
            // JOB_CANCELLED and stores no error result.
            if (hr == E_CANCELLED) {
                DebugTrace(SOURCE_POS, "%s : cancel\n", "");
                return JOB_CANCELLED;
            }
            if (FAILED(hr)) return Fail(handler, hr);
        }
        handler->Lock();
        // Comes after the last image list, so whoever sees true finds every list loaded. Being
        // atomic, it can be read by StartWindowSkinLoading without the handler's lock.
        g_WindowSkinsLoaded = true;
        handler->Unlock();
        return JOB_DONE;
    }

private:
    static bool Cancelled(IThreadJobHandlerInterface* handler) {
        if (!handler->IsCancelRequested()) return false;
        DebugTrace(SOURCE_POS, "%s : cancel\n", "");
        return true;
    }
    // The return value of Run says only that the job failed; the HRESULT itself travels through
    // SetResult2.
    static DWORD Fail(IThreadJobHandlerInterface* handler, HRESULT hr) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        handler->SetResult2(static_cast<DWORD>(hr));
        return JOB_FAILED;
    }
    // Polled by CSkinImageList::Load, with the address of cancel_ as arg. The volatile access
    // makes each poll read the byte afresh.
    static UINT AnswerCancel(void* arg) { return *static_cast<volatile BYTE*>(arg) != 0 ? 1 : 0; }

    HRESULT LoadImageSet(const char* archive, const char* name, AdvWindow::CSkinImageList* list) {
        if (archive == nullptr || name == nullptr || list == nullptr)
            return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        CArchiveReader member;
        HRESULT hr = OpenArchiveMember(&member, archive, name, nullptr);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        hr = list->Load(&g_Graphics, member.GetHandle(), name, AnswerCancel,
                        const_cast<BYTE*>(&cancel_));
        if (hr == E_CANCELLED)
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
        else if (FAILED(hr))
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return hr;
    }

    volatile BYTE cancel_ = 0;
};

}  // namespace

HRESULT StartWindowSkinLoading(DWORD* outJobId) {
    if (outJobId == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (g_WindowSkinsLoaded) return S_OK;
    auto* job = new (std::nothrow) CThreadJob_WindowSkinInit;
    if (job == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD code = g_ThreadWorker.RegisterJob(outJobId, job, 1000);
    // A refused job still belongs to this function and is deleted here; after a successful
    // registration it is not touched again.
    if (code != 0) {
        delete job;
        return ReportHResult(NonzeroToHResult(code), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Destroys the image lists, so no pointer obtained from GetWindowSkinImageList may be used
// afterwards.
void ReleaseWindowSkins() {
    AdvWindow::g_SkinDatabase.Clear();
    g_SkinImageLists.reset();
    g_WindowSkinsLoaded = false;
}

DWORD FindWindowSkinIndex(const char* name) {
    // The cast picks the overload for a const skin; the null says that only the index is wanted.
    const DWORD index = AdvWindow::g_SkinDatabase.FindSkin(
        name, static_cast<const AdvWindow::CSkinDatabase::CSkinData**>(nullptr));
    if (index == AdvWindow::CSkinDatabase::kNotFound) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return index;
}

AdvWindow::CSkinDatabase::CSkinData* FindWindowSkin(const char* name) {
    AdvWindow::CSkinDatabase::CSkinData* skin = nullptr;
    if (AdvWindow::g_SkinDatabase.FindSkin(name, &skin) == AdvWindow::CSkinDatabase::kNotFound) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return skin;
}

AdvWindow::CSkinImageList* GetWindowSkinImageList(const char* imageSetName) {
    const DWORD index = AdvWindow::g_SkinDatabase.FindImageSet(imageSetName);
    // The name alone is not enough: the job fills the database before it allocates the array, so a
    // set can be known while there is no list for it yet.
    if (index == AdvWindow::CSkinDatabase::kNotFound || g_SkinImageLists == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return &g_SkinImageLists[index];
}

// The shell's folder chooser and item lists.
#include "platform/dialogs/shell_folder.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/win_error.h"
#include "platform/user/message.h"

namespace {

// Runs the folder chooser and packs the chosen path into an item list of its own form: the four
// bytes of kMagic, the path, a terminator. SHBrowseForFolderA first lets the program's callback
// send a start folder to a chooser window, where BrowserProc stores it through g_browser, and then
// asks the toolkit or the headless queue for the answer. SHGetPathFromIDListA accepts only lists
// that begin with the tag. Lists come from malloc, so ShellMalloc::Free, CoTaskMemFree and ILFree
// can each release them.
constexpr char kMagic[4] = {'K', 'Q', 'I', 'D'};

class ShellMalloc final : public platform::RefCounted<IMalloc> {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        if (!object) return E_POINTER;
        *object = this;
        AddRef();
        return S_OK;
    }
    // A size of 0 becomes 1 because malloc(0) may return null, which the caller would take for a
    // failure.
    void* Alloc(SIZE_T size) override { return std::malloc(size ? size : 1); }
    void* Realloc(void* block, SIZE_T size) override {
        // Here a size of 0 could also free the block, leaving the caller with a dangling pointer.
        return std::realloc(block, size ? size : 1);
    }
    void Free(void* block) override { std::free(block); }
    // The standard C heap cannot tell a block's size or whether it owns a block, so this and
    // DidAlloc answer -1 for unknown.
    SIZE_T GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}
};

ShellMalloc* TheMalloc() {
    static ShellMalloc* m = [] {
        auto* p = new ShellMalloc();
        return p;
    }();
    return m;
}

// A path of 7 bytes such as C:\Data takes 4 + 7 + 1 = 12 bytes. The caller owns the block; null
// means that memory ran out.
LPITEMIDLIST MakeList(const std::string& path) {
    auto* block = static_cast<char*>(std::malloc(sizeof kMagic + path.size() + 1));
    if (!block) return nullptr;
    std::memcpy(block, kMagic, sizeof kMagic);
    std::memcpy(block + sizeof kMagic, path.c_str(), path.size() + 1);
    return reinterpret_cast<LPITEMIDLIST>(block);
}

// The chooser window the callback talks to: it keeps the selection asked for.
struct Browser {
    std::string selection;
};
// Points to a local of the running SHBrowseForFolderA, null when none runs. A nested call saves
// the outer pointer and puts it back.
Browser* g_browser = nullptr;

LRESULT BrowserProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == BFFM_SETSELECTIONA && g_browser) {
        // A null lParam changes nothing, yet the message still counts as handled. An item list
        // that does not convert also leaves the selection as it was.
        if (wp && lp) {
            g_browser->selection = reinterpret_cast<const char*>(lp);
        } else if (!wp && lp) {
            char path[MAX_PATH] = {};
            if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lp), path))
                g_browser->selection = path;
        }
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void EnsureBrowserClass() {
    static std::once_flag once;
    // Once per process, since registering the same class name again would fail.
    std::call_once(once, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = BrowserProc;
        wc.lpszClassName = "KqFolderBrowser";
        RegisterClassExA(&wc);
        platform::user::SetClassShownElsewhere("KqFolderBrowser");
    });
}

}  // namespace

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
    using namespace platform::dialogs::detail;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    EnsureBrowserClass();
    Browser browser;
    Browser* outer = g_browser;
    g_browser = &browser;
    HWND window = CreateWindowExA(0, "KqFolderBrowser", info->lpszTitle, WS_POPUP, 0, 0, 0, 0,
                                  info->hwndOwner, nullptr, nullptr, nullptr);
    // The callback runs before the chooser opens, because browser.selection is handed over below
    // as the start folder.
    if (info->lpfn && window) info->lpfn(window, BFFM_INITIALIZED, 0, info->lParam);
    HWND top = info->hwndOwner ? TopLevelOf(info->hwndOwner) : nullptr;
    // Remembers whether the owner was enabled, so that one already disabled by something else
    // stays disabled afterwards.
    bool reenable = top && IsWindowEnabled(top);
    if (reenable) EnableWindow(top, FALSE);
    std::string chosen;
    bool ok;
    if (Front().Shown()) {
        ok = Front().ChooseFolder(info->hwndOwner, info->lpszTitle ? info->lpszTitle : "",
                                  browser.selection, &chosen);
    } else {
        ok = platform::dialogs::headless::detail::TakeFolderAnswer(browser.selection, &chosen);
    }
    // The owner may have been destroyed while the chooser ran. It is enabled before the chooser
    // window goes, so that it can take the activation back.
    if (reenable && IsWindow(top)) EnableWindow(top, TRUE);
    if (window) DestroyWindow(window);
    g_browser = outer;
    if (!ok) return nullptr;
    if (info->pszDisplayName) {
        size_t slash = chosen.find_last_of('\\');
        std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
        if (name.empty()) name = chosen;
        size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, name.data(), n);
        info->pszDisplayName[n] = '\0';
    }
    return MakeList(chosen);
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    if (!list || !path) return FALSE;
    const char* block = reinterpret_cast<const char*>(list);
    if (std::memcmp(block, kMagic, sizeof kMagic) != 0) {
        path[0] = '\0';
        return FALSE;
    }
    const char* p = block + sizeof kMagic;
    size_t n = std::strlen(p);
    // Too long a path is refused, not cut, as a cut path would name another folder. With MAX_PATH
    // at 260, 259 bytes and the terminator just fit.
    if (n >= MAX_PATH) {
        path[0] = '\0';
        return FALSE;
    }
    std::memcpy(path, p, n + 1);
    return TRUE;
}

// The reference added here belongs to the caller, who gives it back with Release.
HRESULT SHGetMalloc(IMalloc** malloc) {
    if (!malloc) return E_INVALIDARG;
    *malloc = TheMalloc();
    (*malloc)->AddRef();
    return S_OK;
}

void CoTaskMemFree(void* block) {
    std::free(block);
}
void ILFree(LPITEMIDLIST list) {
    std::free(list);
}

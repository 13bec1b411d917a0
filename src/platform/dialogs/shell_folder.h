// The folder chooser of the shell and its item lists: SHBrowseForFolderA, SHGetPathFromIDListA,
// SHGetMalloc. The chooser is modal over its owner; it is shown by the toolkit, or answered from
// the test's script when headless (headless_dialogs.h; cancelled when nothing was queued).
// Nothing in the programs shows it yet: only the voice export, which no screen of the game opens,
// asks for a folder.
//
// Item lists are our own: a block from the shell allocator naming one file-system folder by its
// program path (code page 932). Free them with the allocator's Free (or CoTaskMemFree / ILFree).
#pragma once

#include "platform/kernel/unknown.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

using LPITEMIDLIST = struct _ITEMIDLIST*;
using LPCITEMIDLIST = const struct _ITEMIDLIST*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;  // MAX_PATH bytes: the chosen folder's name
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOA = BROWSEINFOA*;

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_EDITBOX 0x00000010
#define BIF_NEWDIALOGSTYLE 0x00000040

// Messages of the chooser: the callback receives BFFM_INITIALIZED and may send BFFM_SETSELECTIONA
// (wParam TRUE: lParam is a path; FALSE: an item list) to the chooser window it is given.
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSELECTIONA (WM_USER + 102)

struct IMalloc : public IUnknown {
    virtual void* Alloc(SIZE_T size) = 0;
    virtual void* Realloc(void* block, SIZE_T size) = 0;
    virtual void Free(void* block) = 0;
    virtual SIZE_T GetSize(void* block) = 0;
    virtual int DidAlloc(void* block) = 0;
    virtual void HeapMinimize() = 0;
};
using LPMALLOC = IMalloc*;

// The chosen folder as an item list, null when cancelled.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
// Copies the folder's path (at most MAX_PATH bytes with the terminator); FALSE for a null or
// foreign list.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
// The shell allocator (one object; each call adds a reference).
HRESULT SHGetMalloc(IMalloc** malloc);
void CoTaskMemFree(void* block);
void ILFree(LPITEMIDLIST list);

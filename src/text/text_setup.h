// The text subsystem's start-up: the window skins, loaded once by a job on the worker thread
// ("skin.def" and the image sets it names, members of "wnd.arc"), and the look-ups of the skins
// and their image lists; the external characters and the font table have their own headers.
#pragma once

#include <atomic>

#include "platform/kernel/win_types.h"
#include "text/skin_database.h"
#include "text/skin_image_list.h"

// Set by the loading job, under the job's lock, once the database and the image lists are
// complete.
extern std::atomic<bool> g_WindowSkinsLoaded;

// Registers the loading job and stores its id; with the skins loaded already, 0 at once and no
// job (the id is left as it was).
HRESULT StartWindowSkinLoading(DWORD* outJobId);
// Empties the database and the image lists; the next start loads again.
void ReleaseWindowSkins();

// Index of the skin of that name (exact); none: reported, 0xFFFFFFFF.
DWORD FindWindowSkinIndex(const char* name);
// The skin of that name; none: reported, null.
AdvWindow::CSkinDatabase::CSkinData* FindWindowSkin(const char* name);
// The image list of the image set of that name (without regard to case); none: reported, null.
AdvWindow::CSkinImageList* GetWindowSkinImageList(const char* imageSetName);

// The UI item tree's root and the start-up and shut-down of the dialogs, the tray, the choice
// list and the pop-up menu.
#pragma once

#include "core/task_services.h"
#include "platform/kernel/win_types.h"

namespace DuVUR {
// The root of the UI item tree ("root", 1024 x 576), as the task controller drives it.
class CControl final : public ITaskUiControl {
public:
    bool Init();
    void Update(DWORD frameTime) override;
    void PushLayer() override { ++layer_; }
    void PopLayer() override {
        if (layer_ > 0) --layer_;
    }
    void Release() { initialised_ = false; }
    DWORD GetLayer() const { return layer_; }
    bool IsInitialised() const { return initialised_; }

private:
    bool initialised_ = false;
    DWORD layer_ = 0;
};
}  // namespace DuVUR

extern DuVUR::CControl g_UiRoot;

HRESULT InitShortcutMenu();
HRESULT InitSystemTray();
HRESULT InitChoiceList();
void ReleasePopupMenuWork();
void ReleaseQueryDialog();
void ReleaseMessageDialogSupport();
void ReleaseMessageDialog();
void ReleaseSystemTrayResources();
void ReleaseMenu();
HRESULT LoadShortcutMenuImage();
HRESULT LoadMessageDialogResources(const char* hdDataFolder);
HRESULT LoadQueryDialogResources(const char* hdDataFolder);
HRESULT UploadMessageDialogTextures();

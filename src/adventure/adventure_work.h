// The adventure task's work: everything the scenario needs while it plays. The task owns the
// interpreter, the multi-screen task, the message window, the click-wait icon, the tray and the
// shortcut menu, the scene objects' image buffer, and the task slots that the script commands
// fill; it writes all of it into a save file and rebuilds it from one.
#pragma once

#include <map>
#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "data/scenario_task.h"
#include "dialogs/menu.h"
#include "effects/focus_line.h"
#include "effects/shake.h"
#include "effects/smooth.h"
#include "effects/vibrate.h"
#include "graphics/texture.h"
#include "objects/image_buffer.h"
#include "objects/object_manager.h"
#include "platform/kernel/win_types.h"
#include "scene3d/adv_wed_object.h"
#include "sound/sound_manager.h"

class COV;
class IBootInter;

namespace AdvPart {

constexpr DWORD ADV_NAME_SIZE = 261;  // names of the 3D object and its animation, NUL included

// The ten task slots of the script commands, in their saved and aborted order.
enum CommandSlot : DWORD {
    SLOT_VIBRATE = 0,
    SLOT_EFFECT1 = 1,
    SLOT_EFFECT2 = 2,
    SLOT_SHAKE = 3,
    SLOT_FOCUS_LINES = 4,
    SLOT_BLUR = 5,
    SLOT_TRANSITION = 6,
    SLOT_FADE = 7,
    SLOT_CHOICE = 8,
    SLOT_EFFECT3 = 9,
    COMMAND_SLOTS = 10,
};

// Click-wait icon kinds (indexes of the skin's icon set); 8 hides the icon.
enum WaitIconKind : DWORD {
    ICON_PUSH = 0,
    ICON_BREAK = 1,
    ICON_PAGE_END = 2,
    ICON_AUTO = 3,
    ICON_SKIP = 4,
    ICON_FAST = 5,
    ICON_VOICE = 6,
    ICON_INVALID = 7,
    ICON_HIDDEN = 8,
};

// What a running effect needs to be made again after a load.
struct VibrateBlock {
    BYTE active = 0;
    DWORD drawPriority = 0;
    DWORD params[VIB_WORDS] = {};
};

struct ShakeBlock {
    BYTE active = 0;
    DWORD drawPriority = 0;
    ShakeParams params{};
};

struct FocusLineBlock {
    BYTE active = 0;
    DWORD drawPriority = 0;
    DWORD value = 0;
    FocusLineParams params;
};

struct BlurBlock {
    BYTE active = 0;
    DWORD drawPriority = 0;
    DWORD params[SMOOTH_WORDS] = {};  // strength, radius, level
};

struct WedObjectBlock {
    BYTE active = 0;
    DWORD parameter = 0;
    char name[ADV_NAME_SIZE] = {};
    BYTE visible = 0;
    char animation[ADV_NAME_SIZE] = {};
    BYTE animationFlag = 0;
    AdvWedObjectParams state;  // the task's parameter block, saved as "AdWO"
};

// A sound that a script variable holds. The variable holds a small handle into the table, never
// a pointer; the handle names the entry of the variable.
struct SoundHandleEntry {
    DWORD variableIndex = 0;
    DWORD soundNumber = 0;  // 1..: member (n - 1) % 256 of pack (n - 1) / 256; 0 none
    DWORD words[2] = {};
    DWORD handle = 0;
    std::unique_ptr<COV> sound;  // null when the sound could not be opened

    SoundHandleEntry();
    SoundHandleEntry(SoundHandleEntry&&) noexcept;
    SoundHandleEntry& operator=(SoundHandleEntry&&) noexcept;
    ~SoundHandleEntry();
};

class CTWork_Adventure : public ITaskWork {
public:
    CTWork_Adventure();
    ~CTWork_Adventure() override;
    CTWork_Adventure(const CTWork_Adventure&) = delete;
    CTWork_Adventure& operator=(const CTWork_Adventure&) = delete;
    const char* GetName() override { return "CTWork_Adventure"; }

    CTaskInfo* task = nullptr;
    CTaskInfo* multiScreenTask = nullptr;
    CTaskInfo* scenarioTask = nullptr;
    CTaskInfo* trayTask = nullptr;
    CTaskInfo* popupMenuTask = nullptr;
    CTaskInfo* gameEndBlockTask = nullptr;  // while it runs, ending the game is refused
    CTaskInfo* queryDialogTask = nullptr;
    AdvObject::CImageBuffer imageBuffer;
    CTaskInfo* windowTasks[1] = {};  // exactly one message window
    INT currentWindow = -1;
    CTaskInfo* waitIconTask = nullptr;
    INT waitIconWindow = -1;
    DWORD waitIconKind = ICON_HIDDEN;
    DWORD waitState = 0;  // end mode of the current text, 0..4
    BYTE videoReleased = 0;
    BYTE videoReleaseHeld = 0;
    ScriptCommandHandler savedCommandStep = nullptr;  // while a menu action runs
    DWORD savedCommandValue = 0;
    DWORD menuResult = 0;
    GsMenu::CMenu shortcutMenu;
    CVTexture* menuItemTexture = nullptr;
    CSTexture menuItemImage;
    BYTE loading = 1;
    BYTE byKeyboard = 0;
    BYTE busy = 0;  // between play states: start-up, sub-game, leaving, menu screen
    BYTE forceWaitIcon = 0;
    BYTE restartFromEntry = 0;
    BYTE gameEnded = 0;
    BYTE sceneRestartPending = 0;
    BYTE reservedFlag = 0;
    AdvObject::CManager objectStaging;
    AdvSound::CSndManager soundStaging;
    BYTE uiHidden = 0;
    BYTE windowWasVisible[1] = {};
    BYTE trayWasVisible = 0;
    BYTE waitIconWasVisible = 0;
    BYTE choiceWasVisible = 0;
    DWORD rewindIndex = 0;
    BYTE replayMode = 0;
    BYTE trayShown = 0;
    CTaskInfo* commandTasks[COMMAND_SLOTS] = {};
    CTaskInfo* wedObjectTask = nullptr;
    CTaskInfo* spareTask = nullptr;
    INT sequenceState = 0;  // below 0 while a sprite sequence runs
    CTaskInfo* sequenceTask = nullptr;
    // The movie-into-texture tasks: slot 0 for the movie commands' slot 0, slot 1 for the others.
    CTaskInfo* movieTextureTasks[2] = {};
    CTaskInfo* movieMosaicTask = nullptr;
    CTaskInfo* sceneEffectTask = nullptr;
    DWORD sceneEffectId = 0;  // 1..10; 0 none
    CTaskInfo* coverTask = nullptr;
    CTaskInfo* eventTask = nullptr;
    std::map<DWORD, SoundHandleEntry> soundHandles;  // keyed by variable index
    DWORD nextSoundHandle = 1;
    VibrateBlock vibrate;
    ShakeBlock shake;
    FocusLineBlock focusLines;
    BlurBlock blur;
    WedObjectBlock wedObject;
    IBootInter* bootObject = nullptr;  // owned; started while the adventure is suspended
};

// Stops and closes every sound of soundHandles and empties the table.
void ReleaseSoundHandles(CTWork_Adventure* work);

// The work behind a handler context's opaque adventure (checked: 0x80040204 for another class,
// E_POINTER for null).
HRESULT CastAdventureWork(ITaskWork* opaque, CTWork_Adventure** out);

}  // namespace AdvPart

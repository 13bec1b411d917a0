// The sound library: a task work that keeps named channels, each with a streaming player on a
// thread of its own, playing a member of a voice pack by number or a loose Ogg file by name from
// "SoundMg\BGM\", "SoundMg\SE\" and "SoundMg\VOICE\" under the data folder (locations, loop
// samples and voice groups may be set in "SoundMG\configDebug.ini"). The task's move step turns
// the requests stored in the channels into messages to the players, which report back through a
// callback. A channel whose sound cannot be opened (a missing pack or file) is reported and
// dropped, and the library goes on. The work is abstract: a derived class names it and gives the
// size of its pool.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/task_info.h"
#include "core/task_work.h"
#include "sound/stream_player.h"

struct SoundMgEntry;

// A player that knows the channel it belongs to.
class CAppAtAnytimeOV : public CAtAnytimeOV2 {
public:
    SoundMgEntry* entry = nullptr;
};

// What a play asks of the player (kept by the channel until the player has answered the open).
struct SoundMgOpenRequest {
    DWORD kind = 0;
    DWORD flags = 0;  // bit 0 by name, bit 1 loop, bit 2 fade and volume given
    DWORD byName = 0;
    char name[16] = {};
    DWORD number = 0;
    DWORD fade = 0;
    DWORD volume = 0;
    DWORD restart = 0;
};

// Status bits (written by the player thread).
constexpr DWORD kSoundMgThreadStarted = 0x1;
constexpr DWORD kSoundMgOpened = 0x2;
constexpr DWORD kSoundMgOpenFailed = 0x4;
constexpr DWORD kSoundMgPlaying = 0x8;
constexpr DWORD kSoundMgStopped = 0x20;
constexpr DWORD kSoundMgPoolEntry = 0x80000000u;
// Request bits.
constexpr DWORD kSoundMgPlayRequested = 0x1;
constexpr DWORD kSoundMgOpenPosted = 0x2;
constexpr DWORD kSoundMgFadeOutRequested = 0x8;
constexpr DWORD kSoundMgFadeVolumeGiven = 0x10000000;
constexpr DWORD kSoundMgLoop = 0x20000000;
constexpr DWORD kSoundMgByName = 0x80000000u;

struct SoundMgEntry {
    std::atomic<DWORD> status{0};
    LONG group = -1;
    CAppAtAnytimeOV player;
    SoundMgEntry* next = nullptr;
    char key[16] = {};
    char openedName[16] = {};
    char name[16] = {};
    DWORD number = 0;
    WORD kind = 0;
    WORD fade = 0;
    WORD volume = 0;
    DWORD request = 0;
    DWORD id = 0;  // how the player's callback finds the channel
    std::unique_ptr<SoundMgOpenRequest> openRequest;
};

// Play parameters: flags bit 1 loop (fade and volume are taken when flags is nonzero).
struct SoundMgParams {
    DWORD flags = 0;
    DWORD fade = 0;
    DWORD volume = 0;
};

class TWork_ISoundMg : public ITaskWork {
public:
    TWork_ISoundMg() = default;
    ~TWork_ISoundMg() override;
    virtual LONG PoolSize() = 0;

    // Sets the work on the task with the library's steps, makes the pool and starts its players.
    HRESULT Attach(CTaskInfo* task, DWORD userWord);

    HRESULT Play(const char* key, WORD kind, bool byName, DWORD number, const char* name,
                 char* hiddenNameOut, const SoundMgParams& params, DWORD category);
    SoundMgEntry* Find(const char* key) const;
    void Recycle(const char* key);
    // The run and release steps.
    TaskResult Run();
    void ReleaseAll();

    DWORD userWord = 0;
    std::map<std::string, SoundMgEntry*> entries;
    DWORD renameCounter = 0;
    std::vector<std::unique_ptr<SoundMgEntry>> pool;
    std::vector<SoundMgEntry*> freeEntries;
    SoundMgEntry* retiring = nullptr;

private:
    // A free pool entry, else a new one.
    SoundMgEntry* TakeEntry();
    SoundMgEntry* NewEntry();
    void DeleteEntry(SoundMgEntry* entry);
};

// The time the release step waits for each player thread.
constexpr DWORD kSoundMgQuitLimitMs = 5000;

HRESULT SoundMg_PlayNumber(CTaskInfo* task, const char* key, WORD kind, DWORD number,
                           char* hiddenNameOut, const SoundMgParams& params, DWORD category);
HRESULT SoundMg_PlayName(CTaskInfo* task, const char* key, WORD kind, const char* name,
                         char* hiddenNameOut, const SoundMgParams& params, DWORD category);
DWORD SoundMg_FadeOut(CTaskInfo* task, const char* key, WORD fadeMs);
DWORD SoundMg_FadeOutOthers(CTaskInfo* task, const char* key, const char* keepName, WORD fadeMs);
DWORD SoundMg_SetVolume(CTaskInfo* task, const char* key, WORD fadeMs, BYTE volume);
HRESULT SoundMg_IsStopped(CTaskInfo* task, const char* key);
DWORD SoundMg_Exists(CTaskInfo* task, const char* key);
void SoundMgRecycleEntry(CTaskInfo* task, const char* key);

// Category numbers of the three tasks.
constexpr DWORD kSoundMgBgm = 0;
constexpr DWORD kSoundMgSe = 1;
constexpr DWORD kSoundMgVoice = 2;
constexpr DWORD kSoundMgCategories = 3;

// The library the game plays its script-named sounds through: eight channels ready per category.
class TWork_SoundLibrary : public TWork_ISoundMg {
public:
    const char* GetName() override { return "TWork_SoundLibrary"; }
    LONG PoolSize() override { return 8; }
};

// The three category tasks (bgm, se, voice); a slot is empty while its task does not run.
extern CTaskInfo* g_SoundMgTasks[kSoundMgCategories];
// Creates the category tasks that do not run yet under parent; a failure is reported and returned.
HRESULT CreateSoundLibraryTasks(CTaskInfo* parent, DWORD movePriority);
// Ends the three tasks (their release step stops every channel).
void EndSoundLibraryTasks();

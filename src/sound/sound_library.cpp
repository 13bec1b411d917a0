/*
 * Runs named sound channels, each with a player of its own, for the bgm, se and voice tasks. Play
 * and fade-out calls set request bits on a channel, and Run turns these into messages to the
 * player. The player answers through EntryCallback, which sets status bits that Run reads on a
 * later pass. Channels come from a pool filled by Attach or are made when none is free; Recycle
 * puts them back or queues them for deletion. ReleaseAll asks the players to quit and waits for a
 * limited time before freeing the channels.
 */
#include "sound/sound_library.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/dir_walker.h"
#include "core/lib_utility.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/sync.h"
#include "sound/sound_file_patterns.h"
#include "sound/sound_kinds.h"
#include "sound/system_se.h"

namespace {

// The channels by id, for the player callback (whose user words are 32-bit).
std::mutex g_registryLock;
// Holds borrowed pointers: NewEntry adds a channel and DeleteEntry takes it out before freeing it.
std::map<DWORD, SoundMgEntry*> g_registry;
DWORD g_nextId = 1;

// An id that is no longer registered gives null, which EntryCallback answers with 0 without
// touching a channel.
SoundMgEntry* EntryOf(DWORD id) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = g_registry.find(id);
    return it == g_registry.end() ? nullptr : it->second;
}

// Copies at most 15 bytes of text into a 16-byte field without splitting a double-byte
// character.
void CopyName(char (&to)[16], const char* text) {
    std::memset(to, 0, sizeof to);
    size_t i = 0;
    const size_t length = std::strlen(text);
    while (i < length) {
        // With 14 single bytes followed by a double-byte character, the character would end at 16,
        // so 14 bytes are copied. A lead byte with nothing after it is dropped too.
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[i])) ? 2 : 1;
        if (i + step > 15 || i + step > length) break;
        i += step;
    }
    std::memcpy(to, text, i);
}

std::string ConfigPath() {
    std::string folder = GetDataFolder();
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + "SoundMG\\configDebug.ini";
}

// The category's folder of loose files (with a trailing backslash).
std::string CategoryFolder(CProfile* profile, const char* category) {
    std::string fallback = GetDataFolder();
    if (!fallback.empty() && fallback.back() != '\\') fallback += '\\';
    fallback += std::string("SoundMg\\") + category + "\\";
    char folder[MAX_PATH] = {};
    profile->SetSection("pathSound");
    profile->GetString(category, folder, sizeof folder, fallback.c_str());
    std::string out = folder[0] != 0 ? folder : fallback;
    // The text cannot be empty here, because the fallback ends in a backslash, so back() is valid.
    if (out.back() != '\\') out += '\\';
    return out;
}

// Looks up the volume group of a named voice by the first three characters of its name, so a name
// starting with 012 reads the key 012. Returns -1 when the settings file cannot be set or the key
// has no value.
LONG VoiceGroupOf(const char* name) {
    CProfile profile;
    const std::string path = ConfigPath();
    if (profile.SetFile(path.c_str()) != 0) return -1;
    profile.SetSection("VOICE.charVolumeIndex");
    char key[4] = {};
    std::strncpy(key, name, 3);
    char value[32] = {};
    profile.GetString(key, value, sizeof value, "");
    if (value[0] == 0) return -1;
    return static_cast<LONG>(std::strtol(value, nullptr, 10));
}

// The walk's find, per player thread (the walker's context word cannot hold a pointer).
thread_local std::string t_found;

int TakeFirstFile(DWORD, const char* fileName, CDirWalker* walker, LONG prefixLength) {
    // The find is the walker's folder part, prefixLength characters long, with the file name put
    // after it.
    t_found.assign(walker->GetPath(), static_cast<size_t>(prefixLength));
    t_found += fileName;
    return 0;
}

// Opens the request's sound into the player (on the player thread); 0 or -1.
int OpenRequest(CAppAtAnytimeOV* player, const SoundMgOpenRequest& request) {
    // The thread ends together with its sound, which is why Play may have to start a new one and
    // Run looks for ended threads.
    player->SetFlags(ATANY_END_THREAD_WHEN_STOPPED | ATANY_CLOSE_WHEN_STOPPED_OPEN);
    player->loopRequest = (request.flags & 2) != 0 ? 1 : 0;
    int result = -1;
    if (request.byName == 0) {
        // By number, voices are the one kind opened here; another kind or number 0 leaves the
        // result at -1.
        if (request.kind == 2 && request.number >= 1) {
            char path[MAX_PATH];
            // Numbers start at 1 and a pack holds 256 sounds: number 1 is member 0 of pack 0,
            // number 257 member 0 of pack 1.
            const DWORD index = request.number - 1;
            std::snprintf(path, sizeof path, GetSoundFilePatterns().voice, GetSoundDiscFolder(),
                          static_cast<int>(index / 256));
            result = player->OpenPackMember(path, index % 256);
        }
    } else {
        // The first character of the name picks the category: a digit for voices, b for BGM, s for
        // sound effects. Another character fails the request.
        const char first = request.name[0];
        const char* category = std::isdigit(static_cast<unsigned char>(first)) ? "VOICE"
                               : first == 'b'                                  ? "BGM"
                               : first == 's'                                  ? "SE"
                                                                               : nullptr;
        if (category == nullptr) return -1;
        CProfile profile;
        const std::string config = ConfigPath();
        profile.SetFile(config.c_str());
        const std::string folder = CategoryFolder(&profile, category);
        DWORD loopStart = 0;
        // A loop start is looked up for BGM and voices, by the sound's name; sound effects keep 0.
        if (std::strcmp(category, "SE") != 0) {
            char section[32];
            std::snprintf(section, sizeof section, "%s.sampleLoop", category);
            profile.SetSection(section);
            loopStart = profile.GetInt(request.name, 0);
        }
        // The wildcard lets the name be just the beginning of the file name.
        const std::string pattern = folder + request.name + "*.ogg";
        // The string outlives the call, so a find from an earlier request has to be cleared or it
        // would pass for this one's.
        t_found.clear();
        CDirWalker walker;
        walker.Walk(pattern.c_str(), 0, TakeFirstFile);
        if (t_found.empty()) return -1;
        result = player->OpenFile(t_found.c_str(), loopStart, 0);
    }
    // A sound that opens but cannot have its notifications set counts as a failed open.
    if (result == 0 && !player->SetNotifications()) result = -1;
    return result;
}

// Called by the player with the channel's id as user1. It records what happened in the status bits
// and leaves decisions to Run, except that opening and the play that follows are done from here.
int EntryCallback(CAtAnytimeOV_Core*, DWORD code, DWORD, DWORD, DWORD user1, DWORD) {
    SoundMgEntry* entry = EntryOf(user1);
    if (entry == nullptr) return 0;
    switch (code) {
        case ATANY_CB_STARTED:
            entry->status |= kSoundMgThreadStarted;
            return 0;
        case ATANY_CB_OPEN_REQUEST:
            return entry->openRequest != nullptr ? OpenRequest(&entry->player, *entry->openRequest)
                                                 : -1;
        case ATANY_CB_OPENED: {
            entry->status |= kSoundMgOpened;
            // Taking the request out of the channel frees it at the end of this block, so it is
            // used once.
            std::unique_ptr<SoundMgOpenRequest> request = std::move(entry->openRequest);
            if (request != nullptr && (request->flags & 4) != 0) {
                // Packs restart in bit 24, volume in bits 16 to 23 and the fade in the low 16
                // bits. Volume 128 with a fade of 500 and no restart is 0x008001F4.
                const DWORD play = (request->restart != 0 ? 1u << 24 : 0u) |
                                   (request->volume & 0xFF) << 16 | (request->fade & 0xFFFF);
                entry->player.Post(ATANY_PLAY, play, 0);
                // Set as soon as the play is posted, so a question asked before the player really
                // starts already finds the channel playing.
                entry->status |= kSoundMgPlaying;
            }
            return 0;
        }
        case ATANY_CB_OPEN_FAILED:
            entry->status |= kSoundMgOpenFailed;
            entry->openRequest.reset();
            return 0;
        case ATANY_CB_PLAY_STARTED:
            entry->status |= kSoundMgPlaying;
            return 0;
        case ATANY_CB_STOPPED:
            // Playing and stopped exclude each other here, since SoundMg_IsStopped looks at the
            // playing bit alone.
            entry->status = (entry->status | kSoundMgStopped) & ~kSoundMgPlaying;
            return 0;
        default:
            return 0;
    }
}

void ReportOpenFailure(const SoundMgEntry& entry) {
    if ((entry.request & kSoundMgByName) != 0)
        Report(SOURCE_POS, REPORT_ERROR, "sound library: channel \"%s\" cannot open \"%s\"",
               entry.key, entry.name);
    else
        Report(SOURCE_POS, REPORT_ERROR,
               "sound library: channel \"%s\" cannot open sound %u of kind %u", entry.key,
               entry.number, static_cast<DWORD>(entry.kind));
}

TaskResult* RunStep(TaskResult* out, CTaskInfo* task);

// The task's work as the library's (most often a TWork_SoundLibrary); null when it is none.
TWork_ISoundMg* LibraryWork(CTaskInfo* task) {
    return CastLikely<TWork_ISoundMg, TWork_SoundLibrary>(task->GetWork());
}

// The first step: holds the task until each pooled player has reported its thread started, then
// clears those bits and moves on to RunStep. Plays asked for in the meantime stay recorded on
// their channels until Run sees them.
TaskResult* StartStep(TaskResult* out, CTaskInfo* task) {
    TWork_ISoundMg* work = LibraryWork(task);
    if (work == nullptr) return SetTaskResult(out, TASK_DONE);
    for (const auto& entry : work->pool)
        if ((entry->status & kSoundMgThreadStarted) == 0) return SetTaskResult(out, TASK_DONE);
    for (const auto& entry : work->pool) entry->status &= ~kSoundMgThreadStarted;
    task->SetStep(RunStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* RunStep(TaskResult* out, CTaskInfo* task) {
    TWork_ISoundMg* work = LibraryWork(task);
    return SetTaskResult(out, work != nullptr ? work->Run() : TASK_DONE);
}

// Runs when the task is released. The work is taken off the task before it is deleted, so the task
// is not left pointing at freed memory.
TaskResult* ReleaseStep(TaskResult* out, CTaskInfo* task) {
    TWork_ISoundMg* work = LibraryWork(task);
    if (work != nullptr) {
        work->ReleaseAll();
        task->SetWork(nullptr);
        delete work;
    }
    return SetTaskResult(out, TASK_DONE);
}

// The common way in for the SoundMg calls: a null task, or one whose work is of another type, is
// reported and gives null.
TWork_ISoundMg* WorkOf(CTaskInfo* task) {
    TWork_ISoundMg* work = task != nullptr ? LibraryWork(task) : nullptr;
    if (work == nullptr) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return work;
}

}  // namespace

// After ReleaseStep this is a second call, which finds empty lists and does nothing.
TWork_ISoundMg::~TWork_ISoundMg() {
    ReleaseAll();
}

// Hands out the channel freed last. When none is free it makes one outside the pool, which lacks
// the pool bit and is deleted after use instead of being kept.
SoundMgEntry* TWork_ISoundMg::TakeEntry() {
    if (freeEntries.empty()) return NewEntry();
    SoundMgEntry* entry = freeEntries.back();
    freeEntries.pop_back();
    return entry;
}

SoundMgEntry* TWork_ISoundMg::NewEntry() {
    auto* entry = new (std::nothrow) SoundMgEntry;
    if (entry == nullptr) return nullptr;
    // The three category tasks share the counter and the map, and player callbacks read the map,
    // so both are changed under the lock.
    std::lock_guard<std::mutex> lock(g_registryLock);
    entry->id = g_nextId++;
    g_registry[entry->id] = entry;
    return entry;
}

void TWork_ISoundMg::DeleteEntry(SoundMgEntry* entry) {
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        // Taken out before the delete, so a later callback with this id finds nothing rather than
        // a freed channel.
        g_registry.erase(entry->id);
    }
    delete entry;
}

// Fills the pool, starts a player for each channel and hooks the work to the task. A player that
// fails to start is reported but does not stop the set-up.
HRESULT TWork_ISoundMg::Attach(CTaskInfo* task, DWORD word) {
    if (task == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    userWord = word;
    const LONG size = PoolSize();
    for (LONG i = 0; i < size; ++i) {
        SoundMgEntry* entry = NewEntry();
        if (entry == nullptr)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        entry->status = kSoundMgPoolEntry;
        // The pool owns the channel, while freeEntries and the name map just point to it.
        pool.emplace_back(entry);
        freeEntries.push_back(entry);
        if (FAILED(entry->player.Start(EntryCallback, entry->id, 0)))
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The task takes the work last, so after an earlier failure it still belongs to the caller,
    // who deletes it.
    task->SetWork(this);
    task->SetStep(StartStep, nullptr);
    task->SetReleaseProc(ReleaseStep);
    return S_OK;
}

SoundMgEntry* TWork_ISoundMg::Find(const char* key) const {
    if (key == nullptr) return nullptr;
    char cut[16];
    // The map holds names cut to 15 bytes, so the key is cut the same way or a longer one would
    // not be found.
    CopyName(cut, key);
    auto it = entries.find(cut);
    return it == entries.end() ? nullptr : it->second;
}

// Sets up a channel under the key and records the request; the sound is opened when Run next sees
// it. A channel already using the key is moved aside, not stopped, so the caller can fade it out
// by its hidden name.
HRESULT TWork_ISoundMg::Play(const char* key, WORD kind, bool byName, DWORD number,
                             const char* name, char* hiddenNameOut, const SoundMgParams& params,
                             DWORD category) {
    if (key == nullptr || (byName && name == nullptr))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char cut[16];
    CopyName(cut, key);
    auto it = entries.find(cut);
    if (it != entries.end()) {
        // The running channel goes on under a hidden name.
        char hidden[16];
        // A counter of 10 gives |0000000a. The caller's buffer must hold 16 bytes, and it is left
        // as it was when no channel was moved.
        std::snprintf(hidden, sizeof hidden, "|%08x", renameCounter++);
        SoundMgEntry* busy = it->second;
        entries.erase(it);
        CopyName(busy->key, hidden);
        entries[hidden] = busy;
        if (hiddenNameOut != nullptr) std::memcpy(hiddenNameOut, hidden, sizeof hidden);
    }
    SoundMgEntry* entry = TakeEntry();
    if (entry == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    CopyName(entry->key, cut);
    entries[cut] = entry;
    // A channel whose player ended with its last sound gets a new player thread.
    if (!entry->player.HasThread() || entry->player.WaitThread(0) != WAIT_TIMEOUT) {
        if (FAILED(entry->player.Start(EntryCallback, entry->id, 0)))
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
    }
    entry->kind = kind;
    entry->group = -1;
    if (byName) {
        CopyName(entry->name, name);
        // Assigning rather than adding wipes request bits left from the channel's last use.
        entry->request = kSoundMgByName;
        // The volume group is looked up for voices alone; -1 stands for none.
        if (category == kSoundMgVoice && std::isdigit(static_cast<unsigned char>(name[0])))
            entry->group = VoiceGroupOf(name);
    } else {
        entry->number = number;
        entry->request = 0;
        if (category == kSoundMgVoice && SoundIdToGroup(number) > 0)
            entry->group = static_cast<LONG>(SoundIdToGroup(number));
    }
    entry->request |= kSoundMgPlayRequested;
    // Nonzero flags mean that fade and volume are given, and bit 2 among them asks for a loop.
    // With flags of 0, both are left out of the open request.
    if (params.flags != 0) {
        entry->request |= kSoundMgFadeVolumeGiven;
        if ((params.flags & 2) != 0) entry->request |= kSoundMgLoop;
        entry->fade = static_cast<WORD>(params.fade);
        entry->volume = static_cast<WORD>(params.volume);
    }
    return S_OK;
}

// Frees the name at once, whatever becomes of the channel. Callers walking the map must collect
// names first, because the erase would break their iterator.
void TWork_ISoundMg::Recycle(const char* key) {
    SoundMgEntry* entry = Find(key);
    if (entry == nullptr) return;
    entries.erase(entry->key);
    if ((entry->status & kSoundMgPoolEntry) != 0) {
        // Drops the status bits of the last sound but keeps the pool mark, without which
        // ReleaseAll would free the channel twice.
        entry->status = kSoundMgPoolEntry;
        entry->request = 0;
        freeEntries.push_back(entry);
        return;
    }
    // A channel from outside the pool cannot be freed while its player may still call back, so it
    // waits in this list until Run has seen the thread end.
    entry->next = retiring;
    retiring = entry;
    if (entry->player.HasThread()) entry->player.Post(ATANY_QUIT, 0, 0);
}

// One pass over the channels: posts new opens, checks on pending ones, then passes on fade-outs.
// Afterwards it recycles failed and finished channels and frees the retired ones. A message that
// cannot be posted ends the pass with TASK_ERROR.
TaskResult TWork_ISoundMg::Run() {
    std::vector<std::string> failed;
    for (auto& [key, entry] : entries) {
        if ((entry->request & kSoundMgPlayRequested) != 0 &&
            (entry->request & kSoundMgOpenPosted) == 0) {
            auto request = std::make_unique<SoundMgOpenRequest>();
            request->kind = entry->kind;
            if ((entry->request & kSoundMgByName) != 0) {
                request->flags |= 1;
                request->byName = 1;
                std::memcpy(request->name, entry->name, sizeof request->name);
                std::memcpy(entry->openedName, entry->name, sizeof entry->openedName);
            } else {
                request->number = entry->number;
            }
            if ((entry->request & kSoundMgLoop) != 0) request->flags |= 2;
            if ((entry->request & kSoundMgFadeVolumeGiven) != 0) {
                request->flags |= 4;
                request->fade = entry->fade;
                request->volume = entry->volume;
            }
            // The request must be in place before the message goes out, because the player fetches
            // it from the channel when it handles the open.
            entry->openRequest = std::move(request);
            if (entry->player.Post(ATANY_OPEN, userWord, 0) != 0) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return TASK_ERROR;
            }
            entry->status &= ~kSoundMgStopped;
            entry->request |= kSoundMgOpenPosted;
        }
        if ((entry->request & kSoundMgPlayRequested) != 0 &&
            (entry->request & kSoundMgOpenPosted) != 0) {
            const DWORD status = entry->status;
            if ((status & kSoundMgOpenFailed) != 0) {
                // A sound that cannot be opened (a missing pack or file) is reported and its
                // channel dropped; the game plays on without it.
                ReportOpenFailure(*entry);
                failed.push_back(key);
                continue;
            }
            // While the open is pending the rest is skipped, so a fade-out asked for early stays
            // recorded and is posted once the sound is open.
            if ((status & kSoundMgOpened) == 0) continue;
            // With both bits gone, later passes no longer check the open and the channel can count
            // as finished once it stops.
            entry->request &= ~(kSoundMgPlayRequested | kSoundMgOpenPosted);
        }
        if ((entry->request & kSoundMgFadeOutRequested) != 0 &&
            (entry->status & kSoundMgStopped) == 0) {
            if (entry->player.Post(ATANY_FADEOUT, entry->fade, 0) != 0) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return TASK_ERROR;
            }
            entry->request &= ~kSoundMgFadeOutRequested;
        }
    }
    // Done after the loop, because Recycle erases from the map the loop was walking.
    for (const std::string& key : failed) Recycle(key.c_str());
    // A channel whose sound has stopped and whose player has ended leaves the map: its name
    // is free again and waits on it end.
    std::vector<std::string> ended;
    for (const auto& [key, entry] : entries) {
        if ((entry->status & kSoundMgStopped) != 0 &&
            (entry->request & kSoundMgPlayRequested) == 0 && entry->player.HasThread() &&
            entry->player.WaitThread(0) == 0)
            ended.push_back(key);
    }
    for (const std::string& key : ended) Recycle(key.c_str());
    while (retiring != nullptr) {
        SoundMgEntry* entry = retiring;
        retiring = entry->next;
        // Blocks until the player has acted on the quit posted by Recycle, after which no callback
        // can reach the channel.
        entry->player.WaitThread(INFINITE);
        DeleteEntry(entry);
    }
    return TASK_DONE;
}

// Ends all the players and frees the channels, whether pooled, outside the pool or retired. It can
// be called again, since it leaves every list empty.
void TWork_ISoundMg::ReleaseAll() {
    // Taken out of the work first, so that nothing reached while waiting finds them again.
    std::vector<std::unique_ptr<SoundMgEntry>> poolEntries = std::move(pool);
    pool.clear();
    std::vector<SoundMgEntry*> owned;
    for (auto& [key, entry] : entries)
        if ((entry->status & kSoundMgPoolEntry) == 0) owned.push_back(entry);
    for (SoundMgEntry* e = retiring; e != nullptr; e = e->next) owned.push_back(e);
    entries.clear();
    retiring = nullptr;
    freeEntries.clear();
    std::vector<SoundMgEntry*> all = owned;
    for (const auto& entry : poolEntries) all.push_back(entry.get());
    // All the quits are posted before the first wait, so the players wind down side by side and
    // the waits do not add up.
    for (SoundMgEntry* entry : all)
        if (entry->player.HasThread()) entry->player.Post(ATANY_QUIT, 0, 0);
    for (SoundMgEntry* entry : all) {
        if (entry->player.HasThread() && entry->player.WaitThread(kSoundMgQuitLimitMs) != 0)
            Report(SOURCE_POS, REPORT_WARNING, "sound library: a player thread did not end");
    }
    for (SoundMgEntry* entry : owned) DeleteEntry(entry);
    // Released from the smart pointer and deleted this way so that pooled channels leave the
    // registry too.
    for (auto& entry : poolEntries) DeleteEntry(entry.release());
}

HRESULT SoundMg_PlayNumber(CTaskInfo* task, const char* key, WORD kind, DWORD number,
                           char* hiddenNameOut, const SoundMgParams& params, DWORD category) {
    TWork_ISoundMg* work = WorkOf(task);
    if (work == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return work->Play(key, kind, false, number, nullptr, hiddenNameOut, params, category);
}

HRESULT SoundMg_PlayName(CTaskInfo* task, const char* key, WORD kind, const char* name,
                         char* hiddenNameOut, const SoundMgParams& params, DWORD category) {
    TWork_ISoundMg* work = WorkOf(task);
    if (work == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return work->Play(key, kind, true, 0, name, hiddenNameOut, params, category);
}

// Records the fade-out for Run to post. Returns 0 when it was recorded and 1 when there is no such
// channel.
DWORD SoundMg_FadeOut(CTaskInfo* task, const char* key, WORD fadeMs) {
    TWork_ISoundMg* work = WorkOf(task);
    SoundMgEntry* entry = work != nullptr ? work->Find(key) : nullptr;
    if (entry == nullptr) return 1;
    entry->fade = fadeMs;
    entry->request |= kSoundMgFadeOutRequested;
    return 0;
}

// Without a key it marks every channel of the task but keepName, including those running under
// hidden names. With a key it fades that one channel, unless it is the one to keep.
DWORD SoundMg_FadeOutOthers(CTaskInfo* task, const char* key, const char* keepName, WORD fadeMs) {
    TWork_ISoundMg* work = WorkOf(task);
    if (work == nullptr) return 1;
    const std::string keep = keepName != nullptr ? keepName : "";
    if (key == nullptr || key[0] == 0) {
        for (auto& [name, entry] : work->entries) {
            if (name == keep) continue;
            entry->fade = fadeMs;
            entry->request |= kSoundMgFadeOutRequested;
        }
        return 0;
    }
    if (keep == key) return 0;
    return SoundMg_FadeOut(task, key, fadeMs);
}

DWORD SoundMg_SetVolume(CTaskInfo* task, const char* key, WORD fadeMs, BYTE volume) {
    TWork_ISoundMg* work = WorkOf(task);
    SoundMgEntry* entry = work != nullptr ? work->Find(key) : nullptr;
    if (entry == nullptr) return 1;
    // Goes straight to the player without waiting for Run: volume 128 over 500 ms is sent as
    // 0x008001F4.
    entry->player.Post(ATANY_VOLUME, static_cast<DWORD>(volume) << 16 | fadeMs, 0);
    return 0;
}

HRESULT SoundMg_IsStopped(CTaskInfo* task, const char* key) {
    TWork_ISoundMg* work = WorkOf(task);
    SoundMgEntry* entry = work != nullptr ? work->Find(key) : nullptr;
    if (entry == nullptr) return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    // Answers 0 while the channel plays and 1 otherwise, so a channel still waiting for its sound
    // to open also gives 1. A name that is not in the map gives an error code instead.
    return (entry->status & kSoundMgPlaying) != 0 ? 0 : 1;
}

DWORD SoundMg_Exists(CTaskInfo* task, const char* key) {
    TWork_ISoundMg* work = WorkOf(task);
    // The answer is the reverse of a boolean: 0 means the channel exists.
    return work != nullptr && work->Find(key) != nullptr ? 0 : 1;
}

void SoundMgRecycleEntry(CTaskInfo* task, const char* key) {
    if (TWork_ISoundMg* work = WorkOf(task); work != nullptr) work->Recycle(key);
}

CTaskInfo* g_SoundMgTasks[kSoundMgCategories] = {};

// Makes one task with its own work per category and links it under the parent. A failure returns
// at once and leaves the categories made before it in place.
HRESULT CreateSoundLibraryTasks(CTaskInfo* parent, DWORD movePriority) {
    static const char* const kTaskNames[kSoundMgCategories] = {"bgm", "se", "voice"};
    for (DWORD category = 0; category < kSoundMgCategories; ++category) {
        // Categories that already have a task are skipped, so a repeated call fills in just the
        // missing ones.
        if (g_SoundMgTasks[category] != nullptr) continue;
        CTaskInfo* task = CreateTask(SOURCE_POS, &g_SoundMgTasks[category], kTaskNames[category]);
        if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        auto* work = new (std::nothrow) TWork_SoundLibrary;
        // The category index goes along as the user word that Run sends with each open message.
        HRESULT hr = work != nullptr ? work->Attach(task, category) : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // Attach failed before the task took the work, so it is freed here; its destructor
            // clears away the channels made so far.
            delete work;
            ReleaseTask(task, __FILE__, __LINE__);
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        task->SetPriority(movePriority);
        LinkTask(parent, task, 0);
    }
    return S_OK;
}

void EndSoundLibraryTasks() {
    for (CTaskInfo*& task : g_SoundMgTasks) EndTask(task);
}

/*
 * Turns the configuration file into one owned block of globals and gives other modules pointers
 * into it. ReadConfigFile fills a fresh block; once that succeeds, ReadApplicationConfig frees the
 * old one, installs the new one, hands out the character table, sound defaults, scenario name and
 * voice plates, and then has the per-character arrays allocated. FreeGameGlobals undoes this, with
 * the block itself going last. The getters return null while no block is installed. Deleting the
 * temporary save slot is independent of all this.
 */
#include "adventure/game_globals.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/report.h"
#include "data/application_title.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/local_scene_param.h"
#include "data/save_container.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/file_api.h"
#include "platform/user/msgbox.h"
#include "save/config_voice_plates.h"
#include "save/slot_operations.h"

BYTE PlayTimeSwitch = 0;
BYTE CheatFlag = 0;

namespace {

const char* const kTextConfigMissing = KQ_CP932("「Application.Config」が見つかりませんでした。");
const char* const kTextConfigFormat = KQ_CP932("「Application.Config」の書式（%s）が不正です。");
const char* const kTextConfigScenario =
    KQ_CP932("「Application.Config」の書式（シナリオ・エントリ）が不正です。");
const char* const kTextFieldEntries = KQ_CP932("Ａ");
const char* const kTextFieldSpan = KQ_CP932("Ｂ");
const char* const kTextFieldName = KQ_CP932("名前");

// What one read of the file fills; it replaces the globals only when the whole file was good.
struct GameGlobals {
    SApplicationConfig config{};
    std::vector<SAppCharacter> characters;  // the two plate cells of each character
    // One zero-filled block of N x 32 + 1 bytes; the name of character i starts at i x 32.
    std::unique_ptr<char[]> names;          // N name slots
    // Both characters[i].record and core's table point into this vector, so it must not be resized
    // once the entries are read.
    std::vector<CharacterEntry> records;    // the character table core keeps (at least one)
    SAppCharacter defaultCharacter{};
    CharacterEntry defaultRecord{};
    // defaultRecord.name points here, inside the same object, so a GameGlobals must stay at its
    // address; the unique_ptr can change hands without moving it.
    char defaultName[APP_CONFIG_NAME_SLOT] = {};
};

std::unique_ptr<GameGlobals> g_globals;

// Returns E_BAD_RECORD so that a format check can report, show the box and leave in one statement.
// LoadApplicationConfig drops this value and returns its own code.
HRESULT ConfigError(const SourcePos* at, const char* text) {
    Report(at, REPORT_ERROR, "%s", text);
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_ICONERROR);
    return E_BAD_RECORD;
}

HRESULT ConfigFormatError(const SourcePos* at, const char* field) {
    char text[256];
    // _TRUNCATE cuts a text that is too long instead of treating it as an invalid parameter.
    _snprintf_s(text, _TRUNCATE, kTextConfigFormat, field);
    return ConfigError(at, text);
}

DWORD BytesLeft(const CCdReader31& cursor) {
    const CCdReader3Factor* reader = cursor.GetReader();
    const BYTE* end = reader->GetDataPool() + reader->GetDataPoolSize();
    // A read pointer at or past the end gives 0; a plain subtraction would turn a negative
    // distance into a huge unsigned count.
    return cursor.GetReadPointer() < end ? static_cast<DWORD>(end - cursor.GetReadPointer()) : 0;
}

// 38 bytes: the first plate's four words, the second's four, three flags, the colour's bytes.
void ReadCharacterEntry(CCdReader31* c, SAppCharacter* character, CharacterEntry* record) {
    DWORD a[4], b[4];
    for (DWORD& v : a) v = c->ReadU32();
    for (DWORD& v : b) v = c->ReadU32();
    character->plate = {0,
                        0,
                        static_cast<LONG>(a[0]),
                        static_cast<LONG>(a[1]),
                        static_cast<LONG>(a[2]),
                        static_cast<LONG>(a[3]),
                        0};
    // The first field is not in the file but derived from the first plate: its third word plus 4,
    // so 96 there gives 100 here.
    character->plate2 = {static_cast<LONG>(a[2] + 4),
                         0,
                         static_cast<LONG>(b[0]),
                         static_cast<LONG>(b[1]),
                         static_cast<LONG>(b[2]),
                         static_cast<LONG>(b[3]),
                         0};
    record->listedOnSettingsSheet = c->ReadU8() != 0 ? 1 : 0;
    record->listedOnVoicePage = c->ReadU8() != 0 ? 1 : 0;
    record->enablesSettingsControls = c->ReadU8() != 0 ? 1 : 0;
    record->reserved = 0;
    const DWORD b0 = c->ReadU8(), b1 = c->ReadU8(), b2 = c->ReadU8();
    // The first byte ends up lowest: the bytes 0x10, 0x20, 0x30 give 0x302010.
    record->defaultColor = b0 | b1 << 8 | b2 << 16;
    character->record = record;
}

// Length byte and text into a slot of 32; a length the slot cannot hold, or text past the end
// of the data, is refused before anything is copied.
HRESULT ReadCharacterName(CCdReader31* c, char* slot) {
    if (BytesLeft(*c) < 1) return ConfigFormatError(SOURCE_POS, kTextFieldName);
    const DWORD length = c->ReadU8();
    // The longest accepted name has 31 bytes, which leaves one zero byte of the cleared slot
    // behind the text.
    if (length >= APP_CONFIG_NAME_SLOT || BytesLeft(*c) < length)
        return ConfigFormatError(SOURCE_POS, kTextFieldName);
    c->ReadMaskedString(slot, length, 0);
    return S_OK;
}

// which names the array that failed: 1 the characters, 2 the records, 3 the name slots.
HRESULT AllocationError(DWORD which) {
    return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextErrorParam, which, which);
}

// The file into a new set of globals.
HRESULT ReadConfigFile(const CCdReader3Factor* reader, GameGlobals* g) {
    CCdReader31 cursor;
    cursor.Attach(reader);
    DWORD offsets[2] = {};
    DWORD entries = 0;
    // A table too small for one entry is not walked at all; entries stays 0 and the count check
    // below refuses the file.
    if (reader->GetEntryTableSize() >= CD3_ENTRY_SIZE) {
        do {
            // Offsets are kept for the first two entries, but all are counted. A file with five
            // entries thus ends with entries at 5 and is refused without writing past the array.
            if (entries < 2) offsets[entries] = cursor.GetIndexWord(1);
            ++entries;
        } while (cursor.Next() == 0);
    }
    if (entries != 2) return ConfigFormatError(SOURCE_POS, kTextFieldEntries);

    SApplicationConfig& cfg = g->config;
    const DWORD scenarioLength = cursor.ReadU8();
    // At most 63 bytes pass, so the zero-initialised field keeps a terminator.
    if (scenarioLength >= APP_CONFIG_SCENARIO_MAX)
        return ConfigError(SOURCE_POS, kTextConfigScenario);
    cursor.ReadMaskedString(cfg.scenarioEntry, scenarioLength, 0);
    cfg.soundSwitches = cursor.ReadU32();
    for (DWORD& v : cfg.volumePercent) v = cursor.ReadU32();
    for (DWORD& v : cfg.defaultWords) v = cursor.ReadInt16();
    cfg.titleBgm = cursor.ReadU32();
    cfg.characterCount = cursor.ReadU32();
    cfg.voiceRowsPerPage = cursor.ReadU32();

    // The entries lie N x 38 apart, and the data must hold them and a length byte per name
    // before anything is allocated for them.
    const DWORD n = cfg.characterCount;
    // Computed in 64 bits because n comes straight from the file: 200,000,000 x 38 is
    // 7,600,000,000, which would wrap in a DWORD and could slip through the checks.
    const unsigned long long span = static_cast<unsigned long long>(n) * APP_CONFIG_ENTRY_SIZE;
    // With n = 3 the span is 114. The two offsets must differ by exactly that, and at least 114 +
    // 38 + 4 = 156 bytes must remain: three entries, the default entry and four length bytes.
    // Passing this also bounds the allocations below by the size of the file.
    if (offsets[1] < offsets[0] || offsets[1] - offsets[0] != span ||
        (span + APP_CONFIG_ENTRY_SIZE) + (n + 1ull) > BytesLeft(cursor))
        return ConfigFormatError(SOURCE_POS, kTextFieldSpan);

    try {
        g->characters.resize(n);
    } catch (const std::bad_alloc&) {
        return AllocationError(1);
    }
    try {
        // Never empty: core tells "no table" from an empty one by the pointer.
        g->records.resize(n > 0 ? n : 1);
    } catch (const std::bad_alloc&) {
        return AllocationError(2);
    }
    // The extra byte keeps the size above zero when n is 0, and the trailing parentheses clear the
    // block, which the names rely on for their terminators.
    g->names.reset(new (std::nothrow) char[static_cast<size_t>(n) * APP_CONFIG_NAME_SLOT + 1]());
    if (g->names == nullptr) return AllocationError(3);

    // The file holds the default entry first, then the N entries, then the names in the same order
    // with the default name first. The name pointers are set now although their text is read
    // later.
    ReadCharacterEntry(&cursor, &g->defaultCharacter, &g->defaultRecord);
    g->defaultRecord.name = g->defaultName;
    for (DWORD i = 0; i < n; ++i) {
        g->records[i].name = g->names.get() + static_cast<size_t>(i) * APP_CONFIG_NAME_SLOT;
        ReadCharacterEntry(&cursor, &g->characters[i], &g->records[i]);
    }
    HRESULT hr = ReadCharacterName(&cursor, g->defaultName);
    // Stops at the first bad name. The caller then drops the whole half-filled set.
    for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i)
        hr = ReadCharacterName(&cursor,
                               g->names.get() + static_cast<size_t>(i) * APP_CONFIG_NAME_SLOT);
    return hr;
}

// The configuration screen's voice page: its rows, two plates per character and the default two.
HRESULT HandVoicePlatesToSave(const GameGlobals& g) {
    std::vector<SRcCell> plates;
    try {
        // This is the one allocation here; with room for all plates reserved, the push_back calls
        // outside the try block cannot throw bad_alloc.
        plates.reserve(g.characters.size() * 2);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const SAppCharacter& c : g.characters) {
        plates.push_back(c.plate);
        plates.push_back(c.plate2);
    }
    const SRcCell defaults[2] = {g.defaultCharacter.plate, g.defaultCharacter.plate2};
    // The count is in characters, not plates: two characters pass 2 along with four plates,
    // ordered plate, plate2, plate, plate2.
    return SetConfigVoicePlates(g.config.voiceRowsPerPage, plates.data(),
                                static_cast<DWORD>(g.characters.size()), defaults);
}

}  // namespace

HRESULT ReadApplicationConfig(const CCdReader3Factor* reader) {
    if (reader == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The new set is built beside the old one, so a malformed file leaves the current globals in
    // place.
    auto next = std::make_unique<GameGlobals>();
    HRESULT hr = ReadConfigFile(reader, next.get());
    if (FAILED(hr)) return hr;

    // Has to come before the new set is installed: it resets g_globals and clears the table, so
    // running it later would throw away what was just read. It also runs on the first load, when
    // there is nothing to free.
    FreeGameGlobals();
    g_globals = std::move(next);
    const SApplicationConfig& cfg = g_globals->config;
    SetCharacterTable(g_globals->records.data(), static_cast<int>(cfg.characterCount));
    SetSettingsConfigDefaults(cfg.soundSwitches, cfg.volumePercent, cfg.defaultWords[0]);
    SetMainScenarioName(cfg.scenarioEntry);
    // From here on a failure returns with the new set already installed; FreeGameGlobals still
    // releases it.
    hr = HandVoicePlatesToSave(*g_globals);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);

    hr = AllocGlobalArrays();
    if (SUCCEEDED(hr)) hr = GetGameSystemInf()->AllocCharacterArrays();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT LoadApplicationConfig() {
    CCdReader3Factor reader;
    HRESULT hr = LoadCd3FromArchive(&reader, "Application.Config.cd3", "kq7710.bin");
    // A missing archive path and a missing file are shown with the same message and both come back
    // as E_FILE_NOT_FOUND. Other load failures show the format message but keep their own code.
    if (hr == E_FILE_NOT_FOUND || hr == E_PATH_NOT_FOUND) {
        ConfigError(SOURCE_POS, kTextConfigMissing);
        return E_FILE_NOT_FOUND;
    }
    if (FAILED(hr)) {
        ConfigFormatError(SOURCE_POS, kTextFieldEntries);
        return hr;
    }
    return ReadApplicationConfig(&reader);
}

void FreeGameGlobals() {
    ClearConfigVoicePlates();
    GetGameSystemInf()->ReleaseCharacterArrays();
    ReleaseGlobalArrays();
    // Core's table points into the records, so it is cleared before the block that owns them is
    // destroyed.
    SetCharacterTable(nullptr, 0);
    g_globals.reset();
}

const SApplicationConfig* GetApplicationConfig() {
    return g_globals != nullptr ? &g_globals->config : nullptr;
}

const SAppCharacter* GetAppCharacter(DWORD i) {
    if (g_globals == nullptr || i >= g_globals->characters.size()) return nullptr;
    return &g_globals->characters[i];
}

const SAppCharacter* GetDefaultAppCharacter() {
    return g_globals != nullptr ? &g_globals->defaultCharacter : nullptr;
}

HRESULT DeleteTemporarySave() {
    // Without a running title there is no slot pattern, so no file to delete.
    if (GetSlotFilePattern(GetApplicationTitleId())[0] == '\0') return S_OK;
    char path[MAX_PATH];
    if (!GetSlotPath(path, TEMPORARY_SAVE_SLOT)) return S_OK;
    DeleteFileA(path);
    return S_OK;
}

#include "core/game_res.h"

#include "core/report.h"
#include "platform/kernel/mbstring.h"

const KeyCommand g_keyCommands[KEY_COMMAND_COUNT] = {
    // 左クリック / (none)
    {0x1u,
     "\x8D\xB6\x83N\x83\x8A\x83"
     "b\x83N",
     ""},
    // 右クリック / (none)
    {0x2u,
     "\x89"
     "E\x83N\x83\x8A\x83"
     "b\x83N",
     ""},
    // 中クリック / (none)
    {0x4u,
     "\x92\x86\x83N\x83\x8A\x83"
     "b\x83N",
     ""},
    // 選択 ↑ / 選択カーソルを上方向に移動/上の項目を選択します。
    {0x8u, "\x91I\x91\xF0 \x81\xAA",
     "\x91I\x91\xF0\x83J\x81["
     "\x83\\\x83\x8B\x82\xF0\x8F\xE3\x95\xFB\x8C\xFC\x82\xC9\x88\xDA\x93\xAE/"
     "\x8F\xE3\x82\xCC\x8D\x80\x96\xDA\x82\xF0\x91I\x91\xF0\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // 選択 ↓ / 選択カーソルを下方向に移動/下の項目を選択します。
    {0x10u, "\x91I\x91\xF0 \x81\xAB",
     "\x91I\x91\xF0\x83J\x81["
     "\x83\\\x83\x8B\x82\xF0\x89\xBA\x95\xFB\x8C\xFC\x82\xC9\x88\xDA\x93\xAE/"
     "\x89\xBA\x82\xCC\x8D\x80\x96\xDA\x82\xF0\x91I\x91\xF0\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // 選択 ← / 選択カーソルを左方向に移動/左の項目を選択します。
    {0x20u, "\x91I\x91\xF0 \x81\xA9",
     "\x91I\x91\xF0\x83J\x81["
     "\x83\\\x83\x8B\x82\xF0\x8D\xB6\x95\xFB\x8C\xFC\x82\xC9\x88\xDA\x93\xAE/"
     "\x8D\xB6\x82\xCC\x8D\x80\x96\xDA\x82\xF0\x91I\x91\xF0\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // 選択 → / 選択カーソルを右方向に移動/右の項目を選択します。
    {0x40u, "\x91I\x91\xF0 \x81\xA8",
     "\x91I\x91\xF0\x83J\x81[\x83\\\x83\x8B\x82\xF0\x89"
     "E\x95\xFB\x8C\xFC\x82\xC9\x88\xDA\x93\xAE/\x89"
     "E\x82\xCC\x8D\x80\x96\xDA\x82\xF0\x91I\x91\xF0\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // 決定 / 決定します。
    {0x80u, "\x8C\x88\x92\xE8",
     "\x8C\x88\x92\xE8\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // キャンセル / キャンセルします。
    {0x100u, "\x83L\x83\x83\x83\x93\x83Z\x83\x8B",
     "\x83L\x83\x83\x83\x93\x83Z\x83\x8B\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // メニュー / メニューを表示します。
    {0x200u, "\x83\x81\x83j\x83\x85\x81[",
     "\x83\x81\x83j\x83\x85\x81[\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // 左方向切り替え / ※左方向切り替え
    {0x400u, "\x8D\xB6\x95\xFB\x8C\xFC\x90\xD8\x82\xE8\x91\xD6\x82\xA6",
     "\x81\xA6\x8D\xB6\x95\xFB\x8C\xFC\x90\xD8\x82\xE8\x91\xD6\x82\xA6"},
    // 右方向切り替え / ※右方向切り替え
    {0x800u,
     "\x89"
     "E\x95\xFB\x8C\xFC\x90\xD8\x82\xE8\x91\xD6\x82\xA6",
     "\x81\xA6\x89"
     "E\x95\xFB\x8C\xFC\x90\xD8\x82\xE8\x91\xD6\x82\xA6"},
    // 早送（既読＆未読） / 押している間、次へ進めます。
    {0x1000u, "\x91\x81\x91\x97\x81i\x8A\xF9\x93\xC7\x81\x95\x96\xA2\x93\xC7\x81j",
     "\x89\x9F\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x8A\xD4\x81"
     "A\x8E\x9F\x82\xD6\x90i\x82\xDF\x82\xDC\x82\xB7\x81"
     "B"},
    // 早送 / 押している間、次へ進めます。
    {0x2000u, "\x91\x81\x91\x97",
     "\x89\x9F\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x8A\xD4\x81"
     "A\x8E\x9F\x82\xD6\x90i\x82\xDF\x82\xDC\x82\xB7\x81"
     "B"},
    // 自動 / 一定の間隔で次へ進めます。
    {0x4000u, "\x8E\xA9\x93\xAE",
     "\x88\xEA\x92\xE8\x82\xCC\x8A\xD4\x8Au\x82\xC5\x8E\x9F\x82\xD6\x90i\x82\xDF\x82\xDC\x82\xB7"
     "\x81"
     "B"},
    // 履歴 / 履歴を表示します。
    {0x8000u, "\x97\x9A\x97\xF0",
     "\x97\x9A\x97\xF0\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // ウインドウの表示/消去 / ウインドウ類の表示/消去を行います。
    {0x10000u,
     "\x83"
     "E\x83"
     "C\x83\x93\x83h\x83"
     "E\x82\xCC\x95\\\x8E\xA6/\x8F\xC1\x8B\x8E",
     "\x83"
     "E\x83"
     "C\x83\x93\x83h\x83"
     "E\x97\xDE\x82\xCC\x95\\\x8E\xA6/\x8F\xC1\x8B\x8E\x82\xF0\x8Ds\x82\xA2\x82\xDC\x82\xB7\x81"
     "B"},
    // 次のグループに切り替え / 選択肢やアイコンのフォーカスを次のグループに移動します。
    {0x20000u, "\x8E\x9F\x82\xCC\x83O\x83\x8B\x81[\x83v\x82\xC9\x90\xD8\x82\xE8\x91\xD6\x82\xA6",
     "\x91I\x91\xF0\x8E\x88\x82\xE2\x83"
     "A\x83"
     "C\x83R\x83\x93\x82\xCC\x83t\x83H\x81[\x83J\x83X\x82\xF0\x8E\x9F\x82\xCC\x83O\x83\x8B\x81["
     "\x83v\x82\xC9\x88\xDA\x93\xAE\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // 前のグループに切り替え / 選択肢やアイコンのフォーカスを前のグループに移動します。
    {0x40000u, "\x91O\x82\xCC\x83O\x83\x8B\x81[\x83v\x82\xC9\x90\xD8\x82\xE8\x91\xD6\x82\xA6",
     "\x91I\x91\xF0\x8E\x88\x82\xE2\x83"
     "A\x83"
     "C\x83R\x83\x93\x82\xCC\x83t\x83H\x81[\x83J\x83X\x82\xF0\x91O\x82\xCC\x83O\x83\x8B\x81["
     "\x83v\x82\xC9\x88\xDA\x93\xAE\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // 設定 / 設定ダイアログを表示します。
    {0x80000u, "\x90\xDD\x92\xE8",
     "\x90\xDD\x92\xE8\x83_\x83"
     "C\x83"
     "A\x83\x8D\x83O\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // セーブ / セーブ画面を表示します。
    {0x100000u, "\x83Z\x81[\x83u",
     "\x83Z\x81[\x83u\x89\xE6\x96\xCA\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // ロード / ロード画面を表示します。
    {0x200000u, "\x83\x8D\x81[\x83h",
     "\x83\x8D\x81[\x83h\x89\xE6\x96\xCA\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81"
     "B"},
    // なし / (none)
    {0xFFFFFFFFu, "\x82\xC8\x82\xB5", ""},
};

namespace {
const CharacterEntry* g_characters = nullptr;
int g_characterCount = 0;

// Alternative names per character index: the first three characters have empty lists, the
// others none.
const char* const kNoAliases[] = {nullptr};
const char* const* AliasesOf(int index) {
    return index < 3 ? kNoAliases : nullptr;
}

const KeyCommand* FindKeyCommand(DWORD id) {
    for (const KeyCommand& row : g_keyCommands)
        if (row.id == id) return &row;
    return nullptr;
}

const CharacterEntry* Character(DWORD index) {
    if (g_characters == nullptr || index >= static_cast<DWORD>(g_characterCount)) return nullptr;
    return &g_characters[index];
}

const CharacterEntry* CheckedCharacter(DWORD index, const SourcePos* at) {
    const CharacterEntry* entry = Character(index);
    if (entry == nullptr) Report(at, REPORT_ERROR, kTextError);
    return entry;
}
}  // namespace

const char* GetKeyCommandName(DWORD id) {
    const KeyCommand* row = FindKeyCommand(id);
    return row != nullptr ? row->name : "unknown";
}

const char* GetKeyCommandDescription(DWORD id) {
    const KeyCommand* row = FindKeyCommand(id);
    return row != nullptr ? row->description : "unknown";
}

void SetCharacterTable(const CharacterEntry* entries, int count) {
    g_characters = entries;
    g_characterCount = entries != nullptr && count > 0 ? count : 0;
}

const char* GetCharacterName(DWORD index) {
    const CharacterEntry* entry = Character(index);
    return entry != nullptr && entry->name != nullptr ? entry->name : "unknown";
}

BYTE IsListedOnSettingsSheet(DWORD index) {
    const CharacterEntry* entry = CheckedCharacter(index, SOURCE_POS);
    return entry != nullptr ? entry->listedOnSettingsSheet : 0;
}

BYTE IsListedOnVoicePage(DWORD index) {
    const CharacterEntry* entry = CheckedCharacter(index, SOURCE_POS);
    return entry != nullptr ? entry->listedOnVoicePage : 0;
}

BYTE EnablesSettingsControls(DWORD index) {
    const CharacterEntry* entry = CheckedCharacter(index, SOURCE_POS);
    return entry != nullptr ? entry->enablesSettingsControls : 0;
}

DWORD GetCharacterDefaultColor(DWORD index) {
    const CharacterEntry* entry = CheckedCharacter(index, SOURCE_POS);
    return entry != nullptr ? entry->defaultColor : 0xFFFFFFu;
}

int FindCharacter(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_characterCount; ++i) {
        const char* entryName = g_characters[i].name;
        if (entryName != nullptr && _mbscmp(entryName, name) == 0) return i;
        if (IsNameInList(name, AliasesOf(i))) return i;
    }
    return -1;
}

bool IsNameInList(const char* name, const char* const* list) {
    if (name == nullptr || list == nullptr) return false;
    for (; *list != nullptr; ++list)
        if (_mbscmp(*list, name) == 0) return true;
    return false;
}

/*
 * Answers lookups by scanning a constant command table and by indexing a character table borrowed
 * through SetCharacterTable. The character getters share one bounds check and fall back to a fixed
 * value, so callers get a usable result before a table is set and past its end. GetCharacterName
 * falls back silently, while the flag and colour getters go through CheckedCharacter, which also
 * reports an error. FindCharacter goes the other way, from a name to an index.
 */
#include "core/game_res.h"

#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/mbstring.h"

// Ids are matched whole, so a combined mask such as 0x3 matches no row and gives "unknown". Adding
// or removing a row means changing KEY_COMMAND_COUNT too: a shortfall would leave a zeroed row
// with null texts.
const KeyCommand g_keyCommands[KEY_COMMAND_COUNT] = {
    {0x1u, KQ_CP932("左クリック"), ""},
    {0x2u, KQ_CP932("右クリック"), ""},
    {0x4u, KQ_CP932("中クリック"), ""},
    {0x8u, KQ_CP932("選択 ↑"), KQ_CP932("選択カーソルを上方向に移動/上の項目を選択します。")},
    {0x10u, KQ_CP932("選択 ↓"), KQ_CP932("選択カーソルを下方向に移動/下の項目を選択します。")},
    {0x20u, KQ_CP932("選択 ←"), KQ_CP932("選択カーソルを左方向に移動/左の項目を選択します。")},
    {0x40u, KQ_CP932("選択 →"), KQ_CP932("選択カーソルを右方向に移動/右の項目を選択します。")},
    {0x80u, KQ_CP932("決定"), KQ_CP932("決定します。")},
    {0x100u, KQ_CP932("キャンセル"), KQ_CP932("キャンセルします。")},
    {0x200u, KQ_CP932("メニュー"), KQ_CP932("メニューを表示します。")},
    {0x400u, KQ_CP932("左方向切り替え"), KQ_CP932("※左方向切り替え")},
    {0x800u, KQ_CP932("右方向切り替え"), KQ_CP932("※右方向切り替え")},
    {0x1000u, KQ_CP932("早送（既読＆未読）"), KQ_CP932("押している間、次へ進めます。")},
    {0x2000u, KQ_CP932("早送"), KQ_CP932("押している間、次へ進めます。")},
    {0x4000u, KQ_CP932("自動"), KQ_CP932("一定の間隔で次へ進めます。")},
    {0x8000u, KQ_CP932("履歴"), KQ_CP932("履歴を表示します。")},
    {0x10000u, KQ_CP932("ウインドウの表示/消去"), KQ_CP932("ウインドウ類の表示/消去を行います。")},
    {0x20000u, KQ_CP932("次のグループに切り替え"),
     KQ_CP932("選択肢やアイコンのフォーカスを次のグループに移動します。")},
    {0x40000u, KQ_CP932("前のグループに切り替え"),
     KQ_CP932("選択肢やアイコンのフォーカスを前のグループに移動します。")},
    {0x80000u, KQ_CP932("設定"), KQ_CP932("設定ダイアログを表示します。")},
    {0x100000u, KQ_CP932("セーブ"), KQ_CP932("セーブ画面を表示します。")},
    {0x200000u, KQ_CP932("ロード"), KQ_CP932("ロード画面を表示します。")},
    {0xFFFFFFFFu, KQ_CP932("なし"), ""},
};

namespace {
const CharacterEntry* g_characters = nullptr;
int g_characterCount = 0;

// Alternative names per character index: the first three characters have empty lists, the
// others none.
const char* const kNoAliases[] = {nullptr};
// Either result makes IsNameInList return false: an empty list ends at its terminator, a null one
// is refused at the start.
const char* const* AliasesOf(int index) {
    return index < 3 ? kNoAliases : nullptr;
}

const KeyCommand* FindKeyCommand(DWORD id) {
    for (const KeyCommand& row : g_keyCommands)
        if (row.id == id) return &row;
    return nullptr;
}

const CharacterEntry* Character(DWORD index) {
    // The index is unsigned, so -1 arrives as 0xFFFFFFFF and fails the bound; the cast holds
    // because SetCharacterTable never stores a negative count.
    if (g_characters == nullptr || index >= static_cast<DWORD>(g_characterCount)) return nullptr;
    return &g_characters[index];
}

// Takes the position from the getter so that the report points there and not at this helper.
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
    // A null table or a count below 1 is stored as 0, which keeps FindCharacter's loop from
    // touching the pointer.
    g_characterCount = entries != nullptr && count > 0 ? count : 0;
}

int GetCharacterCount() {
    return g_characters != nullptr ? g_characterCount : -1;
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
        // Name and aliases are tried index by index, so an alias of a lower index would win over
        // the exact name of a higher one.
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

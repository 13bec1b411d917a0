// The key table: the rules of Add, the defaults and their chunk, damaged chunks, the display
// texts and the bindings handed to the input object.
#include <algorithm>
#include <cstring>

#include "core/input.h"
#include "data/key_assign_info.h"
#include "data/save_container.h"
#include "platform/kernel/cp932.h"
#include "platform/user/input.h"
#include "support/save_fixture.h"

namespace save_test {
namespace {

// Runs the key table through its chunk format and its editing rules, then through the input object
// that uses it. Written and ReadBack pass bytes through one file, k.bin, so a test can change a
// byte between writing and reading. A key word holds the device in its high byte, 0 for the
// keyboard, and the key code in its low byte, so 0x110 is code 0x10 on pad 1. Walks depend on a
// cursor kept in the table: FindNext takes no argument and goes on from the last FindFirst.
KeyAssignKey Kbd(BYTE vk, bool shift = false, bool ctrl = false, bool alt = false) {
    return KeyAssignKey{MakeKeyWord(0, vk), shift, ctrl, alt};
}

// The handle is closed before the file is read again, so the bytes returned are the finished
// chunk.
std::vector<BYTE> Written(const CKeyAssignInfo& keys, const TestFolder& folder) {
    HANDLE out = OpenWrite(folder / "k.bin");
    EXPECT_EQ(keys.Write(out), 0);
    CloseHandle(out);
    return TestFolder::ReadFile(folder / "k.bin");
}

HRESULT ReadBack(CKeyAssignInfo* keys, const std::vector<BYTE>& bytes, const TestFolder& folder) {
    TestFolder::WriteFile(folder / "k.bin", bytes);
    HANDLE in = OpenRead(folder / "k.bin");
    HRESULT hr = keys->Read(in);
    CloseHandle(in);
    return hr;
}

TEST(KeyAssign, DefaultsRoundTripInTableOrder) {
    TestFolder folder;
    CKeyAssignInfo keys;
    ASSERT_TRUE(ResetKeyAssign(&keys));
    const std::vector<BYTE> bytes = Written(keys, folder);
    // A 10-byte header (tag, count, CRC) is followed by one 17-byte record per binding: 10 + 35 *
    // 17 = 605.
    ASSERT_EQ(bytes.size(), 10u + 35 * 17);
    CKeyAssignInfo back;
    ASSERT_EQ(ReadBack(&back, bytes, folder), 0);
    ASSERT_EQ(back.GetCount(), 35u);
    // KEY_UNASSIGNED as the command walks the whole table, while a real command, as 0x200 below,
    // walks its own keys. The order is by command and then by key word, which puts the keyboard
    // before the pads.
    std::vector<std::pair<DWORD, DWORD>> order;
    for (const KeyAssignEntry* e = back.FindFirst(KEY_UNASSIGNED); e; e = back.FindNext())
        order.push_back({e->command, e->key.key});
    EXPECT_EQ(order.front(), (std::pair<DWORD, DWORD>{0x8, 0x26}));
    EXPECT_EQ(order[1], (std::pair<DWORD, DWORD>{0x8, 0x103}));  // pad Y(-) after the keyboard
    EXPECT_EQ(order[2], (std::pair<DWORD, DWORD>{0x8, 0x110}));
    EXPECT_EQ(order.back(), (std::pair<DWORD, DWORD>{0x200000, 'C'}));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    std::vector<DWORD> menu;
    for (const KeyAssignEntry* e = back.FindFirst(0x200); e; e = back.FindNext())
        menu.push_back(e->key.key);
    EXPECT_EQ(menu, (std::vector<DWORD>{0x20, 0x5D, 0x123}));
}

TEST(KeyAssign, EmptyTableAndDamagedChunks) {
    TestFolder folder;
    CKeyAssignInfo empty;
    const std::vector<BYTE> head = Written(empty, folder);
    ASSERT_EQ(head.size(), 10u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "KyAI");
    CKeyAssignInfo back;
    ResetKeyAssign(&back);
    // Reading replaces the table: the defaults in back are gone after a chunk with no records.
    EXPECT_EQ(ReadBack(&back, head, folder), 0);
    EXPECT_EQ(back.GetCount(), 0u);

    CKeyAssignInfo keys;
    ResetKeyAssign(&keys);
    const std::vector<BYTE> good = Written(keys, folder);
    struct Case {
        const char* what;
        size_t at;
        BYTE value;
        bool fixCrc;
        HRESULT expected;
    };
    // A record is tag at 0, command at 4, key word at 8, three flag bytes at 12 and CRC at 15. In
    // the last case byte 9 turns 0x0110 into 0x0010, the Shift key. That record is well formed, so
    // the refusal is E_FAIL from the double binding and not E_BAD_RECORD.
    const Case cases[] = {
        {"flag byte 2 with its CRC fixed", 10 + 17 * 4 + 13, 2, true, E_BAD_RECORD},
        {"record CRC", 10 + 17 * 4 + 16, 0x5A, false, E_BAD_RECORD},
        {"header CRC", 9, 0x5A, false, E_BAD_RECORD},
        {"record tag", 10 + 17 * 2, 'a', true, E_BAD_RECORD},
        {"a key bound twice (pad Pov1 Up made Shift)", 10 + 17 * 2 + 9, 0, true, E_FAIL},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        bytes[c.at] = c.value;
        if (c.fixCrc) {
            // Integer division finds the start of the record that holds the changed byte: for 91,
            // (91 - 10) / 17 is 4, so the record starts at 78 and its CRC is at 93. The header's
            // CRC is at 8.
            const size_t record = c.at < 10 ? 0 : 10 + (c.at - 10) / 17 * 17;
            FixCrc(&bytes, record, record + (record == 0 ? 8 : 15));
        }
        EXPECT_EQ(ReadBack(&back, bytes, folder), c.expected) << c.what;
    }
    // 40 bytes hold the header, one whole record up to 27 and 13 bytes of the next, so the read
    // ends inside a record and gives the end-of-file error.
    std::vector<BYTE> cut(good.begin(), good.begin() + 40);
    EXPECT_EQ(ReadBack(&back, cut, folder), E_HANDLE_EOF);
}

TEST(KeyAssign, RulesOfAdd) {
    CKeyAssignInfo keys;
    ResetKeyAssign(&keys);
    const KeyAssignKey space = Kbd(VK_SPACE);
    // Add does not take a key away from another command; the key has to be removed first.
    EXPECT_EQ(keys.Add(0x80, &space), nullptr);  // Space belongs to the menu
    EXPECT_EQ(keys.FindCommand(&space), 0x200u);
    EXPECT_TRUE(keys.RemoveKey(&space));
    EXPECT_NE(keys.Add(0x80, &space), nullptr);

    const KeyAssignKey a = Kbd('A'), shiftA = Kbd('A', true);
    EXPECT_EQ(keys.FindCommand(&a), 0x4000u);
    EXPECT_NE(keys.Add(0x2000, &shiftA), nullptr);  // another key than A alone
    // Shift+A now belongs to 0x2000, so 0x4000 cannot have it although it owns plain A.
    EXPECT_EQ(keys.Add(0x4000, &shiftA), nullptr);

    // A key left at its defaults is the marker for a command without keys. It is stored like a
    // binding, but RemoveKey does not accept it, so it goes only when RemoveCommand drops the
    // whole command.
    const KeyAssignKey marker{};
    EXPECT_EQ(keys.Add(0x8, &marker), nullptr);         // the command has keys
    EXPECT_NE(keys.Add(0x40000000, &marker), nullptr);  // a command without keys
    const KeyAssignKey f5 = Kbd(0x74);
    EXPECT_NE(keys.Add(0x40000000, &f5), nullptr);  // the marker stays beside it
    EXPECT_EQ(keys.FindFirst(0x40000000)->key.key, 0x74u);
    EXPECT_EQ(keys.FindNext()->key.key, KEY_UNASSIGNED);
    EXPECT_EQ(keys.Add(KEY_UNASSIGNED, &f5), nullptr);
    EXPECT_EQ(keys.Add(0x8, nullptr), nullptr);
    EXPECT_FALSE(keys.RemoveKey(&marker));
    EXPECT_TRUE(keys.RemoveCommand(0x40000000));
    EXPECT_FALSE(keys.RemoveCommand(0x40000000));

    CKeyAssignInfo copy;
    EXPECT_TRUE(copy.CopyFrom(&keys));
    EXPECT_EQ(copy.GetCount(), keys.GetCount());
    // The probe is a local copy, so IndexOf has to compare contents, not addresses. The check for
    // 0 or more rules out that both tables merely failed to find it.
    KeyAssignEntry probe{0x2000, shiftA};
    EXPECT_EQ(copy.IndexOf(&probe), keys.IndexOf(&probe));
    EXPECT_GE(copy.IndexOf(&probe), 0);
}

TEST(KeyAssign, KeyTexts) {
    struct Case {
        KeyAssignKey key;
        const char* text;
        bool ok;
    };
    // Ctrl is written before Shift or Alt, and a modifier key alone gets no prefix even with a
    // flag set. Pad buttons start at code 0x20, so 0x21 is Button 2 and 63 is Button 32.
    const Case cases[] = {
        {Kbd('S', true, true), "Ctrl+Shift+S", true},
        {Kbd('A', false, true, true), "Ctrl+Alt+A", true},
        {Kbd(0x10, false, true), "Shift", true},
        {Kbd(0xBA), ":", true},
        {Kbd(0x6A), "NumPad *", true},
        {Kbd(0x07), "[@07]", false},
        {KeyAssignKey{MakeKeyWord(1, 0x21)}, "GamePad 1 - Button 2", true},
        {KeyAssignKey{MakeKeyWord(1, 63)}, "GamePad 1 - Button 32", true},
        {KeyAssignKey{MakeKeyWord(2, 17)}, "GamePad 2 - Pov2 Up", true},
        {KeyAssignKey{MakeKeyWord(1, 0xFF)}, "GamePad 1 - [@ff]", false},
        {KeyAssignKey{MakeKeyWord(33, 1)}, "no device", true},
        {KeyAssignKey{}, "<未設定>", true},
    };
    for (const Case& c : cases) {
        char text[64];
        // The text is compared after a false result too: an unnamed key still fills the buffer
        // with its code in brackets.
        EXPECT_EQ(CKeyAssignInfo::GetKeyText(text, sizeof(text), &c.key), c.ok) << c.text;
        EXPECT_EQ(platform::Cp932ToUtf8(text), c.text);
    }
    EXPECT_FALSE(CKeyAssignInfo::GetKeyText(nullptr, 10, &cases[0].key));
}

TEST(KeyAssign, EveryBindingOfACommandRaisesItsBit) {
    class Pad final : public IJoyStick {
    public:
        bool Poll(BYTE buttons[64], BYTE analog[64]) override {
            std::memcpy(buttons, now, 64);
            std::memset(analog, 0, 64);
            return true;
        }
        BYTE now[64] = {};
    } pad;
    CKeyAssignInfo keys;
    ResetKeyAssign(&keys);
    CInputPlus input;
    ASSERT_TRUE(ApplyKeyAssign(&input, &keys));
    // Pad slot 0 of the input object is device 1 in the key words.
    ASSERT_TRUE(input.SetDevice(0, &pad));
    input.OnKeyDown(VK_UP, 0);
    input.Update(true, false, 16);
    EXPECT_EQ(input.IsPush(~0u), 0x8u);
    // The triggers are cleared and an update runs without the key, so the 0x8 seen at the end has
    // to come from the pad.
    input.ClearFrameTriggers();
    input.Update(true, false, 16);  // the key is up again
    input.ClearFrameTriggers();
    // The pad's button array is indexed by the low byte of the key word: entry 16 answers to
    // 0x110.
    pad.now[16] = 0x80;  // Pov1 Up
    input.Update(true, false, 16);
    EXPECT_EQ(input.IsPush(~0u), 0x8u);
    EXPECT_FALSE(ApplyKeyAssign(nullptr, &keys));
}

}  // namespace
}  // namespace save_test

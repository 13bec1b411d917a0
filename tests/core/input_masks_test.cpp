#include "core/input_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// Keyboard 'A' and 'C' both raise bit 0; button 3 of device 1 raises bit 1, button 3 of device 5
// bit 2 (one button table answers for every device); button 64 can never count.
void Bind(CInputPlus* input) {
    input->AddAssignment(0x01, 0, 'A');
    input->AddAssignment(0x02, 1, 3);
    input->AddAssignment(0x04, 5, 3);
    input->AddAssignment(0x08, 1, 64);
    input->AddAssignment(0x10, 0, 'B');
    input->AddAssignment(0x20, 0, 'C');
}

}  // namespace

TEST(InputMasks, HeldAndPushedOverEveryBinding) {
    CInputPlus input;
    Bind(&input);
    struct Case {
        const char* what;
        BYTE keyA, keyB, keyC, button3, button64;  // now
        BYTE keyABefore, button3Before;
        DWORD held, pushed;
    } cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"key just down", 0x80, 0, 0, 0, 0, 0, 0, 0x01, 0x01},
        {"key still down", 0x80, 0, 0, 0, 0, 0x80, 0, 0x01, 0},
        {"only bit 7 counts", 0x7F, 0, 0, 0x01, 0, 0, 0, 0, 0},
        {"button for both devices", 0, 0, 0, 0x80, 0, 0, 0, 0x06, 0x06},
        {"button held from before", 0, 0, 0, 0x80, 0, 0, 0x80, 0x06, 0},
        {"two keys, one command", 0, 0x81, 0x80, 0, 0, 0, 0, 0x30, 0x30},
    };
    for (const Case& c : cases) {
        BYTE keys[256] = {}, keysBefore[256] = {}, buttons[65] = {}, buttonsBefore[64] = {};
        keys[BYTE{'A'}] = c.keyA;  // the key tables are indexed by virtual-key code
        keys[BYTE{'B'}] = c.keyB;
        keys[BYTE{'C'}] = c.keyC;
        keysBefore[BYTE{'A'}] = c.keyABefore;
        buttons[3] = c.button3;
        buttons[64] = 0x80;  // past the table: a binding of code 64 must not read it
        buttonsBefore[3] = c.button3Before;
        EXPECT_EQ(MaskOfHeld(input, keys, buttons), c.held) << c.what;
        EXPECT_EQ(MaskOfPushed(input, keys, keysBefore, buttons, buttonsBefore), c.pushed)
            << c.what;
    }
}

TEST(InputMasks, NoBindingsGiveNoBits) {
    CInputPlus input;
    BYTE keys[256], buttons[64];
    std::fill(std::begin(keys), std::end(keys), BYTE{0x80});
    std::fill(std::begin(buttons), std::end(buttons), BYTE{0x80});
    EXPECT_EQ(MaskOfHeld(input, keys, buttons), 0u);
    BYTE none[256] = {}, noButtons[64] = {};
    EXPECT_EQ(MaskOfPushed(input, keys, none, buttons, noButtons), 0u);
}

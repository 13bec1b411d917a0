// The game screens' task tests: the effects tests' frame with the worker thread, a data folder
// of its own for "QG.varc", a pad whose button i raises input bit 1 << i, and the system sounds
// each frame asks for recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../effects/effects_fixture.h"
#include "../text/text_test_support.h"
#include "core/input.h"
#include "core/path_utils.h"
#include "core/worker_thread.h"
#include "data/game_system_inf.h"
#include "data/varc_writer.h"
#include "formats/gaf4_writer.h"
#include "platform/kernel/time_api.h"
#include "sound/system_se.h"
#include "ui/ease_value.h"

namespace gamestest {

// A pad whose button i raises input bit 1 << i.
class BitPad : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        for (int i = 0; i < 64; ++i) {
            const bool on = i < 32 && (held >> i & 1) != 0;
            buttons[i] = on ? 0x80 : 0;
            analog[i] = on ? 255 : 0;
        }
        return true;
    }
    DWORD held = 0;
};

// The system sounds the frames asked for, in order (the program plays one per frame).
inline std::vector<LONG> g_systemSounds;

inline kqtools::RgbaImage Solid(UINT w, UINT h, std::uint32_t (*pixel)(UINT, UINT)) {
    kqtools::RgbaImage img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const std::uint32_t c = pixel(x, y);
            BYTE* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<BYTE>(c >> 16), p[1] = static_cast<BYTE>(c >> 8);
            p[2] = static_cast<BYTE>(c), p[3] = static_cast<BYTE>(c >> 24);
        }
    return img;
}

class ScreenTest : public fxtest::EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        SetDataFolder(folder.Win().c_str());
        static bool assigned = false;
        for (DWORD i = 0; !assigned && i < 32; ++i)
            g_Input.AddAssignment(1u << i, 1, static_cast<BYTE>(i));
        assigned = true;
        g_Input.SetDevice(0, &pad);
        TakeSystemSeRequest();
        g_systemSounds.clear();
        GetGameSystemInf()->SetInterfaceAnimation(true);
        MoveTo(1020, 570);
    }
    void TearDown() override {
        controller.ReleaseAll();
        TakeSystemSeRequest();
        g_Input.ClearDevices();  // a null device would not empty the slot
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        EffectsTest::TearDown();
    }

    // One frame with these input bits held (a press shows for the first frame it is held).
    void Step(DWORD dt = 16, DWORD held = 0) {
        pad.held = held;
        g_Input.UpdateIdleTime();
        g_Input.Update(true, false, dt);
        Frame(dt);
        if (const LONG se = TakeSystemSeRequest(); se >= 0) g_systemSounds.push_back(se);
    }
    void MoveTo(LONG x, LONG y) {
        g_Input.SetMousePosition(static_cast<DWORD>(y) << 16 | static_cast<DWORD>(x & 0xFFFF));
        Step();
    }
    void Press(DWORD mask) {
        Step(16, mask);
        Step(16, 0);
    }
    // Writes "QG.varc" into the data folder with these pictures.
    void WriteArchive(const std::vector<std::pair<std::string, kqtools::RgbaImage>>& pictures) {
        std::vector<varc::ArchiveMember> members;
        for (const auto& [name, img] : pictures) {
            varc::ArchiveMember m;
            m.name = name;
            m.data = kqtools::EncodePng(img);
            members.push_back(m);
        }
        std::string error;
        ASSERT_EQ(varc::WriteSingleArchive(folder.Linux("QG.varc"), members, &error), 0u) << error;
    }
    template <class W>
    W* WorkOf() {
        return slot != nullptr ? dynamic_cast<W*>(slot->GetWork()) : nullptr;
    }

    texttest::Folder folder;
    std::string saved;
    BitPad pad;
};

}  // namespace gamestest

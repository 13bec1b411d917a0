// The configuration screen's layout file: the demo layout read back table by table, the button
// records in the file's order, groups sized by the record offsets, and the refusals (another
// record count, a radio of four options, a stream running past the data) with the format message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/report_recorder.h"
#include "data/cd3_reader.h"
#include "formats/config_layout_writer.h"
#include "platform/kernel/cp932_literal.h"
#include "save/config_layout.h"

namespace {

HRESULT Parse(const std::vector<BYTE>& bytes, SConfigLayout* out) {
    CCdReader3Factor file;
    if (FAILED(file.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())))) return E_FAIL;
    return ParseConfigLayout(file, out);
}

std::vector<BYTE> Build(const kqtools::ConfigLayoutDesc& desc) {
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_TRUE(kqtools::BuildConfigLayout(desc, &bytes, &error)) << error;
    return bytes;
}

TEST(ConfigLayout, TheDemoLayoutReadsBackTableByTable) {
    kqtools::ConfigLayoutDesc desc = kqtools::DemoConfigLayout();
    desc.groups[2].clear();           // a group of size 0 holds nothing
    desc.buttons[1].parts[3].x2 = 7;  // written, then skipped by the reader
    SConfigLayout layout{};
    ASSERT_EQ(Parse(Build(desc), &layout), S_OK);
    EXPECT_EQ(layout.frameA.left, 8);
    EXPECT_EQ(layout.frameB.parts[0].srcY, 32);
    EXPECT_EQ(layout.frameC.parts[8].sizing, 0x11u);
    const size_t counts[4] = {1, 1, 0, 2};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(layout.groups[k].size(), counts[k]) << k;
    EXPECT_EQ(layout.groups[3][1].y0, 336);
    // Buttons 1013, 1012, 1011, 1010: each part takes the button's own size.
    EXPECT_STREQ(layout.buttons[0].help, KQ_CP932("変更を破棄してコンフィグ画面を閉じます。"));
    EXPECT_STREQ(layout.buttons[3].help, KQ_CP932("詳しい環境設定を開きます。"));
    EXPECT_EQ(layout.buttons[2].rect.x, 250);
    EXPECT_EQ(layout.buttons[1].parts[3].x1, 540);
    EXPECT_EQ(layout.buttons[1].parts[3].x2, 180);
    EXPECT_EQ(layout.buttons[1].parts[3].y2, 36);
    EXPECT_EQ(layout.tabSpacing, 4);
    EXPECT_EQ(layout.pages[1].tabWidth, 140);
    EXPECT_STREQ(layout.pages[1].help, KQ_CP932("キャラクターごとの音声の設定です。"));
    EXPECT_EQ(layout.sliders[3].track.x, 22);
    EXPECT_EQ(layout.checkBox.hasBase, TRUE);
    EXPECT_EQ(layout.radios[1].count, 3);
    EXPECT_EQ(layout.radios[1].options[2].rect.x, 220);
    EXPECT_EQ(layout.basicControls[14].rect.y, 110 + 48 * 4);
    EXPECT_EQ(layout.voiceRowPitch, 44);
    EXPECT_STREQ(layout.voiceControls[1].help, KQ_CP932("このキャラクターの声の大きさです。"));
    EXPECT_EQ(layout.helpRect.width, 680);
}

TEST(ConfigLayout, BrokenFilesGiveTheFormatMessageAndLeaveTheTables) {
    struct Case {
        const char* what;
        void (*edit)(kqtools::ConfigLayoutDesc*);
    } cases[] = {
        {"seven records", [](kqtools::ConfigLayoutDesc* d) { d->extraRecord = true; }},
        {"a radio of four options",
         [](kqtools::ConfigLayoutDesc* d) { d->radios[1].push_back(d->radios[1][0]); }},
        {"a stream running past the data",
         [](kqtools::ConfigLayoutDesc* d) { d->withoutHelpRect = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kqtools::ConfigLayoutDesc desc = kqtools::DemoConfigLayout();
        c.edit(&desc);
        SConfigLayout layout{};
        layout.tabX = 1234;
        ReportRecorder log;
        EXPECT_EQ(Parse(Build(desc), &layout), E_BAD_RECORD);
        EXPECT_TRUE(log.Contains(KQ_CP932("「Config1.rcinfo」ファイルの書式が不正です。Ａ")));
        EXPECT_EQ(layout.tabX, 1234) << "nothing is taken from a broken file";
    }
    // Five records.
    kqtools::RcInfoWriter writer;
    for (int i = 0; i < 5; ++i) writer.AddRecord().U32(0);
    std::vector<BYTE> five;
    ASSERT_TRUE(writer.Build(&five, nullptr));
    SConfigLayout layout{};
    EXPECT_EQ(Parse(five, &layout), E_BAD_RECORD);
}

}  // namespace

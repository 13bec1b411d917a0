#include "data/param_ctrl.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/cd3_reader.h"
#include "formats/cd3_writer.h"
#include "platform/kernel/file_api.h"
#include "support/test_folder.h"

namespace {

// A script: command 100 pushes (cell 55, text "abc", literal 7); command 101 pushes (cell 66,
// a reference to argument 0 of the call in progress); command 200 has the arguments the tests
// read.
struct Script {
    CCdReader3Factor reader;
    DWORD call2 = 0, command = 0;
};

void Load(Script& s, const kqtools::Cd3Builder& b) {
    std::vector<BYTE> bytes;
    std::string error;
    ASSERT_TRUE(b.Build(&bytes, &error)) << error;
    ASSERT_EQ(s.reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
}

constexpr LONG kBoundary = 4;

class ParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        kqtools::Cd3Builder b;
        DWORD abc = b.AddText("abc", CD3_SCRIPT_TEXT_MASK);
        b.AddEntry(100, 3, 0);
        b.AddEntry(9, 0, 55);
        b.AddEntry(5, 3, abc);
        b.AddEntry(4, 0, 7);
        script_.call2 = b.AddEntry(101, 2, 0);
        b.AddEntry(9, 0, 66);
        b.AddEntry(7, 0, 0);
        script_.command = b.AddEntry(200, 8, 0);
        b.AddEntry(7, 0, 1);              // 0: -> 101's argument 1 -> 100's argument 0
        b.AddEntry(6, kBoundary - 1, 0);  // 1: last cell of the first table
        b.AddEntry(6, kBoundary, 0);      // 2: first cell of the second table
        b.AddEntry(4, 0, 9);              // 3: a literal
        b.AddEntry(9, 0, 10);             // 4: a literal with a cell
        b.AddEntry(5, 0, abc);            // 5: an empty text
        b.AddEntry(7, 0, 0);              // 6: -> 101's argument 0 (a cell of its own)
        b.AddEntry(6, kBoundary + 5, 0);  // 7: outside the second table
        Load(script_, b);
        access_.Bind(first_, 3, kBoundary, second_, 2);
        access_.AttachScript(&script_.reader, nullptr);
        ASSERT_EQ(access_.PushArguments(), S_OK);  // command 100 at position 0
        access_.SetPosition(script_.call2);
        ASSERT_EQ(access_.PushArguments(), S_OK);
        access_.SetPosition(script_.command);
    }

    DWORD first_[3] = {11, 12, 13};
    DWORD second_[2] = {21, 22};
    Script script_;
    CParamAccess3 access_;
};

TEST_F(ParamTest, ArgumentsByType) {
    CParamCtrl3 p(&access_);
    ASSERT_EQ(p.Setup(8), S_OK);
    EXPECT_EQ(p.GetCount(), 8u);
    EXPECT_EQ(access_.GetPosition(), script_.command + 8 * 8);  // on the last argument

    EXPECT_EQ(p.GetType(0), static_cast<DWORD>(PARAM_STACKED));
    EXPECT_EQ(p.GetValue(0), 55u);            // resolved through two levels of calls
    EXPECT_EQ(p.GetVariablePtr(1), nullptr);  // boundary - 1 = 3, past the first table's 3 cells
    EXPECT_EQ(p.GetValue(1), 0u);
    EXPECT_EQ(p.GetVariablePtr(2), &second_[0]);
    EXPECT_EQ(p.GetValue(2), 21u);
    EXPECT_EQ(p.GetValue(3), 9u);
    EXPECT_EQ(p.GetVariablePtr(3), nullptr);  // a plain literal has no cell
    ASSERT_NE(p.GetVariablePtr(4), nullptr);
    EXPECT_EQ(*p.GetVariablePtr(4), 10u);
    EXPECT_EQ(p.GetType(5), static_cast<DWORD>(PARAM_TEXT));
    EXPECT_STREQ(p.GetString(5), "");
    EXPECT_EQ(p.GetVariablePtr(7), nullptr);  // outside the bound table: no cell
    EXPECT_EQ(p.GetValue(7), 0u);

    // Writing through a reference changes what later reads of it give.
    DWORD* cell = p.GetVariablePtr(6);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(*cell, 66u);
    *cell = 77;
    EXPECT_EQ(p.GetValue(6), 77u);
    DWORD* deep = p.GetVariablePtr(0);
    ASSERT_NE(deep, nullptr);
    *deep = 56;
    EXPECT_EQ(p.GetValue(0), 56u);

    // The text of the outer call.
    const SParamStack* outer = access_.GetStack(1);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->items[1].text, "abc");

    ASSERT_EQ(p.Setup(0), S_OK);  // an empty stack: the cursor does not move
    EXPECT_EQ(p.GetCount(), 0u);
    EXPECT_EQ(access_.GetPosition(), script_.command + 8 * 8);
}

TEST_F(ParamTest, BoundaryMinusOneIsTheFirstTable) {
    // Index boundary - 1 = 3 is the first table's last cell when it has 4 cells.
    DWORD four[4] = {1, 2, 3, 4};
    access_.Bind(four, 4, kBoundary, second_, 2);
    access_.AttachScript(&script_.reader, nullptr);
    access_.SetPosition(script_.command + 8);  // argument 0 of command 200 stands in for one
    CParamCtrl3 p(&access_);
    ASSERT_EQ(p.Setup(1), S_OK);
    EXPECT_EQ(p.GetVariablePtr(0), &four[3]);
}

TEST_F(ParamTest, SaveBlockRoundTripAndDamage) {
    TestFolder dir;
    const std::string path = dir / "params.bin", programPath = dir.Program("params.bin");
    HANDLE f = CreateFileA(programPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(access_.WriteSavedata(f), S_OK);
    CloseHandle(f);

    auto readBack = [&](CParamAccess3& into) {
        HANDLE h = CreateFileA(programPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        HRESULT hr = into.ReadSavedata(h);
        CloseHandle(h);
        return hr;
    };
    CParamAccess3 restored;
    ASSERT_EQ(readBack(restored), S_OK);
    ASSERT_EQ(restored.GetStackCount(), 2u);
    for (DWORD s = 0; s < 2; ++s) {
        const SParamStack* a = access_.GetStack(s);
        const SParamStack* b = restored.GetStack(s);
        ASSERT_EQ(a->Count(), b->Count());
        for (DWORD i = 0; i < a->Count(); ++i) {
            EXPECT_EQ(a->items[i].type, b->items[i].type);
            EXPECT_EQ(a->items[i].value, b->items[i].value);
            EXPECT_EQ(a->items[i].text, b->items[i].text);
        }
    }

    // A damaged block is refused; what was read before the damage showed stays, each stack with
    // the items read whole.
    std::vector<BYTE> bytes = TestFolder::ReadFile(path);
    struct Damage {
        std::size_t at;  // the byte altered, or the length the block is cut to
        bool cut;
        DWORD stacks;          // stacks kept
        DWORD itemsOfTheLast;  // items of the last one kept
    };
    const std::size_t size = bytes.size();
    // The block: count, then the newest stack (count 2, two items of 8 bytes) from byte 4, the
    // older one (count 3: cell, text "abc", literal) from byte 24, then the 2-byte trail.
    const Damage cases[] = {
        {size - 1, false, 2, 3},  // the trail: both stacks read whole
        {13, false, 2, 3},        // a value of the newest stack: found at the end
        {9, false, 1, 0},         // an item type no stack holds: the read stops there
        {16, true, 1, 1},         // cut behind the newest stack's first item
        {size - 2, true, 2, 3},   // cut in the trail
    };
    for (const Damage& d : cases) {
        std::vector<BYTE> bad = bytes;
        if (d.cut)
            bad.resize(d.at);
        else
            bad[d.at] ^= 0x20;
        TestFolder::WriteFile(path, bad);
        CParamAccess3 damaged;
        EXPECT_EQ(readBack(damaged), E_BAD_RECORD) << d.at;
        ASSERT_EQ(damaged.GetStackCount(), d.stacks) << d.at;
        EXPECT_EQ(damaged.GetStack(d.stacks - 1)->Count(), d.itemsOfTheLast) << d.at;
    }
}

TEST_F(ParamTest, AFailedWriteIsReturned) {
    // A handle that cannot be written: the block's write fails and says so.
    TestFolder dir;
    TestFolder::WriteFile(dir / "params.bin", {});
    HANDLE f = CreateFileA(dir.Program("params.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FAILED(access_.WriteSavedata(f)));
    CloseHandle(f);
}

TEST(ParamSetup, ScriptsThatCannotHoldTheirArguments) {
    struct Case {
        const char* what;
        WORD code;
        WORD aux;
        DWORD value;
    } cases[] = {
        {"unknown code", 12, 0, 0},
        {"reference without a call in progress", 7, 0, 0},
        {"copy without a call in progress", 8, 0, 0},
        {"text without data", 5, 4, CD3_NO_DATA},
    };
    for (const Case& c : cases) {
        kqtools::Cd3Builder b;
        b.AddEntry(200, 1, 0);
        b.AddEntry(c.code, c.aux, c.value);
        Script s;
        Load(s, b);
        CParamAccess3 access;
        access.AttachScript(&s.reader, nullptr);
        CParamCtrl3 p(&access);
        EXPECT_EQ(p.Setup(1), E_BAD_RECORD) << c.what;
        EXPECT_EQ(p.GetCount(), 0u);
        EXPECT_EQ(p.GetValue(0), 0u);
        EXPECT_EQ(p.GetString(0), nullptr);
    }
}

TEST(ParamSetup, CopyOfATextArgument) {
    kqtools::Cd3Builder b;
    DWORD text = b.AddText("name", CD3_SCRIPT_TEXT_MASK);
    b.AddEntry(100, 1, 0);
    b.AddEntry(5, 4, text);
    b.AddEntry(200, 1, 0);
    b.AddEntry(8, 0, 0);
    Script s;
    Load(s, b);
    CParamAccess3 access;
    access.AttachScript(&s.reader, nullptr);
    ASSERT_EQ(access.PushArguments(), S_OK);
    access.SetPosition(16);
    CParamCtrl3 p(&access);
    ASSERT_EQ(p.Setup(1), S_OK);
    EXPECT_EQ(p.GetType(0), static_cast<DWORD>(PARAM_TEXT));
    EXPECT_STREQ(p.GetString(0), "name");
    access.PopParamStack();
    EXPECT_EQ(access.GetStackCount(), 0u);
    EXPECT_STREQ(p.GetString(0), "name");  // a copy: it outlives the stack
}

}  // namespace

// The skin records: anchors, the window sizes, wait icon checks and the copies of a skin.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/win_types.h"
#include "text/skin_info.h"

namespace {

using AdvWindow::CSkinInfo;
using AdvWindow::CWindowSkinInfo;

// ResolveAnchor picks a base from the span 10 to 21 and adds the value: the begin anchor gives 10
// + 4 = 14, the centre 10 + 11 / 2 + 3 = 18, the end 21 - 5 = 16. An unknown anchor such as 7
// counts as begin, so 10 + 1 = 11.
TEST(SkinInfo, ResolveAnchorOnASpan) {
    struct Case {
        DWORD anchor;
        INT value, expected;
    } cases[] = {{kAnchorBegin, 4, 14}, {kAnchorCenter, 3, 18}, {kAnchorEnd, -5, 16}, {7, 1, 11}};
    for (const Case& c : cases) {
        SkinAnchoredValue a{c.anchor, c.value};
        EXPECT_EQ(ResolveAnchor(10, 21, &a), c.expected) << c.anchor;
    }
    // The halving truncates toward zero on a reversed span.
    SkinAnchoredValue center{kAnchorCenter, 0};
    // -5 / 2 is -2 here; a right shift in place of the division would give -3.
    EXPECT_EQ(ResolveAnchor(0, -5, &center), -2);
}

TEST(SkinInfo, LookupSkinValueIsExact) {
    // The null name ends the table. The last argument of LookupSkinValue is the answer for a name
    // that is not found, and also for a null name or a null table.
    const SkinValueName table[] = {{"Add", 1}, {"Sub", 2}, {nullptr, 0}};
    EXPECT_EQ(LookupSkinValue("Sub", table, 0xFFFFFFFF), 2u);
    EXPECT_EQ(LookupSkinValue("add", table, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(LookupSkinValue(nullptr, table, 9), 9u);
    EXPECT_EQ(LookupSkinValue("Add", nullptr, 9), 9u);
}

TEST(SkinInfo, WindowSizes) {
    CWindowSkinInfo w;
    SkinOffset out{};
    EXPECT_EQ(w.SetDefaultSize(nullptr), S_OK);
    EXPECT_EQ(w.GetDefaultSize(&out), S_OK);
    EXPECT_EQ(out.x, 100);
    EXPECT_EQ(out.y, 100);
    // One negative side is enough for a refusal, and the 100 stored before must survive it.
    const SkinOffset bad{-1, 5};
    EXPECT_EQ(w.SetDefaultSize(&bad), E_INVALIDARG);
    EXPECT_EQ(w.GetDefaultSize(&out), S_OK);
    EXPECT_EQ(out.x, 100);
    EXPECT_EQ(w.GetDefaultSize(nullptr), E_INVALIDARG);
    EXPECT_EQ(w.SetMaxSize(nullptr), S_OK);
    EXPECT_EQ(w.GetMaxSize().x, -1);
    EXPECT_EQ(w.GetText()->textFontSize, 1);
    EXPECT_EQ(w.GetText()->rubyFontSize, 1);
}

TEST(SkinInfo, WaitIconChecks) {
    CSkinInfo skin;
    SkinWaitIconDef icon{};
    icon.cellSize = {16, 16};
    icon.frameCount = 4;
    icon.interval = 100;
    // 9 and 1 are the highest values accepted here: the cases below refuse a blend of 10 and an
    // opacity of 2.
    icon.blend = 9;
    icon.opacity = 1;
    EXPECT_EQ(skin.SetWaitIcon(true, kWaitIconPageEnd, &icon), S_OK);
    struct Case {
        const char* what;
        void (*spoil)(SkinWaitIconDef*);
    } refused[] = {
        {"interval 0", [](SkinWaitIconDef* d) { d->interval = 0; }},
        {"no frames", [](SkinWaitIconDef* d) { d->frameCount = 0; }},
        {"blend 10", [](SkinWaitIconDef* d) { d->blend = 10; }},
        {"opacity 2", [](SkinWaitIconDef* d) { d->opacity = 2; }},
        {"negative cell", [](SkinWaitIconDef* d) { d->cellSize.y = -1; }},
    };
    for (const Case& c : refused) {
        // Each case spoils a fresh copy of the accepted icon, so the one changed field is the only
        // reason for the refusal.
        SkinWaitIconDef d = icon;
        c.spoil(&d);
        // The refused icons go to a different set and kind than the accepted one. A frame count of
        // 4 found there afterwards would mean that a refused icon had been stored.
        EXPECT_EQ(skin.SetWaitIcon(false, kWaitIconPush, &d), E_INVALIDARG) << c.what;
    }
    EXPECT_EQ(skin.GetWaitIcons(false)[kWaitIconPush].frameCount, 0)
        << "a refused icon is kept out";
    SkinWaitIconDef out{};
    EXPECT_EQ(skin.GetWaitIcon(true, kWaitIconPageEnd, &out), S_OK);
    EXPECT_EQ(out.interval, 100);
    // kWaitIconKindCount is refused as a kind both for reading and for writing.
    EXPECT_EQ(skin.GetWaitIcon(true, kWaitIconKindCount, &out), E_INVALIDARG);
    EXPECT_EQ(skin.SetWaitIcon(true, kWaitIconKindCount, &icon), E_INVALIDARG);
}

TEST(SkinInfo, NamePositionAndImageSetName) {
    CSkinInfo skin;
    // The setter refuses an anchor of 3, while ResolveAnchor takes an unknown anchor as begin.
    const SkinAnchoredValue x{kAnchorEnd, -4}, badY{3, 0};
    EXPECT_EQ(skin.SetNamePosition(&x, &badY), E_INVALIDARG);
    SkinAnchoredValue gotX{}, gotY{};
    EXPECT_EQ(skin.GetNamePosition(&gotX, &gotY), S_OK);
    EXPECT_EQ(gotX.anchor, kAnchorEnd) << "x is stored before y is checked";
    EXPECT_EQ(skin.SetNamePosition(nullptr, nullptr), E_INVALIDARG);

    // 260 characters are the limit, not counting the terminator. The refused longer name must
    // leave the stored one as it was.
    const std::string longest(260, 'a'), tooLong(261, 'a');
    EXPECT_EQ(skin.SetImageSetName(longest.c_str()), S_OK);
    EXPECT_EQ(skin.SetImageSetName(tooLong.c_str()), E_INVALIDARG);
    EXPECT_EQ(std::string(skin.GetImageSetName()), longest);
    EXPECT_EQ(skin.SetImageSetName(nullptr), E_INVALIDARG);
}

TEST(SkinInfo, CopyMakesSeparateLayerRecords) {
    CSkinInfo source;
    SkinVariableLayerDef frame{};
    frame.type = kSkinLayerVariable;
    frame.blend = 1;
    frame.frameLeft = 12;
    SkinFixedLayerDef picture{};
    picture.type = kSkinLayerFixed;
    picture.size = {32, 16};
    CWindowSkinInfo* w = source.GetMessageWindow();
    ASSERT_EQ(w->AddLayer(&frame), S_OK);
    ASSERT_EQ(w->AddLayer(&picture), S_OK);
    // AddLayer gets the address of a bare DWORD, so it must refuse on the type value before it
    // reads anything behind it.
    DWORD unknown = 2;
    EXPECT_EQ(w->AddLayer(&unknown), E_INVALIDARG);
    const SkinOffset size{640, 160};
    ASSERT_EQ(w->SetDefaultSize(&size), S_OK);
    ASSERT_EQ(source.SetImageSetName("wnd_a.4ag"), S_OK);
    ASSERT_EQ(source.SetOptionFlags(kSkinOptionNameExist), S_OK);
    ASSERT_EQ(source.SetNameWidthMax(300), S_OK);

    CSkinInfo copy;
    copy.GetMessageWindow()->AddLayer(&picture);  // replaced by the copy
    ASSERT_EQ(copy.CopyFrom(&source), S_OK);
    const auto& from = source.GetMessageWindow()->GetLayers();
    const auto& to = copy.GetMessageWindow()->GetLayers();
    // The target already held one layer. A copy that appended to it instead of replacing would end
    // with three.
    ASSERT_EQ(to.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Equal types in different objects: the two skins must not share a layer record.
        EXPECT_NE(to[i].get(), from[i].get());
        EXPECT_EQ(to[i]->type, from[i]->type);
    }
    // The type of a layer decides which of its members holds the data, variable for the frame and
    // fixed for the picture.
    EXPECT_EQ(to[0]->variable.frameLeft, 12);
    EXPECT_EQ(to[1]->fixed.size.x, 32);
    SkinOffset got{};
    copy.GetMessageWindow()->GetDefaultSize(&got);
    EXPECT_EQ(got.x, 640);
    EXPECT_STREQ(copy.GetImageSetName(), "wnd_a.4ag");
    EXPECT_EQ(copy.GetOptionFlags(), kSkinOptionNameExist);
    EXPECT_EQ(copy.GetNameWidthMax(), 300);
    EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);
}

}  // namespace

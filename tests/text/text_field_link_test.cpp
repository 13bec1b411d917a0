// A text field given a UI control keeps a link item in the item tree: made with the field, moved,
// sized and switched with it, emptied by Clear and deleted by Release.
#include "layout_fixture.h"
#include "ui/ui_control.h"

namespace {

using texttest::LayoutTest;

TEST_F(LayoutTest, LinkItemFollowsTheField) {
    DuVUR::CControl control;
    ASSERT_TRUE(control.BuildRootItem());
    control.PushLayer();
    CTextField field;
    ASSERT_EQ(field.Create(&g_Graphics, &control, nullptr, 121), S_OK);
    CItem* item = field.GetLinkItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetParent(), control.GetRootItem());
    EXPECT_EQ(item->GetId(), 121);
    EXPECT_EQ(item->GetLayer(), 0u);
    EXPECT_EQ(item->GetUserPointer<CTextField>(), &field);

    ASSERT_EQ(field.SetPosition(30, 40), S_OK);
    ASSERT_EQ(field.SetSize(200, 50), S_OK);
    EXPECT_EQ(item->GetX(), 30);
    EXPECT_EQ(item->GetHeight(), 50);
    field.EnableLinks(false);
    EXPECT_TRUE(item->IsDisabled());

    field.Release();
    EXPECT_EQ(field.GetLinkItem(), nullptr);
    EXPECT_EQ(control.GetRootItem()->GetChildCount(), 0u);
}

}  // namespace

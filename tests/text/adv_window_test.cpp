// The message window driven through its interface and its move step on the virtual clock:
// showing at once and animated, named puts revealed at a text speed and at once, new pages,
// the name box's anchors, default sizes, hiding, the plain mode, and the answers for a task of
// another class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "data/game_system_inf.h"
#include "formats/atxi_writer.h"
#include "layout_fixture.h"
#include "platform/kernel/file_api.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "ui/ui_control.h"

namespace {

using texttest::LayoutTest;

// Stream records: u32 length and the bytes.
std::vector<BYTE> Records(const std::vector<std::string>& texts) {
    // Each text goes out as its byte length, lowest byte first, followed by the bytes with no
    // terminator. {"A", "ABC"} becomes 01 00 00 00 41 03 00 00 00 41 42 43, twelve bytes, and the
    // puts below pass the record count separately.
    std::vector<BYTE> out;
    for (const std::string& t : texts) {
        const DWORD n = static_cast<DWORD>(t.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(n >> (8 * i)));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// The characters of a window text as last laid out (the window hands its texts out read-only).
const std::vector<std::unique_ptr<CTextFieldChar>>& CharsOf(const CAdvText& text) {
    // Field() cannot be called on a const text, hence the cast; the tests just read the characters
    // through it.
    return const_cast<CAdvText&>(text).Field().Chars();
}

// A work of a class other than the window's, so that a task carrying it makes the window functions
// fail their class check.
class OtherWork : public ITaskWork {
public:
    const char* GetName() override { return "OtherWork"; }
};

// Each test gets a skinned window at (100, 400) that has received no text. The skin set points at
// the icons and images held here, and the window is declared after them, so it is destroyed before
// they are.
class AdvWindowTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        // The settings are process-wide and the tests switch animation, text speed and decoration,
        // so a whole copy is kept here for TearDown to put back.
        saved_ = *GetGameSystemInf();
        for (AdvWindow::CWindowSkinInfo* w : {skin_.GetMessageWindow(), skin_.GetNameWindow()}) {
            SkinTextLayout t{};
            t.areaLeft = 10;
            t.areaTop = 8;
            t.areaRight = 10;
            t.areaBottom = 8;
            t.fontFace = texttest::kBoxFace;
            t.textFontSize = 20;
            t.rubyFontSize = 8;
            t.textFontWeight = 400;
            t.charAlign = kCharAlignStart;
            w->SetTextLayout(&t);
            SkinVariableLayerDef v{};
            v.type = kSkinLayerVariable;
            v.right = {kAnchorEnd, 0};
            v.bottom = {kAnchorEnd, 0};
            v.minSize = {-1, -1};
            v.maxSize = {-1, -1};
            v.frameLeft = v.frameRight = v.frameTop = v.frameBottom = 4;
            w->AddLayer(&v);
        }
        // The message window alone gets a default size. The rectangle set at the end of SetUp
        // passes -1 for both sides, so it ends up 600 by 120, and the anchor sums in the geometry
        // test rest on that.
        const SkinOffset size{600, 120};
        skin_.GetMessageWindow()->SetDefaultSize(&size);
        // A recognisable count for one icon kind, which lets the geometry test tell that it was
        // handed this very entry.
        icons_[kWaitIconPageEnd].frameCount = 5;
        set_ = SAdvWindowSkinSet{skin_.GetMessageWindow(),
                                 skin_.GetNameWindow(),
                                 {kAnchorBegin, 16},
                                 {kAnchorBegin, -40},
                                 0,
                                 0,
                                 100,
                                 300,
                                 36,
                                 icons_,
                                 icons_,
                                 &images_};
        const UINT sizes[1] = {64};
        // The pack handed over here is what RestoreAdvWindowText later takes its page from. The
        // control is null, so this window has no link item; the link test builds a window of its
        // own.
        const SAdvWindowDesc desc{10, 10, 1, sizes, nullptr, 0, 0, 4, &pack_};
        task_.SetWork(&work_);
        ASSERT_EQ(work_.Setup(&task_, &desc), S_OK);
        // The skin has to be in place before the rectangle, because the negative size is resolved
        // from the skin's default.
        ASSERT_EQ(SetAdvWindowSkin(&task_, 1, &set_), S_OK);
        const POINT at{100, 400};
        const SIZE none{-1, -1};
        ASSERT_EQ(SetAdvWindowRect(&task_, &at, &none), S_OK);
    }
    void TearDown() override {
        // The window lets go of what it holds while the task still refers to it; after that the
        // task is detached, so it is not left pointing at the work when the members are destroyed.
        work_.Reset();
        task_.SetWork(nullptr);
        *GetGameSystemInf() = saved_;
        LayoutTest::TearDown();
    }
    // Steps the window by a fixed time, 16 ms unless told otherwise. A failed ASSERT here leaves
    // this helper but not the calling test, which goes on to its next line.
    void Frames(int count, DWORD dt = 16) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(work_.Move(dt), S_OK);
    }

    CGameSystemInf saved_;
    AdvWindow::CSkinInfo skin_;
    SkinWaitIconDef icons_[kWaitIconKindCount] = {};
    AdvWindow::CSkinImageList images_;
    SAdvWindowSkinSet set_{};
    CAdvTextInfoPack pack_;
    CTaskInfo task_;
    CTWork_AdvWindow work_;
};

TEST_F(AdvWindowTest, ShowAtOnceAndAnimated) {
    // With interface animation switched off in the settings, a request for an animated show still
    // finishes at once, so no motion is running right after the call.
    GetGameSystemInf()->SetInterfaceAnimation(false);
    ASSERT_EQ(ShowAdvWindow(&task_, true), S_OK);
    EXPECT_TRUE(IsAdvWindowShown(&task_));
    EXPECT_FALSE(IsAdvWindowMotionRunning(&task_));
    // Shown at once, the frame's alpha is 255, whereas the animated show further down ends at 256.
    // Code that tests for a fully shown window has to accept both.
    EXPECT_EQ(work_.GetMessageFrame().GetAlpha(), 255u);
    EXPECT_EQ(ShowAdvWindow(&task_, true), S_OK) << "a shown window stays as it is";
    // Hidden without animation, so the animated show below starts from a hidden window instead of
    // being ignored as already shown.
    ASSERT_EQ(HideAdvWindow(&task_, false), S_OK);
    EXPECT_EQ(work_.GetMessageText().GetAlpha(), 0u);

    GetGameSystemInf()->SetInterfaceAnimation(true);
    ASSERT_EQ(ShowAdvWindow(&task_, true), S_OK);
    EXPECT_TRUE(IsAdvWindowMotionRunning(&task_));
    Frames(1);  // the motion starts running on the next step
    // The step before this one merely starts the motion and adds no time. These 24 steps make 24 *
    // 16 = 384 ms, and the next one reaches 400 ms and ends it.
    Frames(24);
    EXPECT_TRUE(IsAdvWindowMotionRunning(&task_)) << "384 ms of 400";
    EXPECT_LT(work_.GetMessageFrame().GetAlpha(), 256u);
    Frames(1);
    EXPECT_FALSE(IsAdvWindowMotionRunning(&task_));
    EXPECT_EQ(work_.GetMessageFrame().GetAlpha(), 256u);
    EXPECT_EQ(work_.GetState(), 1u);

    ASSERT_EQ(HideAdvWindow(&task_, true), S_OK);
    // The window counts as not shown from the moment hiding is requested, although its fade still
    // has 200 ms to run.
    EXPECT_FALSE(IsAdvWindowShown(&task_));
    Frames(1);
    // Again one step starts the motion, then 12 * 16 = 192 ms leaves it running and a thirteenth
    // step, at 208 ms, passes the end.
    Frames(12);
    EXPECT_TRUE(IsAdvWindowMotionRunning(&task_)) << "192 ms of 200";
    Frames(1);
    EXPECT_FALSE(IsAdvWindowMotionRunning(&task_));
    EXPECT_EQ(work_.GetNameText().GetAlpha(), 0u);
}

TEST_F(AdvWindowTest, NamedPutsRevealAndNewPages) {
    ShowAdvWindow(&task_, false);
    // For a put with a name the first record goes to the name box and the second to the message,
    // which is why the counts below are 1 and 3.
    const std::vector<BYTE> page = Records({"A", "ABC"});
    struct Case {
        DWORD speed;
        bool revealingAfterPut;
    } cases[] = {{0, false}, {50, true}};
    for (const Case& c : cases) {
        GetGameSystemInf()->SetTextSpeed(c.speed);
        // Starts each case with empty boxes, so the second speed is counted from zero and not on
        // top of the first case's text.
        ASSERT_EQ(RequestAdvWindowNewPage(&task_), S_OK);
        ASSERT_EQ(PutAdvWindowText(&task_, 7, 0, 0, true, 2, page.data(), nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 0),
                  S_OK);
        EXPECT_NE(work_.GetFlags() & CTWork_AdvWindow::kFlagName, 0u);
        EXPECT_EQ(work_.GetNameText().GetCharCount(), 1u);
        DWORD count = 0;
        ASSERT_EQ(GetAdvWindowCharCount(&task_, &count), S_OK);
        // The count covers the characters laid out, not those already revealed: it is 3 straight
        // after the put even at speed 50, while the text is still appearing.
        EXPECT_EQ(count, 3u) << c.speed;
        EXPECT_EQ(IsAdvWindowTextDone(&task_), !c.revealingAfterPut) << c.speed;
        // Twenty steps of 50 ms give one second, enough for three characters at speed 50; at speed
        // 0 there is nothing left to reveal.
        Frames(20, 50);
        EXPECT_TRUE(IsAdvWindowTextDone(&task_)) << c.speed;
    }
    // A new page clears both boxes, even for a put without a name.
    RequestAdvWindowNewPage(&task_);
    const std::vector<BYTE> plain = Records({"B"});
    // Without the name flag the first record is message text, so a single record is enough and the
    // count becomes 1.
    ASSERT_EQ(PutAdvWindowText(&task_, 8, 0, 0, false, 1, plain.data(), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(work_.GetFlags() & CTWork_AdvWindow::kFlagName, 0u);
    EXPECT_EQ(work_.GetNameText().GetCharCount(), 0u);
    DWORD count = 0;
    GetAdvWindowCharCount(&task_, &count);
    EXPECT_EQ(count, 1u);
}

TEST_F(AdvWindowTest, GeometryAndNameAnchors) {
    POINT pos{};
    SIZE size{};
    ASSERT_EQ(GetAdvWindowRect(&task_, &pos, &size), S_OK);
    EXPECT_EQ(size.cx, 600) << "a negative size takes the skin's default";
    EXPECT_EQ(size.cy, 120);
    // The window lies at (100, 400) and measures 600 by 120. Begin adds the offset to the near
    // edge: 100 + 16 = 116, 400 - 40 = 360. Centre adds it to the middle: 100 + 300 + 5 = 405, 400
    // + 60 = 460. End adds it to the far edge: 100 + 600 - 100 = 600, 400 + 120 + 2 = 522.
    struct Case {
        SkinAnchoredValue x, y;
        LONG nameX, nameY;
    } cases[] = {
        {{kAnchorBegin, 16}, {kAnchorBegin, -40}, 116, 360},
        {{kAnchorCenter, 5}, {kAnchorCenter, 0}, 405, 460},
        {{kAnchorEnd, -100}, {kAnchorEnd, 2}, 600, 522},
    };
    for (const Case& c : cases) {
        set_.namePositionX = c.x;
        set_.namePositionY = c.y;
        ASSERT_EQ(SetAdvWindowSkin(&task_, 1, &set_), S_OK);
        // A null size leaves the 600 by 120 in force; the centre and end cases would come out
        // elsewhere otherwise.
        ASSERT_EQ(SetAdvWindowRect(&task_, &pos, nullptr), S_OK);
        EXPECT_EQ(work_.GetNameFrame().GetPosition().x, c.nameX);
        EXPECT_EQ(work_.GetNameFrame().GetPosition().y, c.nameY);
    }
    // One past the three anchors used above; the skin set is refused as a whole with E_INVALIDARG.
    set_.namePositionX.anchor = 3;
    EXPECT_EQ(SetAdvWindowSkin(&task_, 1, &set_), E_INVALIDARG);
    EXPECT_EQ(SetAdvWindowRectChecked(&task_, nullptr, nullptr), E_INVALIDARG);

    const SkinWaitIconDef* icon = nullptr;
    AdvWindow::CSkinVTextureList* list = nullptr;
    ASSERT_EQ(GetAdvWindowWaitIcon(&task_, &icon, &list, true, kWaitIconPageEnd), S_OK);
    EXPECT_EQ(icon->frameCount, 5);
    // The kind count is one past the last valid kind, the smallest index that must be refused.
    EXPECT_EQ(GetAdvWindowWaitIcon(&task_, &icon, &list, true, kWaitIconKindCount), E_INVALIDARG);
    DWORD face = 0;
    ASSERT_EQ(GetAdvWindowTextFontFace(&task_, &face), S_OK);
    EXPECT_EQ(face, texttest::kBoxFace);
}

TEST_F(AdvWindowTest, OtherWorkClassAndModes) {
    // On a real window the mode call answers E_NOTIMPL, while further down the other class gets
    // the cast error for the same mode 0, so the class is checked first.
    EXPECT_EQ(SetAdvWindowMode(&task_, 0), E_NOTIMPL);
    EXPECT_EQ(SetAdvWindowMode(&task_, 5), E_NOTIMPL);
    OtherWork other;
    CTaskInfo task;
    task.SetWork(&other);
    const HRESULT badCast = E_BAD_CAST;
    EXPECT_EQ(ShowAdvWindow(&task, false), badCast);
    EXPECT_EQ(RequestAdvWindowNewPage(&task), badCast);
    EXPECT_EQ(SetAdvWindowMode(&task, 0), badCast);
    DWORD count = 0;
    EXPECT_EQ(GetAdvWindowCharCount(&task, &count), badCast);
    // These queries return a bool and cannot report an error, so a wrong class reads as false.
    // Text done is false here too, unlike for a real window without text, so a caller waiting for
    // it on such a task would wait forever.
    EXPECT_FALSE(IsAdvWindowShown(&task));
    EXPECT_FALSE(IsAdvWindowTextDone(&task));
    EXPECT_FALSE(IsAdvWindowMotionRunning(&task));
    EXPECT_EQ(GetAdvWindowTextInfoPack(&task), nullptr);
    task.SetWork(nullptr);
    EXPECT_TRUE(IsAdvWindowTextDone(&task_)) << "a window that never received text";
}

TEST_F(AdvWindowTest, RestoreAfterALoadPutsThePackPageAgain) {
    task_.Start();  // alive, as when linked
    ShowAdvWindow(&task_, false);
    GetGameSystemInf()->SetTextSpeed(0);
    kqtools::AtxiChunk chunk;
    chunk.flags = 1;  // the first record names the speaker
    chunk.displayMode = 0;
    chunk.lines = {"A", "ABC"};
    chunk.selectionCount = 2;  // the page as committed: both records, the last one whole
    // Three is the full length of "ABC", so the last record comes back uncut.
    chunk.selectionTailLength = 3;
    const std::vector<BYTE> bytes = kqtools::BuildAtxi(chunk);
    texttest::Folder dir;
    // The string is built from a range and not from a C string, since the chunk may hold zero
    // bytes that would end it early.
    dir.Write("atxi.bin", std::string(bytes.begin(), bytes.end()));
    HANDLE file = CreateFileA((dir.Win() + "atxi.bin").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(pack_.Load(file), S_OK);
    CloseHandle(file);

    // No text is passed: the page comes from the pack that was given to the window at Setup. The
    // name flag and the counts 1 and 3 match a direct put of the same two records.
    ASSERT_EQ(RestoreAdvWindowText(&task_), S_OK);
    EXPECT_NE(work_.GetFlags() & CTWork_AdvWindow::kFlagName, 0u);
    EXPECT_EQ(work_.GetNameText().GetCharCount(), 1u);
    DWORD count = 0;
    GetAdvWindowCharCount(&task_, &count);
    EXPECT_EQ(count, 3u);

    // A task that has ended is left alone.
    task_.Stop();
    // Answers S_OK and not an error, so a caller can restore a list of tasks without sorting out
    // the ended ones first.
    EXPECT_EQ(RestoreAdvWindowText(&task_), S_OK);
}

TEST_F(AdvWindowTest, LinkItemHoldsBothTextsLinksAndGoesWithTheWindow) {
    DuVUR::CControl control;
    ASSERT_TRUE(control.BuildRootItem());
    control.PushLayer();
    CAdvTextInfoPack pack;
    CTaskInfo task;
    CTWork_AdvWindow window;
    task.SetWork(&window);
    const UINT sizes[1] = {64};
    // The control and the id 77 are what make Setup add a link item under the control's root; with
    // a null control, as in the fixture, there is none to add to.
    const SAdvWindowDesc desc{10, 10, 1, sizes, &control, 77, 0, 4, &pack};
    ASSERT_EQ(window.Setup(&task, &desc), S_OK);
    ASSERT_EQ(control.GetRootItem()->GetChildCount(), 1u);
    DuVUR::CItem* item = control.GetRootItem()->GetFirstChild();
    EXPECT_EQ(item->GetId(), 77);
    // No skin or rectangle has been set on this window, so the item's 1024 by 576 does not come
    // from the message box's size.
    EXPECT_EQ(item->GetWidth(), 1024);
    EXPECT_EQ(item->GetHeight(), 576);
    EXPECT_EQ(item->GetChildCount(), 2u) << "the message text's and the name text's";
    // Reset must take the item out of the control, which outlives the window here; otherwise the
    // root would keep an item whose window is gone.
    window.Reset();
    EXPECT_EQ(control.GetRootItem()->GetChildCount(), 0u);
    task.SetWork(nullptr);
}

// The plain mode lays both texts out again only when it differs from their last layout. Asked for
// the mode they already have, they keep their layout: the shadow they were put with stays,
// although the decoration setting, turned off since, would drop it. Set without a relayout, the
// mode waits for the next put.
TEST_F(AdvWindowTest, PlainModeLaysTheTextsOutAgainOnlyWhenItChanges) {
    GetGameSystemInf()->SetTextSpeed(0);
    GetGameSystemInf()->SetTextDecoration(true);
    const std::vector<BYTE> page = Records({"A", "ABC"});
    auto put = [&] {
        ASSERT_EQ(RequestAdvWindowNewPage(&task_), S_OK);
        ASSERT_EQ(PutAdvWindowText(&task_, 7, 0, 0, true, 2, page.data(), nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 0),
                  S_OK);
    };
    // Checks both boxes character by character. Quality 6 is expected of a normal layout and 0 of
    // a plain one, and lastPlain tells which mode the layout was made in, not which mode is set
    // now.
    auto expectTexts = [&](const char* step, bool shadow, BYTE quality, bool lastPlain) {
        SCOPED_TRACE(step);
        for (const CAdvText* t : {&work_.GetMessageText(), &work_.GetNameText()}) {
            // An empty text would skip the loop below and pass without checking anything.
            ASSERT_FALSE(CharsOf(*t).empty());
            for (const auto& c : CharsOf(*t)) {
                SCharAttrAndColour a{};
                ASSERT_TRUE(c->GetAttributes(&a));
                EXPECT_EQ((a.attrs.flags & kCharShadow) != 0, shadow);
                EXPECT_EQ(a.attrs.quality, quality);
            }
            EXPECT_EQ(t->IsLastLayoutPlain(), lastPlain);
        }
    };
    put();
    expectTexts("put", true, 6, false);
    // Changing the setting does not touch characters already laid out. It serves as a probe: the
    // shadow disappears as soon as a real relayout happens.
    GetGameSystemInf()->SetTextDecoration(false);

    ASSERT_EQ(SetAdvWindowPlainText(&task_, false), S_OK);
    expectTexts("the mode they have", true, 6, false);
    ASSERT_EQ(SetAdvWindowPlainText(&task_, true), S_OK);
    expectTexts("plain", false, 0, true);
    ASSERT_EQ(SetAdvWindowPlainText(&task_, false), S_OK);
    // Quality returns to 6 but the shadow does not, because this relayout reads the decoration
    // setting as it is now, off.
    expectTexts("plain no more", false, 6, false);

    // The second argument suppresses the relayout, so the texts keep quality 6 and still report a
    // normal last layout until the put below.
    ASSERT_EQ(work_.SetPlainText(true, false), S_OK);
    expectTexts("plain without a relayout", false, 6, false);
    put();
    expectTexts("the next put", false, 0, true);
}

}  // namespace

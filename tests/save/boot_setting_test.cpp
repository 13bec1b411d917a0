// The boot-setting dialog driven headless over the software Direct3D: no adapter, the start at
// once without the dialog, a choice that cannot run, the saved adapter, REF and the capability
// test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/report.h"
#include "data/game_system_inf.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "save/boot_setting_dialog.h"
#include "save/setting_sheet.h"
#include "support/save_fixture.h"

namespace {

namespace hd = platform::dialogs::headless;
namespace hu = platform::user::headless;

// The software Direct3D with hardware T&L on its HAL and CheckDeviceType made to fail on
// request.
class GatedD3D final : public IDirect3D9 {
public:
    // Borrows the real object without adding a reference. The fixture created it and releases it,
    // so it has to outlive all calls made through this wrapper.
    explicit GatedD3D(IDirect3D9* real) : real_(real) {}
    bool failTypeCheck = false;

    // An interface obtained here is the real object's own, so calls on it do not pass through the
    // changes made by this class.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        return real_->QueryInterface(riid, object);
    }
    // The counts are constant because a unique_ptr in the fixture owns the wrapper. A Release by
    // the dialog therefore destroys neither the wrapper nor the real object.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    UINT GetAdapterCount() override { return real_->GetAdapterCount(); }
    HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* id) override {
        return real_->GetAdapterIdentifier(a, f, id);
    }
    UINT GetAdapterModeCount(UINT a, D3DFORMAT f) override {
        return real_->GetAdapterModeCount(a, f);
    }
    HRESULT EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* out) override {
        return real_->EnumAdapterModes(a, f, m, out);
    }
    HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* out) override {
        return real_->GetAdapterDisplayMode(a, out);
    }
    // The flag is looked at in each call, so a test can set it at any time before the dialog runs
    // its check.
    HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b, BOOL w) override {
        ++typeChecks;
        return failTypeCheck ? D3DERR_NOTAVAILABLE : real_->CheckDeviceType(a, t, d, b, w);
    }
    HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u, D3DRESOURCETYPE r,
                              D3DFORMAT c) override {
        return real_->CheckDeviceFormat(a, t, af, u, r, c);
    }
    HRESULT CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) override {
        return real_->CheckDeviceFormatConversion(a, t, s, d);
    }
    // The software device does no vertex work in hardware; here the HAL claims it does.
    HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* caps) override {
        // Only a successful answer for HAL is changed. REF keeps the real capabilities, and this
        // difference is what makes the hardware T&L box usable for one type and not for the other.
        const HRESULT hr = real_->GetDeviceCaps(a, t, caps);
        if (SUCCEEDED(hr) && t == D3DDEVTYPE_HAL) caps->DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        return hr;
    }
    HMONITOR GetAdapterMonitor(UINT a) override { return real_->GetAdapterMonitor(a); }
    // No device can be made through this object. The tests that end with a start still pass,
    // because the dialog only hands back the choice.
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                         IDirect3DDevice9**) override {
        return D3DERR_NOTAVAILABLE;
    }
    int typeChecks = 0;

private:
    IDirect3D9* real_;
};

// The report hook captures nothing, so it reaches the lines of the running fixture through this
// pointer.
std::vector<std::string>* g_lines = nullptr;

class BootSetting : public ::testing::Test {
protected:
    // Switches boxes and dialogs to headless and throws away boxes left by an earlier test, so
    // that each test counts only its own. The boot dialog is switched on as the starting state,
    // since a run with it off may start without showing anything.
    void SetUp() override {
        hu::UseHeadless();
        hd::UseHeadless();
        hu::TakeAskedBoxes();
        save_test::UseCharacters(3);
        CGameSystemInf* g = GetGameSystemInf();
        ASSERT_EQ(g->AllocCharacterArrays(), 0);
        g->ResetToDefaults(-1, 0);
        g->SetShowBootDialog(true);
        real_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(real_, nullptr);
        d3d_ = std::make_unique<GatedD3D>(real_);
        dlg_.d3d = d3d_.get();
        dlg_.param = &param_;
        // Has to be set before the hook is installed, because the hook uses it without a check.
        g_lines = &lines_;
        SetReportHook([](UINT, const char* line, UINT) {
            g_lines->push_back(line);
            return 0;
        });
    }
    // Undone in the reverse order: the hook goes first, then the pointer it uses. The dialog
    // handler is removed too, because it refers to this fixture, which is about to be destroyed.
    void TearDown() override {
        SetReportHook(nullptr);
        g_lines = nullptr;
        hd::OnDialogShown(nullptr);
        real_->Release();
    }

    // Runs the dialog; act (when given) drives it once it is shown.
    INT_PTR Run(std::function<void(HWND)> act = nullptr) {
        // Reset for each run, so a test that runs the dialog several times learns about the last
        // run only. It stays false when the dialog starts or quits without being shown.
        shown_ = false;
        hd::OnDialogShown([this, act](HWND d) {
            // The handler is called for other dialogs too, such as the settings sheet. Only the
            // boot dialog has the type list, so the others are left alone.
            if (GetDlgItem(d, kBootType) == nullptr) return;
            shown_ = true;
            // Without a driver the dialog is cancelled, because nobody else would ever end it.
            if (act)
                act(d);
            else
                hd::Click(d, IDCANCEL);
        });
        return dlg_.Run(nullptr, nullptr);
    }

    // Looks for the text anywhere in a line, so a prefix added by the report code does not matter.
    // The lines pile up over several runs until a test clears them.
    bool Logged(const std::string& text) const {
        for (const std::string& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    IDirect3D9* real_ = nullptr;
    std::unique_ptr<GatedD3D> d3d_;
    BootSettingParam param_;
    CBootSettingDlg dlg_;
    std::vector<std::string> lines_;
    bool shown_ = false;
};

// The accept callback turns down each adapter, which leaves the dialog nothing to offer. The
// answer is queued before the run because the box is asked inside it.
TEST_F(BootSetting, NoAdapterTellsThePlayerAndQuits) {
    dlg_.accept = [](const D3DCAPS9*, void*) { return false; };
    hu::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(Run(), kBootQuit);
    EXPECT_FALSE(shown_);
    auto boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              KQ_CP932("利用可能な３Ｄデバイスが無いためゲームを起動することができません。\n"
                       "アプリケーションを終了します。"));
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION | MB_SETFOREGROUND));
}

// Three runs share one parameter block: the first fills it in, the second has to find the same
// choice in it, and the third has to cope with an adapter that no longer matches.
TEST_F(BootSetting, StartPicksAValidChoiceAndRemembersTheAdapter) {
    param_.textureFormat = 0xFFFF;  // not offered: the first format is taken
    EXPECT_EQ(Run([](HWND d) {
                  EXPECT_TRUE(hd::Read(d, IDOK).enabled);
                  EXPECT_FALSE(hd::Read(d, kBootVSync).visible);
                  EXPECT_FALSE(hd::Read(d, kBootAdapter).enabled);
                  EXPECT_FALSE(hd::TooltipOf(d, kBootType).empty());
                  EXPECT_EQ(hd::Read(d, kBootMode).items.front(), KQ_CP932("ウィンドウ"));
                  // The tick takes effect together with the start and switches the dialog off,
                  // which is why the next two runs start at once.
                  hd::Click(d, kBootDontShow);
                  hd::Click(d, IDOK);
              }),
              kBootStart);
    EXPECT_TRUE(Logged(KQ_CP932("新しい設定を選択しました。\n")));
    EXPECT_NE(param_.textureFormat, 0u);
    EXPECT_NE(param_.textureFormat, 0xFFFFu);
    EXPECT_EQ(param_.screenMode, 0u);
    EXPECT_FALSE(GetGameSystemInf()->IsShowBootDialog());  // 次回からこのダイアログを表示しない

    // The same choice again is found again, and with the dialog switched off it starts at once.
    const BootSettingParam saved = param_;
    // Without this the line from the first run would still be there and could hide a wrong
    // message.
    lines_.clear();
    EXPECT_EQ(Run(), kBootStart);
    EXPECT_FALSE(shown_);
    EXPECT_TRUE(Logged(KQ_CP932("前回と同じ設定を選択しました。\n")));
    EXPECT_EQ(param_.textureFormat, saved.textureFormat);
    EXPECT_FALSE(GetGameSystemInf()->IsShowBootDialog());

    // An adapter that is gone: adapter 0 and a new choice.
    param_.deviceIdentifier.Data1 ^= 0x5A5A5A5Au;
    lines_.clear();
    EXPECT_EQ(Run(), kBootStart);
    EXPECT_TRUE(Logged(KQ_CP932("新しい設定を選択しました。\n")));
    EXPECT_EQ(param_.adapter, 0u);
}

// The failing type check stops the automatic start. The dialog must then stay open, or the player
// would have no way to pick another mode.
TEST_F(BootSetting, AChoiceThatCannotRunAsksAndStays) {
    GetGameSystemInf()->SetShowBootDialog(false);
    d3d_->failTypeCheck = true;
    hu::QueueMessageBoxAnswer(IDOK);
    // Starts as true, so the false expected below can come only from the handler having read the
    // button.
    bool startEnabled = true;
    // Switched off, the dialog presses start at once; the check fails, the message shows, the
    // setting is back on and the dialog waits for the player.
    EXPECT_EQ(Run([&](HWND d) {
                  startEnabled = hd::Read(d, IDOK).enabled;
                  hd::Click(d, IDCANCEL);
              }),
              kBootQuit);
    EXPECT_TRUE(shown_);
    EXPECT_FALSE(startEnabled);
    EXPECT_TRUE(GetGameSystemInf()->IsShowBootDialog());
    auto boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, KQ_CP932("指定されたモードで起動することはできません。"));
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
}

// HAL is shown first with the box ticked, then REF is picked in the open dialog. The three flags
// start with the opposite of what is expected, so a handler that never ran would fail the test.
TEST_F(BootSetting, RefDisablesAndUnchecksHardwareTnL) {
    param_.hardwareTnL = 1;
    bool halTnL = false, refEnabled = true, refChecked = true;
    EXPECT_EQ(Run([&](HWND d) {
                  halTnL =
                      hd::Read(d, kBootTnL).enabled && hd::Read(d, kBootTnL).check == BST_CHECKED;
                  ASSERT_TRUE(hd::SelectItemByText(d, kBootType, "REF"));
                  refEnabled = hd::Read(d, kBootTnL).enabled;
                  refChecked = hd::Read(d, kBootTnL).check == BST_CHECKED;
                  hd::Click(d, IDOK);
              }),
              kBootStart);
    EXPECT_TRUE(halTnL);
    EXPECT_FALSE(refEnabled);
    EXPECT_FALSE(refChecked);
    EXPECT_EQ(param_.deviceType, static_cast<DWORD>(D3DDEVTYPE_REF));
    // The stored wish of 1 has to be overwritten by the start, so that REF is never combined with
    // hardware T&L.
    EXPECT_EQ(param_.hardwareTnL, 0);
}

// Calls the dialog directly because the fixture's Run has no way to pass another layout. The spare
// list is read while the dialog is shown, since its controls are gone after the run.
TEST_F(BootSetting, TheTallLayoutHasTheSameControlsAndASpareList) {
    bool spare = false, combos = false;
    hd::OnDialogShown([&](HWND d) {
        spare = hd::Read(d, kBootSpareList).exists;
        combos = !hd::Read(d, kBootFormat).items.empty() && !hd::Read(d, kBootFilter).items.empty();
        hd::Click(d, IDCANCEL);
    });
    EXPECT_EQ(dlg_.Run(nullptr, nullptr, kBootDialogTall), kBootQuit);
    EXPECT_TRUE(spare);
    EXPECT_TRUE(combos);
}

// Confirmation on cancelling the settings is switched off, so closing the sheet asks nothing and
// no answer has to be queued.
TEST_F(BootSetting, SettingsButtonOpensTheSheetAndStartGivesTheCentre) {
    GetGameSystemInf()->SetConfirmEnabled(kConfirmSettingsCancel, false);
    POINT centre{-1, -1};
    dlg_.centre = &centre;
    int sheets = 0;
    RECT rect{};
    // Runs twice, one call inside the other. Clicking the settings button shows the sheet, which
    // enters this handler again and is cancelled there, and only then does the outer call go on
    // with the boot dialog.
    hd::OnDialogShown([&](HWND d) {
        if (GetDlgItem(d, kSheetTree) != nullptr) {
            ++sheets;
            hd::Click(d, IDCANCEL);
            return;
        }
        hd::Click(d, kBootSettings);
        // The rectangle has to be taken before the start is clicked, as the window does not
        // outlast it.
        GetWindowRect(d, &rect);
        hd::Click(d, IDOK);
    });
    EXPECT_EQ(dlg_.Run(nullptr, nullptr), kBootStart);
    EXPECT_EQ(sheets, 1);
    // Width and height are rounded up to an even number before halving. A width of 301 becomes 302
    // and gives 151, while 300 stays and gives 150.
    const LONG w = (rect.right - rect.left + 1) & ~1, h = (rect.bottom - rect.top + 1) & ~1;
    EXPECT_EQ(centre.x, rect.left + w / 2);
    EXPECT_EQ(centre.y, rect.top + h / 2);
}

// Each case spoils one capability and leaves the rest good, so the result can come only from that
// one. A case that passes but has a text is a shortage that is reported and tolerated.
TEST_F(BootSetting, CapabilityTable) {
    D3DCAPS9 good{};
    good.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
    // The good values sit exactly on the limits named in the messages, so 1024 has to pass while
    // the case with 1023 fails. This catches a comparison that is off by one.
    good.MaxTextureWidth = good.MaxTextureHeight = 1024;
    good.MaxTextureBlendStages = 2;
    good.MaxStreams = 1;
    good.MaxStreamStride = 128;
    good.NumSimultaneousRTs = 1;
    good.DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    const struct {
        void (*spoil)(D3DCAPS9*);
        bool passes;
        const char* text;
    } cases[] = {
        {[](D3DCAPS9*) {}, true, nullptr},
        {[](D3DCAPS9* c) { c->PrimitiveMiscCaps = 0; }, false, "no support : D3DPMISCCAPS_BLENDOP"},
        {[](D3DCAPS9* c) { c->MaxTextureWidth = 1023; }, false,
         "no support : MaxTextureWidth 1024"},
        {[](D3DCAPS9* c) { c->MaxTextureHeight = 512; }, false,
         "no support : MaxTextureHeight 1024"},
        {[](D3DCAPS9* c) { c->MaxTextureBlendStages = 1; }, true,
         "no support : MaxTextureBlendStages 2"},
        {[](D3DCAPS9* c) { c->MaxStreams = 0; }, false,
         KQ_CP932("ディスプレイアダプタのドライバが DirectX9 に対応していない可能性があります。")},
        {[](D3DCAPS9* c) { c->MaxStreamStride = 127; }, true, "no support : MaxStreamStride 128"},
        {[](D3DCAPS9* c) { c->NumSimultaneousRTs = 0; }, false,
         "no support : NumSimultaneousRTs 1"},
        {[](D3DCAPS9* c) { c->DevCaps2 = 0; }, true,
         "no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES"},
    };
    for (const auto& c : cases) {
        // Works on a fresh copy, so the damage of one case does not reach the next.
        D3DCAPS9 caps = good;
        c.spoil(&caps);
        lines_.clear();
        EXPECT_EQ(CheckDeviceCaps(caps), c.passes) << (c.text ? c.text : "all met");
        // With nothing spoiled the check has to stay silent, so here any line at all is a failure,
        // not only a particular text.
        if (c.text != nullptr)
            EXPECT_TRUE(Logged(c.text)) << c.text;
        else
            EXPECT_TRUE(lines_.empty());
    }
}

}  // namespace

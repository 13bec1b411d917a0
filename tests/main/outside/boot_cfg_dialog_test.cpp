// The boot-configuration library's dialog, headless and driven by control id: what it offers,
// how the choice reaches the parameter block, quitting, the settings button, a choice that
// cannot run, and the cases where it answers without showing itself.
#include <stdlib.h>

#include "boot_cfg_fixture.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"

namespace bootcfg_test {
namespace {

namespace hd = platform::dialogs::headless;
namespace hu = platform::user::headless;
using namespace bootcfg;

// Scripts the dialog from inside its own "shown" hook. block_ and mode_ hold the choice the
// library starts from, and they receive the new one when the dialog is left with start.
class BootCfgDialogTest : public BootCfgLibrary {
protected:
    void SetUp() override {
        hu::UseHeadless();
        hd::UseHeadless();
        hu::ResetInput();
        // Without this variable a headless run starts at once and shows no dialog, so the scripted
        // tests depend on it.
        setenv("KQ_BOOTCFG_HEADLESS_DIALOG", "1", 1);
        BootCfgLibrary::SetUp();
    }
    void TearDown() override {
        // The hook captures the fixture and must not outlive it.
        hd::OnDialogShown(nullptr);
        unsetenv("KQ_BOOTCFG_HEADLESS_DIALOG");
        BootCfgLibrary::TearDown();
    }
    // Runs the library with a person doing `act` to its dialog as soon as it shows.
    UINT RunWith(std::function<void(HWND)> act) {
        // Counts the dialogs of this run alone, since some tests call RunWith several times.
        shown_ = 0;
        hd::OnDialogShown([this, act](HWND d) {
            ++shown_;
            act(d);
        });
        // The answer comes once the dialog is closed, so act has to end by closing it, as the
        // tests do with start, quit, the close box or escape.
        UINT result = Run();
        hd::OnDialogShown(nullptr);
        return result;
    }
    // The controls hold CP932 text. It is converted here so that it can be compared with this
    // file's UTF-8 literals.
    std::vector<std::string> Items(HWND d, int id) {
        std::vector<std::string> out;
        for (const std::string& s : hd::Read(d, id).items) out.push_back(platform::Cp932ToUtf8(s));
        return out;
    }
    int shown_ = 0;
};

// The program's picture (the block's bitmap) shows above the choices, at the bitmap's size.
TEST_F(BootCfgDialogTest, ShowsTheProgramsPictureAtItsSize) {
    HMODULE product = LoadLibraryA("kq7735.dll");
    ASSERT_NE(product, nullptr);
    HBITMAP bitmap = LoadBitmapA(reinterpret_cast<HINSTANCE>(product), MAKEINTRESOURCEA(101));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    // The bitmap's own pixels, read through a memory DC, are the reference for what the dialog
    // draws.
    std::vector<std::uint32_t> expected;
    int w = 0, h = 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    ASSERT_TRUE(platform::gdi::ReadDcPixels(dc, &expected, &w, &h));
    // A bitmap should not stay selected in a DC that is being deleted, and the dialog needs it
    // free for its own drawing.
    SelectObject(dc, previous);
    DeleteDC(dc);
    // The test still owns the bitmap. It must live until RunWith returns, which is why it is
    // deleted only after that.
    block_.bitmap = bitmap;
    hd::ControlView picture;
    RECT shown{}, adapter{};
    // The view and the rectangles are copied out while the dialog is open, because its controls
    // are gone afterwards. Both rectangles are in screen coordinates, so they can be compared
    // directly.
    RunWith([&](HWND d) {
        picture = hd::Read(d, IDC_BOOTCFG_PICTURE);
        GetWindowRect(GetDlgItem(d, IDC_BOOTCFG_PICTURE), &shown);
        GetWindowRect(GetDlgItem(d, IDC_BOOTCFG_ADAPTER), &adapter);
        hd::Click(d, IDC_BOOTCFG_QUIT);
    });
    DeleteObject(bitmap);
    FreeLibrary(product);
    EXPECT_TRUE(picture.visible);
    EXPECT_EQ(picture.drawnWidth, info.bmWidth);
    EXPECT_EQ(picture.drawnHeight, info.bmHeight);
    EXPECT_EQ(picture.drawn, expected);
    EXPECT_EQ(shown.right - shown.left, info.bmWidth);
    EXPECT_EQ(shown.bottom - shown.top, info.bmHeight);
    EXPECT_LE(shown.bottom, adapter.top);  // above the choices
}

TEST_F(BootCfgDialogTest, ShowsTheBlocksChoiceWithItsJapaneseTexts) {
    // The checks start at -1, which is no button state, and the two switches expected to be
    // disabled start as enabled. A control that was never read therefore fails its test.
    struct Seen {
        std::string caption;
        std::vector<std::string> adapters, types, modes, resolutions, formats, filters;
        std::string type, mode, resolution, format, filter;
        bool resolutionEnabled = true, tnlEnabled = true, vertexShaderEnabled = true;
        int vsync = -1, mipmap = -1, pixelShader = -1, dontShow = -1;
        std::string start, quit, settings, dontShowText;
    } seen;
    // Everything is read before the click on start, which closes the dialog.
    UINT result = RunWith([&](HWND d) {
        char caption[256] = {};
        GetWindowTextA(d, caption, sizeof caption);
        seen.caption = platform::Cp932ToUtf8(caption);
        seen.adapters = Items(d, IDC_BOOTCFG_ADAPTER);
        seen.types = Items(d, IDC_BOOTCFG_TYPE);
        seen.modes = Items(d, IDC_BOOTCFG_SCREEN_MODE);
        seen.resolutions = Items(d, IDC_BOOTCFG_RESOLUTION);
        seen.formats = Items(d, IDC_BOOTCFG_TEXTURE_FORMAT);
        seen.filters = Items(d, IDC_BOOTCFG_FILTER);
        seen.type = hd::Read(d, IDC_BOOTCFG_TYPE).textUtf8;
        seen.mode = hd::Read(d, IDC_BOOTCFG_SCREEN_MODE).textUtf8;
        seen.resolution = hd::Read(d, IDC_BOOTCFG_RESOLUTION).textUtf8;
        seen.format = hd::Read(d, IDC_BOOTCFG_TEXTURE_FORMAT).textUtf8;
        seen.filter = hd::Read(d, IDC_BOOTCFG_FILTER).textUtf8;
        seen.resolutionEnabled = hd::Read(d, IDC_BOOTCFG_RESOLUTION).enabled;
        seen.tnlEnabled = hd::Read(d, IDC_BOOTCFG_HARDWARE_TNL).enabled;
        seen.vertexShaderEnabled = hd::Read(d, IDC_BOOTCFG_VERTEX_SHADER).enabled;
        seen.vsync = hd::Read(d, IDC_BOOTCFG_VSYNC).check;
        seen.mipmap = hd::Read(d, IDC_BOOTCFG_MIPMAP).check;
        seen.pixelShader = hd::Read(d, IDC_BOOTCFG_PIXEL_SHADER).check;
        seen.dontShow = hd::Read(d, IDC_BOOTCFG_DONT_SHOW).check;
        seen.dontShowText = hd::Read(d, IDC_BOOTCFG_DONT_SHOW).textUtf8;
        seen.start = hd::Read(d, IDC_BOOTCFG_START).textUtf8;
        seen.quit = hd::Read(d, IDC_BOOTCFG_QUIT).textUtf8;
        seen.settings = hd::Read(d, IDC_BOOTCFG_SETTINGS).textUtf8;
        hd::Click(d, IDC_BOOTCFG_START);
    });
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(result, kResultStart);
    EXPECT_EQ(seen.caption, "kq7735 - 起動設定");
    EXPECT_EQ(seen.adapters, std::vector<std::string>{"Software Direct3D 9 device"});
    EXPECT_EQ(seen.types, (std::vector<std::string>{"HAL", "REF"}));
    EXPECT_EQ(seen.modes,
              (std::vector<std::string>{"ウィンドウ", "フルスクリーン 32 bit (X8R8G8B8)",
                                        "フルスクリーン 16 bit (R5G6B5)",
                                        "フルスクリーン 16 bit (X1R5G5B5)"}));
    EXPECT_EQ(seen.resolutions,
              (std::vector<std::string>{"1024 x 576", "1024 x 768", "1280 x 720"}));
    EXPECT_EQ(seen.formats.size(), 6u);
    EXPECT_EQ(seen.filters, (std::vector<std::string>{"なし", "バイリニア"}));
    EXPECT_EQ(seen.type, "HAL");
    EXPECT_EQ(seen.mode, "ウィンドウ");
    EXPECT_EQ(seen.resolution, "1024 x 576");
    EXPECT_EQ(seen.format, "32 bit (A8R8G8B8)");
    EXPECT_EQ(seen.filter, "なし");
    // The software device has no hardware T&L and no vertex shaders.
    EXPECT_TRUE(seen.resolutionEnabled);
    EXPECT_FALSE(seen.tnlEnabled);
    EXPECT_FALSE(seen.vertexShaderEnabled);
    EXPECT_EQ(seen.vsync, BST_CHECKED);
    EXPECT_EQ(seen.mipmap, BST_CHECKED);
    EXPECT_EQ(seen.pixelShader, BST_UNCHECKED);
    EXPECT_EQ(seen.dontShow, BST_UNCHECKED);
    EXPECT_EQ(seen.dontShowText, "次回からこのダイアログを表示しない(&W)");
    EXPECT_EQ(seen.start, "ゲームを起動");
    EXPECT_EQ(seen.quit, "終了する");
    EXPECT_EQ(seen.settings, "環境設定(&E)");
    // Started in a window: the desktop's format, and the resolution the full screen would take.
    EXPECT_EQ(block_.windowed, 1u);
    EXPECT_EQ(mode_.Width, 1024u);
    EXPECT_EQ(mode_.Height, 576u);
    EXPECT_EQ(mode_.Format, static_cast<DWORD>(D3DFMT_X8R8G8B8));
    // The same two switches that were shown ticked, and nothing added for the two disabled ones.
    EXPECT_EQ(block_.options, BOOTCFG_OPT_VSYNC | BOOTCFG_OPT_MIPMAP);
}

TEST_F(BootCfgDialogTest, FullScreenResolutionFilterAndSwitchesFillTheBlock) {
    // Both extra bits are set before the dialog opens, to see which of them comes back.
    block_.options |=
        BOOTCFG_OPT_HARDWARE_TNL | 0x100;  // a switch the device lacks, a bit not ours
    UINT result = RunWith([&](HWND d) {
        EXPECT_TRUE(
            hd::SelectItemByText(d, IDC_BOOTCFG_SCREEN_MODE, Cp("フルスクリーン 16 bit (R5G6B5)")));
        // Counted from 0, so this is the third entry, 1280 x 720.
        EXPECT_TRUE(hd::SelectItem(d, IDC_BOOTCFG_RESOLUTION, 2));
        EXPECT_TRUE(hd::SelectItemByText(d, IDC_BOOTCFG_TEXTURE_FORMAT, "16 bit (A4R4G4B4)"));
        EXPECT_TRUE(hd::SelectItemByText(d, IDC_BOOTCFG_FILTER, Cp("バイリニア")));
        // A click toggles the box. Vsync starts ticked and the pixel shader unticked, so one click
        // each turns the first off and the second on.
        EXPECT_TRUE(hd::Click(d, IDC_BOOTCFG_VSYNC));         // off
        EXPECT_TRUE(hd::Click(d, IDC_BOOTCFG_PIXEL_SHADER));  // on
        EXPECT_TRUE(hd::Click(d, IDC_BOOTCFG_START));
    });
    EXPECT_EQ(result, kResultStart);
    EXPECT_EQ(block_.adapter, 0u);
    EXPECT_EQ(block_.deviceType, static_cast<DWORD>(D3DDEVTYPE_HAL));
    EXPECT_EQ(block_.windowed, 0u);
    EXPECT_EQ(mode_.Width, 1280u);
    EXPECT_EQ(mode_.Height, 720u);
    // The script picks no refresh rate; it comes with the display mode.
    EXPECT_EQ(mode_.RefreshRate, 60u);
    EXPECT_EQ(mode_.Format, static_cast<DWORD>(D3DFMT_R5G6B5));
    EXPECT_EQ(block_.textureFormat, static_cast<DWORD>(D3DFMT_A4R4G4B4));
    EXPECT_EQ(block_.textureFilter, 1);
    // From vsync, mipmap, hardware T&L and 0x100, the click removes vsync, the device's lack of
    // T&L removes that bit, and the pixel shader is added. The unknown 0x100 passes through
    // unchanged.
    EXPECT_EQ(block_.options, BOOTCFG_OPT_MIPMAP | BOOTCFG_OPT_PIXEL_SHADER | 0x100u);
    ASSERT_FALSE(Reports().empty());
    EXPECT_NE(Reports().back().find("full screen 1280x720"), std::string::npos) << Reports().back();
}

TEST_F(BootCfgDialogTest, ASavedChoiceIsShownAndKeptWhenStartedAsItIs) {
    // The values here differ from the ones the dialog shows for an untouched block, so falling
    // back to a default would be noticed.
    block_.windowed = 0;
    mode_ = {1024, 768, 60, D3DFMT_X1R5G5B5};
    block_.deviceType = D3DDEVTYPE_REF;
    block_.textureFormat = D3DFMT_R5G6B5;
    block_.textureFilter = 1;
    // Vsync and mipmap are left out on purpose: switches saved as off must not be turned on again.
    block_.options = BOOTCFG_OPT_PIXEL_SHADER;
    std::string mode, resolution;
    UINT result = RunWith([&](HWND d) {
        mode = hd::Read(d, IDC_BOOTCFG_SCREEN_MODE).textUtf8;
        resolution = hd::Read(d, IDC_BOOTCFG_RESOLUTION).textUtf8;
        hd::Click(d, IDC_BOOTCFG_START);
    });
    EXPECT_EQ(result, kResultStart);
    EXPECT_EQ(mode, "フルスクリーン 16 bit (X1R5G5B5)");
    EXPECT_EQ(resolution, "1024 x 768");
    EXPECT_EQ(block_.windowed, 0u);
    EXPECT_EQ(mode_.Width, 1024u);
    EXPECT_EQ(mode_.Height, 768u);
    EXPECT_EQ(mode_.Format, static_cast<DWORD>(D3DFMT_X1R5G5B5));
    EXPECT_EQ(block_.deviceType, static_cast<DWORD>(D3DDEVTYPE_REF));
    EXPECT_EQ(block_.textureFormat, static_cast<DWORD>(D3DFMT_R5G6B5));
    EXPECT_EQ(block_.textureFilter, 1);
    EXPECT_EQ(block_.options, BOOTCFG_OPT_PIXEL_SHADER);
}

TEST_F(BootCfgDialogTest, DontShowAgainSetsItsBit) {
    UINT result = RunWith([&](HWND d) {
        hd::Click(d, IDC_BOOTCFG_DONT_SHOW);
        hd::Click(d, IDC_BOOTCFG_START);
    });
    EXPECT_EQ(result, kResultStart);
    // The tick is reported in a bit of its own. The bit that keeps the dialog from showing is a
    // different one, BOOTCFG_OPT_DIALOG_OFF, and it is not set here.
    EXPECT_EQ(block_.options,
              BOOTCFG_OPT_VSYNC | BOOTCFG_OPT_MIPMAP | BOOTCFG_OPT_DIALOG_OFF_CHOSEN);
}

TEST_F(BootCfgDialogTest, QuittingAnswersThreeAndLeavesTheChoiceAlone) {
    struct Case {
        const char* name;
        bool (*act)(HWND);
    };
    const Case cases[] = {{"quit button", [](HWND d) { return hd::Click(d, IDC_BOOTCFG_QUIT); }},
                          {"close box", [](HWND d) { return hd::CloseBox(d); }},
                          {"escape", [](HWND d) { return hd::PressEscape(d); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each way of quitting starts from an empty mode and a windowed block, whatever the run
        // before left.
        mode_ = {0, 0, 0, 0};
        block_.windowed = 1;
        UINT result = RunWith([&](HWND d) {
            // Full screen is chosen and a box ticked before leaving, so a choice written too early
            // would show in the block.
            hd::SelectItem(d, IDC_BOOTCFG_SCREEN_MODE, 1);
            hd::Click(d, IDC_BOOTCFG_DONT_SHOW);
            EXPECT_TRUE(c.act(d));
        });
        EXPECT_EQ(result, kResultQuit);
        EXPECT_EQ(block_.windowed, 1u);
        // The "don't show again" tick is dropped together with the rest of the choice.
        EXPECT_EQ(block_.options, BOOTCFG_OPT_VSYNC | BOOTCFG_OPT_MIPMAP);
        ASSERT_FALSE(Reports().empty());
        EXPECT_EQ(Reports().back(), "boot configuration: quit\n");
    }
}

TEST_F(BootCfgDialogTest, SettingsButtonCallsTheCommandCallbackWithTheDialogAsOwner) {
    HWND dialog = nullptr;
    bool stillOpen = false;
    UINT result = RunWith([&](HWND d) {
        dialog = d;
        hd::Click(d, IDC_BOOTCFG_SETTINGS);
        // Looked at between the two clicks: the settings button must not close the dialog.
        stillOpen = IsWindow(d) && IsWindowVisible(d);
        hd::Click(d, IDC_BOOTCFG_QUIT);
    });
    EXPECT_EQ(result, kResultQuit);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].code, kCommandSettings);
    // The callback gets the dialog's window, so that whatever it opens can be owned by it.
    EXPECT_EQ(Commands()[0].owner, dialog);
}

TEST_F(BootCfgDialogTest, AChoiceThatCannotRunKeepsTheDialogOpenWithTheMessage) {
    // 1280 x 1000: the adapter has no such display mode, neither for a full screen nor for the
    // full screen a window switches to.
    struct Case {
        const char* name;
        int screenMode;
        DWORD windowed;
    };
    const Case cases[] = {{"full screen", 1, 0}, {"window", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes only the height of the third resolution, so the list still offers it but the
        // adapter has no mode to match.
        block_.resolutions[2][1] = 1000;
        mode_ = {0, 0, 0, 0};
        // Queued before the run, because the message box comes up during the click on start,
        // inside the hook.
        hu::QueueMessageBoxAnswer(IDOK);
        bool openAfterRefusal = false;
        UINT result = RunWith([&](HWND d) {
            hd::SelectItem(d, IDC_BOOTCFG_SCREEN_MODE, c.screenMode);
            hd::SelectItem(d, IDC_BOOTCFG_RESOLUTION, 2);
            hd::Click(d, IDC_BOOTCFG_START);
            openAfterRefusal = IsWindow(d) && IsWindowVisible(d);
            // The dialog is still usable after the refusal: 1024 x 768 is a mode the adapter has,
            // and the second start succeeds.
            hd::SelectItem(d, IDC_BOOTCFG_RESOLUTION, 1);
            hd::Click(d, IDC_BOOTCFG_START);
        });
        EXPECT_TRUE(openAfterRefusal);
        // One box for each case: the refused start asks, the accepted one does not.
        std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].textUtf8, "指定されたモードで起動することはできません。");
        // The mask keeps only the icon bits of the box type, so the buttons don't matter here.
        EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION));
        EXPECT_NE(boxes[0].owner, nullptr);
        EXPECT_EQ(result, kResultStart);
        EXPECT_EQ(mode_.Width, 1024u);
        EXPECT_EQ(mode_.Height, 768u);
        // Holds for both cases: screen mode 1 is the 32-bit full screen, and a window takes the
        // desktop's format, which is the same.
        EXPECT_EQ(mode_.Format, static_cast<DWORD>(D3DFMT_X8R8G8B8));
        EXPECT_EQ(block_.windowed, c.windowed);
    }
}

// Two separate reasons for not showing: the block's own switch, while the script variable is set,
// and a missing variable, while the switch is off.
TEST_F(BootCfgDialogTest, AnswersAtOnceWhenSwitchedOffOrWhenNobodyCanAnswer) {
    struct Case {
        const char* name;
        bool dialogOff;
        bool someoneScripts;
    };
    const Case cases[] = {{"switched off", true, true}, {"nobody scripts", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode_ = {0, 0, 0, 0};
        block_.options = BOOTCFG_OPT_VSYNC | (c.dialogOff ? BOOTCFG_OPT_DIALOG_OFF : 0);
        // Together with the zeroed mode, these are the empty values that the library has to fill
        // in.
        block_.textureFormat = 0;
        if (!c.someoneScripts) unsetenv("KQ_BOOTCFG_HEADLESS_DIALOG");
        // If the dialog did show, this would quit it, and both the count and the result would be
        // wrong.
        UINT result = RunWith([](HWND d) { hd::Click(d, IDC_BOOTCFG_QUIT); });
        // Set again at once, so the next run does not inherit the missing variable.
        setenv("KQ_BOOTCFG_HEADLESS_DIALOG", "1", 1);
        EXPECT_EQ(shown_, 0);
        EXPECT_EQ(result, kResultStart);
        // The block's values, the empty ones defaulted.
        EXPECT_EQ(block_.windowed, 1u);
        EXPECT_EQ(mode_.Width, 1024u);
        EXPECT_EQ(mode_.Height, 576u);
        EXPECT_EQ(mode_.Format, static_cast<DWORD>(D3DFMT_X8R8G8B8));
        EXPECT_EQ(block_.textureFormat, static_cast<DWORD>(D3DFMT_A8R8G8B8));
        // The switch is masked out so that one expectation serves both cases. Mipmap stays off, so
        // the options are taken as given and not defaulted.
        EXPECT_EQ(block_.options & ~BOOTCFG_OPT_DIALOG_OFF, BOOTCFG_OPT_VSYNC);
        // back() on an empty list is undefined, so the test stops here if nothing was reported.
        ASSERT_FALSE(Reports().empty());
        EXPECT_NE(Reports().back().find("window 1024x576"), std::string::npos);
    }
}

TEST_F(BootCfgDialogTest, BadArgumentsAndTheDesktopMode) {
    UINT result = 0;
    // The entry points are called directly, without the hook, since bad arguments must be answered
    // before there is any dialog to script.
    EXPECT_EQ(dialog_(nullptr, &block_), E_INVALIDARG);
    EXPECT_EQ(dialog_(&result, nullptr), E_INVALIDARG);
    // Comes after the other two calls, because the block is no longer valid from here on. A block
    // without a mode is refused like a missing block.
    block_.mode = nullptr;
    EXPECT_EQ(dialog_(&result, &block_), E_INVALIDARG);
    EXPECT_EQ(getMode_(nullptr, &KeepReport, 0), E_INVALIDARG);
    // This is the desktop's own mode, not the 1024 x 576 that the dialog proposes.
    BootCfgDisplayMode desktop{};
    ASSERT_EQ(getMode_(&desktop, &KeepReport, 0), S_OK);
    EXPECT_EQ(desktop.Width, 1920u);
    EXPECT_EQ(desktop.Height, 1080u);
    EXPECT_EQ(desktop.Format, static_cast<DWORD>(D3DFMT_X8R8G8B8));
}

}  // namespace
}  // namespace bootcfg_test

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel_temp_dir.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/win_error.h"

namespace {

using kqtest::KernelTempDir;

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("game.ini",
                  "\xEF\xBB\xBF; settings\r\n"
                  "[Sound]\r\n"
                  "  Volume = 80 \r\n"
                  "Voice=-1\r\n"
                  "Mask=0x1F\r\n"
                  "Name=\"  quoted  \"\r\n"
                  "Broken=abc\r\n"
                  "[Window]\n"
                  "Title=\x93\xFA\x96\x7B\n"  // a CP932 title
                  "[sound]\n"
                  "Volume=99\n"
                  "Later=1\n");
        file = dir.Win("GAME.INI");
    }
    std::string Get(const char* section, const char* key, const char* def, DWORD size = 64) {
        char buf[64];
        DWORD n = GetPrivateProfileStringA(section, key, def, buf, size, file.c_str());
        return std::string(buf, n);
    }
    KernelTempDir dir;
    std::string file;
};

TEST_F(ProfileTest, StringsIgnoreCaseAndTrim) {
    EXPECT_EQ(Get("SOUND", "volume", "d"), "80");  // the first matching section wins
    EXPECT_EQ(Get("sound", "Later", "d"), "1");    // keys of a repeated section still count
    EXPECT_EQ(Get("Sound", "Name", "d"), "  quoted  ");
    EXPECT_EQ(Get("Window", "Title", "d"), "\x93\xFA\x96\x7B");
    SetLastError(0);
    EXPECT_EQ(Get("Sound", "Missing", "fallback  "), "fallback");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get("Nothing", "Volume", nullptr), "");
    std::string absent = dir.Win("absent.ini");
    char buf[8];
    EXPECT_EQ(GetPrivateProfileStringA("Sound", "Volume", "7", buf, sizeof buf, absent.c_str()),
              1u);
    EXPECT_STREQ(buf, "7");
}

TEST_F(ProfileTest, ValuesAreCutToSizeMinusOne) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetPrivateProfileStringA("Sound", "Name", "", buf, 4, file.c_str()), 3u);
    EXPECT_EQ(std::string(buf, 4), std::string("  q\0", 4));
    EXPECT_EQ(GetPrivateProfileStringA("Sound", "Name", "", buf, 1, file.c_str()), 0u);
    EXPECT_EQ(buf[0], '\0');
    // Listing sections: names with NULs, cut the Windows way.
    char list[64];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, file.c_str());
    EXPECT_EQ(std::string(list, n + 1), std::string("Sound\0Window\0sound\0\0", n + 1));
    n = GetPrivateProfileStringA(nullptr, nullptr, "", list, 8, file.c_str());
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(list, 8), std::string("Sound\0\0\0", 8));
}

TEST_F(ProfileTest, Integers) {
    const char* f = file.c_str();
    EXPECT_EQ(GetPrivateProfileIntA("Sound", "Volume", 5, f), 80u);
    EXPECT_EQ(GetPrivateProfileIntA("Sound", "Voice", 5, f), 0xFFFFFFFFu);
    EXPECT_EQ(GetPrivateProfileIntA("Sound", "Mask", 5, f), 0x1Fu);
    EXPECT_EQ(GetPrivateProfileIntA("Sound", "Broken", 5, f), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("Sound", "Missing", -1, f), 0xFFFFFFFFu);
    EXPECT_EQ(GetPrivateProfileIntA("Sound", "Missing", 0, f), 0u);
}

// Lines and names the main file does not hold: a marked first line, a section left open, tabs,
// single quotes, a key whose second byte reads as a capital letter, the keys of one section,
// signed and capital hex.
TEST_F(ProfileTest, OtherLineFormsAndKeyLists) {
    dir.Write("other.ini",
              "\xEF\xBB\xBF[Keys\n"  // the byte-order mark right before the section
              "\tTab\t=\ttabbed\t\n"
              "\x83\x41=kana\n"  // a two-byte key whose trail byte is 'A'
              "Single='x y'\n"
              "Mixed=\"x'\n"
              "Empty=\"\"\n"
              "Plus=+12\n"
              "Hex=0XaB\n");
    file = dir.Win("other.ini");
    struct Case {
        const char* key;
        const char* expected;
    };
    for (const Case& c : {Case{"Tab", "tabbed"}, Case{"\x83\x41", "kana"}, Case{"\x83\x61", "d"},
                          Case{"Single", "x y"}, Case{"Mixed", "\"x'"}, Case{"Empty", ""}}) {
        EXPECT_EQ(Get("keys", c.key, "d"), c.expected) << c.key;
    }
    EXPECT_EQ(GetPrivateProfileIntA("Keys", "Plus", 5, file.c_str()), 12u);
    EXPECT_EQ(GetPrivateProfileIntA("Keys", "Hex", 5, file.c_str()), 0xABu);

    const std::string keys("Tab\0\x83\x41\0Single\0Mixed\0Empty\0Plus\0Hex\0\0", 36);
    char list[64];
    DWORD n = GetPrivateProfileStringA("KEYS", nullptr, "", list, sizeof list, file.c_str());
    EXPECT_EQ(std::string(list, n + 1), keys);
    // No names: an empty list is two NULs when there is room for them.
    std::memset(list, 'x', sizeof list);
    EXPECT_EQ(GetPrivateProfileStringA("None", nullptr, "", list, sizeof list, file.c_str()), 0u);
    EXPECT_EQ(std::string(list, 2), std::string("\0\0", 2));
}

}  // namespace

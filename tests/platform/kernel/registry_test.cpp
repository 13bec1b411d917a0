/*
 * Checks the registry calls against a store kept in a text file: what is written must survive a
 * reload, follow the Windows rules for sizes, handles and error codes, and take in changes made by
 * other processes. The fixture points the store at a file in a temporary folder, so the tests stay
 * away from the user's own registry. Several tests read, replace or plant files beside the store
 * to imitate another program or a writer that was killed. The last test checks how the file's
 * location is chosen.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel_temp_dir.h"
#include "platform/kernel/registry.h"

namespace {

using kqtest::KernelTempDir;

class RegistryTest : public ::testing::Test {
protected:
    // The folders above the file do not exist yet; the first write has to make them.
    void SetUp() override { platform::SetRegistryFile(dir.Linux("config/kq7735/registry")); }
    // Runs before dir is destroyed, and moves the store off the file this test used.
    void TearDown() override { platform::SetRegistryFile(dir.Linux("unused")); }
    KernelTempDir dir;
};

TEST_F(RegistryTest, ValuesSurviveARestartOfTheStore) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Game", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The value also ends in that 0x5C, so code that trims or splits at backslashes by bytes would
    // damage it. The stored size counts the closing NUL: 9 + 2 + 1 = 12 bytes.
    const char text[] = "C:\\Games\\\x95\x5C";  // a CP932 trail byte 0x5C inside
    DWORD number = 0x00010B00;
    // A zero byte, a line feed, a blank and a percent sign are the bytes most likely to break a
    // line-based text file that escapes with %, and 0xFF is not valid text in UTF-8.
    const BYTE blob[] = {0, 1, 2, 0xFF, '\n', ' ', '%'};
    ASSERT_EQ(RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof text),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "PatchVersion", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Blob Value", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(dir.Exists("config/kq7735/registry"));

    platform::ReloadRegistry();  // as a new run of the program would

    // Both the key path here and the value names below differ in case from what was written, since
    // lookups ignore case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\MAKER\\game", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char buf[64] = {};
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(
        RegQueryValueExA(key, "installpath", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof text);
    EXPECT_STREQ(buf, text);
    DWORD read = 0;
    // The size is both input and output: the query before left its own length in it, so it must be
    // set to the buffer's size again.
    size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "PatchVersion", nullptr, &type, reinterpret_cast<BYTE*>(&read),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(read, number);
    BYTE got[16];
    size = sizeof got;
    ASSERT_EQ(RegQueryValueExA(key, "BLOB VALUE", nullptr, &type, got, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(std::memcmp(got, blob, sizeof blob), 0);
    RegCloseKey(key);

    // The other root is a different tree.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Maker\\Game", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, QueryConventions) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    // Opening never creates.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kq", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char text[] = "hello";
    ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 6),
              ERROR_SUCCESS);

    DWORD size = 0, type = 0;
    // With no data buffer the call succeeds and reports just the size, which callers use to
    // allocate.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    char small[3];
    // Three bytes cannot hold the six of "hello" with its NUL, so the call fails but still reports
    // the size needed.
    size = sizeof small;
    EXPECT_EQ(
        RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    size = 10;
    EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    // Replacing keeps one value; deleting removes it.
    ASSERT_EQ(RegSetValueExA(key, "NAME", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_SUCCESS);
    // A size of 2 shows that the new value replaced the old one, although its name was spelled in
    // other letters.
    EXPECT_EQ(RegQueryValueExA(key, "name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    HKEY again = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\KQ", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Each handle is closed on its own: closing this one leaves key, which is open on the same
    // registry key, valid for the next line.
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, AnUnreadableStoreIsKeptAsideNotOverwritten) {
    dir.Write("config/kq7735/registry", "not a registry\n");
    HKEY key = nullptr;
    // The open makes the store load. Contents it cannot parse count as an empty registry, so the
    // key is simply not found, and the old bytes are kept under another name.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(dir.Read("config/kq7735/registry.corrupt"), "not a registry\n");
}

TEST_F(RegistryTest, ChangesByAnotherProcessAreSeen) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kq", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(key, "A", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
    // Another writer replaces the file (as a second program would, through rename).
    std::string text = dir.Read("config/kq7735/registry");
    // The line holds the type, the name and the data, with %XX for a byte. Type 4 is REG_DWORD,
    // and the bytes 02 00 00 00 are little-endian for 2. It belongs to the last key in the file,
    // and is read back through Software\Kq.
    text += "value 4 =B =%02%00%00%00\n";
    dir.Write("config/kq7735/registry.new", text);
    // A rename swaps the whole file in one step, so a reader finds the old contents or the new,
    // not half of them.
    std::filesystem::rename(dir.Linux("config/kq7735/registry.new"),
                            dir.Linux("config/kq7735/registry"));
    DWORD value = 0, size = 4;
    // The handle was opened before the file changed and ReloadRegistry is not called, so the query
    // itself has to notice the new file.
    EXPECT_EQ(RegQueryValueExA(key, "B", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    RegCloseKey(key);
}

// A write of the store killed before its rename leaves its temporary file; the next write removes
// it, once its writer's process has gone, and leaves a live writer's. The form earlier builds left
// goes as well, looked for at the process's first write of the store only.
TEST_F(RegistryTest, AKilledWritersTemporaryFileGoes) {
    const pid_t child = fork();
    // _exit ends the child at once, without running the parent's exit handlers or flushing its
    // copied output a second time.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child keeps its process id and could still pass for a live
    // one.
    waitpid(child, nullptr, 0);  // a process that has gone
    const std::string gone = "config/kq7735/registry." + std::to_string(child) + "-4.tmp";
    // This test's own process id plays the writer that is still alive.
    const std::string live = "config/kq7735/registry." + std::to_string(getpid()) + "-900000.tmp";
    // An earlier build's form of the name, written only under the store's lock.
    const std::string earlier = "config/kq7735/registry.tmp-Ab3xY9";
    dir.Write(gone, "key HKCU\\Half\n");
    dir.Write(earlier, "key HKCU\\Half\n");
    dir.Write(live, "key HKCU\\Writing\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kept", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(key, "One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_FALSE(dir.Exists(gone));
    EXPECT_FALSE(dir.Exists(earlier));
    EXPECT_TRUE(dir.Exists(live));
    // The write itself leaves nothing beside the store but the live writer's file and the lock.
    std::vector<std::string> beside;
    // The iterator gives entries in no fixed order, so both lists are sorted before they are
    // compared.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Linux("config/kq7735")))
        beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    std::vector<std::string> expected = {"registry", "registry.lock",
                                         std::filesystem::path(live).filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(beside, expected);

    // Planted again after the first write of the store. The write of "Two" must leave it, since
    // the search for this form is not repeated.
    dir.Write(earlier, "key HKCU\\Half\n");
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const DWORD two = 2;
    EXPECT_EQ(RegSetValueExA(key, "Two", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(dir.Exists(earlier));
}

TEST(RegistryLocation, FollowsTheXdgConfigFolder) {
    KernelTempDir dir;
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    std::string saved = oldXdg ? oldXdg : "";
    ::unsetenv("KQ_REGISTRY_FILE");
    // Only names: nothing is made there.
    const std::string config = dir.Linux("config home"), other = dir.Linux("other/registry");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    platform::SetRegistryFile("");
    EXPECT_EQ(platform::RegistryFile(), config + "/kq7735/registry");
    ::setenv("KQ_REGISTRY_FILE", other.c_str(), 1);
    // KQ_REGISTRY_FILE wins over the XDG folder, which is still set. Nothing is reset in between,
    // so the variable must be read at the time of the call.
    EXPECT_EQ(platform::RegistryFile(), other);
    ::unsetenv("KQ_REGISTRY_FILE");
    // Later tests share this environment. A variable that was not set has to be removed, as
    // setting it to an empty text is not the same.
    if (oldXdg) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // Leaves the store on a path in the temporary folder, so that nothing run afterwards in this
    // process reaches the user's registry.
    platform::SetRegistryFile(dir.Linux("unused"));
}

}  // namespace

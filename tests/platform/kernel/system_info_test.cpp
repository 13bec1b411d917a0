/*
 * Checks what the platform tells a program about its machine, its version records and its modules.
 * Version records are read both from the running test program, which embeds one through the macro
 * below, and from a text file placed beside another file; FixedVersion does the size, load and
 * query sequence for both. The module tests cover exports registered in the program itself and
 * real shared objects copied into a temporary folder, where paths are given in Windows form and
 * with different letter case.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel_temp_dir.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system_info.h"

// The test program carries a version record as our executables do.
KQ_VERSION_RECORD(
    "FileVersion=1, 11, 0, 0\nProductVersion=1, 0, 0, 0\n"
    "InternalName=platform_kernel_tests\n");

namespace {

using kqtest::KernelTempDir;

TEST(SystemInfo, ProcessorsAndDrives) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);

    // No drive is a CD drive, so a disc search finds nothing.
    DWORD drives = GetLogicalDrives();
    // Bit 0 stands for A:, so bit 2 is C:, the one drive reported.
    EXPECT_EQ(drives, 1u << 2);
    char root[] = "A:\\";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        root[0] = letter;
        EXPECT_NE(GetDriveTypeA(root), DRIVE_CDROM);
    }
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    // Starts as "x", so that the empty label below proves that the call wrote to the buffer.
    char label[256] = "x";
    EXPECT_TRUE(
        GetVolumeInformationA("C:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(label, "");
    // Q: is not among the drives in the mask, so the query has to fail.
    EXPECT_FALSE(
        GetVolumeInformationA("Q:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
}

// The packed version the program computes from the fixed block.
DWORD FixedVersion(const std::string& path) {
    // Starts at 1 to show that the size call sets it to 0.
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    // No record: a value that the versions expected by the tests cannot be mistaken for.
    if (size == 0) return 0xFFFFFFFF;
    std::vector<char> block(size);
    EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    void* fixed = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &fixed, &length));
    // The fixed block is thirteen 32-bit fields, 13 * 4 = 52 bytes.
    EXPECT_EQ(length, 52u);
    auto info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    // Holds the first two of the four version numbers, one in each 16-bit half: 1, 11 gives
    // 0x0001000B.
    return info->dwFileVersionMS;
}

TEST(SystemInfo, VersionRecordOfTheRunningProgramFromItsElfSection) {
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    EXPECT_EQ(FixedVersion(self), 0x0001000Bu);

    DWORD size = GetFileVersionInfoSizeA(self, nullptr);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(self, 0, size, block.data()));
    void* p = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &length));
    ASSERT_EQ(length, 4u);
    // Two 16-bit values, language and code page, as four hex digits each, plus the terminator. The
    // record above has no Translation entry, so 041104b0 is what the platform supplies. The text
    // then forms part of the path to the strings.
    char table[9];
    std::snprintf(table, sizeof table, "%04x%04x", static_cast<WORD*>(p)[0],
                  static_cast<WORD*>(p)[1]);
    EXPECT_STREQ(table, "041104b0");
    std::string query = std::string("\\StringFileInfo\\") + table + "\\FileVersion";
    ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), &p, &length));
    EXPECT_STREQ(static_cast<char*>(p), "1, 11, 0, 0");
    // Eleven characters and the terminating zero, which the length includes.
    EXPECT_EQ(length, 12u);
    SetLastError(0);
    // The embedded record has no Comments entry, so a well-formed path still finds nothing.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\041104b0\\Comments", &p, &length));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(SystemInfo, VersionRecordFromASidecarAndNone) {
    KernelTempDir dir;
    // The contents are no executable, so the version can come only from tool.bin.version beside
    // it. The file is asked for as TOOL.bin, which must find both despite the case; 2.3 packs to
    // 0x00020003.
    dir.Write("tool.bin", "not an executable");
    dir.Write("Plain.bin", "no record");
    dir.Write("tool.bin.version", "FileVersion=2.3.4.5\r\nTranslation=0409 04e4\r\n");
    EXPECT_EQ(FixedVersion(dir.Win("TOOL.bin")), 0x00020003u);
    SetLastError(0);
    // A file that exists without a record and a file that does not exist both give size 0; the
    // last error separates them.
    EXPECT_EQ(GetFileVersionInfoSizeA(dir.Win("plain.bin").c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeA(dir.Win("missing.bin").c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A real shared object of the system (the maths library), copied under a Windows-style name.
std::string SystemLibrary() {
    // Looks up cos among the objects already loaded and asks the loader which file it came from,
    // so no library path is fixed here. An empty result makes the caller skip its test.
    Dl_info info{};
    void* cosine = ::dlsym(RTLD_DEFAULT, "cos");
    if (cosine == nullptr || ::dladdr(cosine, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

int BuiltInEntry() {
    return 42;
}

TEST(Modules, BuiltInModulesAnswerByNameAndCanHideAnExport) {
    platform::RegisterBuiltInExport("kqtest", "Entry", reinterpret_cast<FARPROC>(&BuiltInEntry));
    HMODULE module = GetModuleHandleA("kqtest");
    ASSERT_NE(module, nullptr);
    // The module is found whatever the letter case, and with or without the .DLL ending.
    EXPECT_EQ(GetModuleHandleA("KQTEST.DLL"), module);
    EXPECT_EQ(GetProcAddress(module, "Entry"), reinterpret_cast<FARPROC>(&BuiltInEntry));
    struct Refused {
        HMODULE module;
        LPCSTR entry;
        DWORD error;
    };
    // While hidden, the export gives the same null and error as a name that was never registered;
    // showing it again restores the lookup.
    platform::SetBuiltInExportHidden("kqtest", "Entry", true);
    for (const Refused& r : {Refused{module, "Entry", ERROR_PROC_NOT_FOUND},
                             Refused{module, "entry", ERROR_PROC_NOT_FOUND},
                             Refused{module, KQ_ORDINAL(1), ERROR_PROC_NOT_FOUND}}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(r.module, r.entry), nullptr);
        EXPECT_EQ(GetLastError(), r.error);
    }
    platform::SetBuiltInExportHidden("kqtest", "Entry", false);
    EXPECT_NE(GetProcAddress(module, "Entry"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("kqtest2"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Null names the running program, whose handle is itself null here.
    EXPECT_EQ(GetModuleHandleA(nullptr), nullptr);
    // A built-in module cannot be unloaded: the call fails and the same handle is still found
    // afterwards.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA("kqtest"), module);
}

TEST(Modules, LoadsByAbsolutePathOnly) {
    std::string lib = SystemLibrary();
    if (lib.empty()) GTEST_SKIP() << "no shared maths library to load";
    KernelTempDir dir;
    std::filesystem::create_directories(dir.Linux("Addin"));
    // The same library under two names: one is loaded by its exact name, the other only through
    // the .dll to .so fallback.
    std::filesystem::copy_file(lib, dir.Linux("Addin/Maths.dll"));
    std::filesystem::copy_file(lib, dir.Linux("Addin/Other.so"));

    HMODULE module = LoadLibraryA(dir.Win("addin\\MATHS.DLL").c_str());
    ASSERT_NE(module, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(module, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, KQ_ORDINAL(3)), nullptr);  // no "kq_ordinal_3" there
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    char name[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(module, name, sizeof name), 0u);
    // The module reports a Windows path; mapped back, it must give the file's real spelling, not
    // the one used to load it.
    EXPECT_EQ(platform::MapPath(name), dir.Linux("Addin/Maths.dll"));
    EXPECT_TRUE(FreeLibrary(module));

    // "X.dll" falls back to "X.so".
    module = LoadLibraryA(dir.Win("Addin\\other.dll").c_str());
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);

    // Names without a folder come from the program's folder, never from a search path.
    SetLastError(0);
    // A name that the system's own loader would normally find, so the failure shows that its
    // search path is not used.
    EXPECT_EQ(LoadLibraryA("libm.so.6"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The file is found but cannot be loaded, which must give a different error from a missing
    // module.
    dir.Write("Addin/Broken.dll", "not a library");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(dir.Win("Addin\\Broken.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

}  // namespace

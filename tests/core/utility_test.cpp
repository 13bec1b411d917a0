// Small library utilities: reference tables, profiles, file handles, Hermite curves, CPU features.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "app_temp_dir.h"
#include "app_test_support.h"
#include "core/lib_utility.h"

namespace {

// Exercises each small helper on its own, with exact inputs and expected results. File-based tests
// write their input into an AppTempDir and load it back through the library, passing Path to the
// standard side and Program to the code under test. Reference tables are built byte by byte by
// ReferenceFile, which puts a 4-byte count, low byte first, ahead of the strings made by Record.
// CPU and trace tests instead compare the helpers with what the platform itself reports.
std::string ReferenceFile(int count, const std::string& records) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(count >> (8 * i));
    return bytes + records;
}
// Layout of one record: the id in 4 bytes, low byte first, then the name and its terminating zero.
// Record(7, "a") gives 07 00 00 00 61 00. The zero is appended explicitly because joining strings
// does not carry a terminator over.
std::string Record(DWORD id, const std::string& name) {
    std::string r(4, '\0');
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>(id >> (8 * i));
    return r + name + std::string(1, '\0');
}

TEST(Reference, LoadsFindsAndRefusesBrokenFiles) {
    AppTempDir dir;
    const std::string path = dir.Path("ref.bin");
    AppTempDir::Write(path, ReferenceFile(2, Record(7, "a") + Record(9, "b")));
    CReference ref;
    ASSERT_EQ(ref.Load(dir.Program("ref.bin").c_str()), 0);
    EXPECT_EQ(ref.Find("b"), 9u);
    EXPECT_EQ(ref.Find("a"), 7u);
    EXPECT_EQ(ref.Find("c"), 0xFFFFFFFFu);

    // These loads reuse the object that has just loaded a good table, so the checks below also
    // show that a failed load drops the earlier entries: "a" was 7 and must no longer be found.
    // The third case passes its length, 7, because the zeros inside the literal would otherwise
    // end it early.
    const std::string broken[] = {
        ReferenceFile(0, Record(1, "a")),                   // no records
        ReferenceFile(2, Record(1, "a")),                   // fewer records than counted
        ReferenceFile(1, std::string("\x01\0\0\0abc", 7)),  // name without its terminator
        ReferenceFile(-1, ""),
    };
    for (const std::string& bytes : broken) {
        AppTempDir::Write(path, bytes);
        EXPECT_EQ(ref.Load(dir.Program("ref.bin").c_str()), -1);
        EXPECT_EQ(ref.GetCount(), 0);
        EXPECT_EQ(ref.Find("a"), 0xFFFFFFFFu);
    }
    EXPECT_EQ(ref.Load(dir.Program("missing.bin").c_str()), -1);
}

TEST(Profile, MissingKeyGivesZeroWhateverTheDefault) {
    AppTempDir dir;
    AppTempDir::Write(dir.Path("a.ini"), "[Sound]\nVoice=3\n");
    CProfile profile;
    ASSERT_EQ(profile.SetFile(dir.Program("a.ini").c_str()), 0);
    profile.SetSection("Sound");
    EXPECT_EQ(profile.GetInt("Voice", -1), 3u);
    EXPECT_EQ(profile.GetInt("Missing", -1), 0u);
    char text[8];
    // A null default leaves an empty, terminated string in the buffer and a length of 0.
    EXPECT_EQ(profile.GetString("Missing", text, sizeof text, nullptr), 0u);
    EXPECT_STREQ(text, "");
}

TEST(FileHandles, OpenHelpers) {
    AppTempDir dir;
    HANDLE h = nullptr;
    EXPECT_EQ(OpenFileHandleF(&h, true, "%s", ""), E_OUTOFMEMORY);
    EXPECT_EQ(OpenFileHandleF(&h, true, "%s\\%s", dir.Program(".").c_str(), "new.bin"), S_OK);
    CFileRW holder;
    holder.Attach(h);
    holder.Close();
    EXPECT_EQ(holder.GetHandle(), INVALID_HANDLE_VALUE);
    // h still holds the value from the earlier open, so the next check shows that a failed open
    // overwrites it.
    EXPECT_EQ(OpenFileHandle(&h, false, dir.Program("none.bin").c_str(), false), E_FAIL);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

// The arguments are three interval lengths, four points p0 to p3 and the parameter. The curve runs
// from p1 = 10 to p2 = 20; p0 and p3 only shape the tangents.
TEST(Hermite, EndPointsAndTangents) {
    float out = 0;
    HermiteInterpolate(&out, 1, 1, 1, 0, 10, 20, 40, 0.0f);
    EXPECT_FLOAT_EQ(out, 10.0f);
    HermiteInterpolate(&out, 1, 1, 1, 0, 10, 20, 40, 1.0f);
    EXPECT_FLOAT_EQ(out, 20.0f);
    // Equal intervals: tangents (p2 - p0) / 2 = 10 and (p3 - p1) / 2 = 15.
    float h00, h01, h10, h11;
    HermiteBasis(0.5f, &h00, &h01, &h10, &h11);
    HermiteInterpolate(&out, 1, 1, 1, 0, 10, 20, 40, 0.5f);
    // At 0.5 the cubic weights are 0.5, 0.5, 0.125 and -0.125, so the value is 5 + 10 + 1.25 -
    // 1.875 = 14.375.
    EXPECT_FLOAT_EQ(out, h00 * 10 + h01 * 20 + h10 * 10 + h11 * 15);
    EXPECT_FLOAT_EQ(h00 + h01, 1.0f);
}

TEST(CpuFeatures, SseBitsAreAlwaysClear) {
    DWORD features = 0;
    ASSERT_TRUE(DetectCpuFeatures(&features));
    // Every x86-64 processor has SSE and SSE2, bits 25 and 26, so a raw copy of the processor's
    // flags would fail here.
    EXPECT_EQ(features & ((1u << 25) | (1u << 26) | (1u << 30) | (1u << 31)), 0u);
    EXPECT_NE(features & (1u << 23), 0u);  // every x86-64 processor has MMX
}

// The identity agrees with what the system read of the first processor: the vendor text, and the
// family and model without their extended fields (the system adds those in).
TEST(CpuFeatures, TheIdentityWhenAskedAgreesWithTheSystemsView) {
    DWORD features = 0, plain = 0;
    CpuIdentity identity;
    ASSERT_TRUE(ReadCpuId(&features, &identity));
    ASSERT_TRUE(DetectCpuFeatures(&plain));
    EXPECT_EQ(features, plain);
    // CPUID returns the vendor as three 4-byte registers, hence exactly 12 characters before the
    // terminator.
    EXPECT_EQ(std::strlen(identity.vendor), 12u);
    EXPECT_LE(identity.type, 3u);
    std::ifstream info("/proc/cpuinfo");
    if (!info) GTEST_SKIP() << "no /proc/cpuinfo";
    std::string line, vendor;
    int family = -1, model = -1;
    // A blank line ends the first processor's block.
    while (std::getline(info, line) && !line.empty()) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Cuts the padding before the colon: "cpu family" followed by a tab and a colon becomes
        // "cpu family".
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "vendor_id") vendor = value;
        if (key == "cpu family") family = std::stoi(value);
        if (key == "model") model = std::stoi(value);
    }
    if (vendor.empty() || family < 0 || model < 0) GTEST_SKIP() << "no x86 processor lines";
    EXPECT_EQ(identity.vendor, vendor);
    // The extended family is added only when the base field is 15, so a system value of 25 means a
    // base of 15, while 6 stays 6.
    EXPECT_EQ(identity.family, static_cast<DWORD>(family < 15 ? family : 15));
    // The extended model sits above the low four bits: 158 (0x9E) leaves 14.
    EXPECT_EQ(identity.model, static_cast<DWORD>(model & 0xF));
}

}  // namespace

#include "platform/kernel/debug_output.h"

namespace {

TEST(DebugOutput, SystemErrorTextAndTracesGoToTheDebuggerOnly) {
    ReportRecorder log;
    platform::TraceClear();
    DebugPrintSystemError(2);
    const char* expected = platform::SystemMessageText(2);
    ASSERT_NE(expected, nullptr);
    EXPECT_NE(platform::TraceText().find(expected), std::string::npos);

    platform::TraceClear();
    SourcePos at{"x.cpp", 4};
    DebugTrace(&at, "value %d", 3);
    // The hexadecimal field after the position is not fixed, so the text on either side of it is
    // searched for separately.
    EXPECT_NE(platform::TraceText().find("x.cpp(4) : [0x"), std::string::npos);
    EXPECT_NE(platform::TraceText().find("] : value 3"), std::string::npos);
    EXPECT_TRUE(log.lines.empty());  // no report line, no hook

    platform::TraceClear();
    EXPECT_EQ(ReportTrace(&at, "%d%%", 7), 0);
    // Compared whole: ReportTrace adds the position and a newline, but no bracketed field as
    // DebugTrace does.
    EXPECT_EQ(platform::TraceText(), "x.cpp(4) : 7%\n");
}

}  // namespace

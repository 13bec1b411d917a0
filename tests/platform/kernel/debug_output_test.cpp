// The debugger trace and the system message texts.
#include "platform/kernel/debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/win_error.h"

TEST(DebugOutput, TraceCollectsLines) {
    // The trace lives outside the test, so it is emptied first to drop lines from earlier output.
    platform::TraceClear();
    OutputDebugStringA("first line");
    OutputDebugStringA("\n");
    OutputDebugStringA("second\r\nthird");
    OutputDebugStringA(nullptr);
    DebugBreak();
    // Only a line feed ends a line, so the lone "\n" closes "first line" instead of adding an
    // empty entry, and the carriage return is dropped. "third" is still open when DebugBreak
    // writes its marker, so the two join; the null call adds nothing.
    EXPECT_EQ((std::vector<std::string>{"first line", "second", "thirdDebugBreak"}),
              platform::TraceLines());
    platform::TraceClear();
    EXPECT_TRUE(platform::TraceLines().empty());
}

TEST(DebugOutput, FormatMessageFromSystem) {
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    char buffer[1024];
    // Every code the program tests or passes on has a text.
    for (DWORD code :
         {2u,   3u,   5u,   6u,   13u,  14u,   25u,   29u,   30u,   32u,   38u,   87u,  110u,
          112u, 122u, 131u, 183u, 234u, 1113u, 1168u, 1180u, 1223u, 1444u, 5010u, 6009u}) {
        DWORD n = FormatMessageA(flags, nullptr, code, 0, buffer, sizeof buffer, nullptr);
        ASSERT_GT(n, 2u) << code;
        // The returned length leaves out the terminator, so the last two characters counted must
        // be the line ending.
        EXPECT_EQ(std::string("\r\n"), std::string(buffer + n - 2)) << code;
    }
    // 23 characters of text plus the carriage return and line feed make 25.
    EXPECT_EQ(25u, FormatMessageA(flags, nullptr, 2, 0, buffer, sizeof buffer, nullptr));
    EXPECT_STREQ("The file was not found.\r\n", buffer);
    // An HRESULT of a Win32 error reads as that error.
    FormatMessageA(flags, nullptr, static_cast<DWORD>(HRESULT_FROM_WIN32(32)), 0, buffer,
                   sizeof buffer, nullptr);
    std::string sharing = buffer;
    FormatMessageA(flags, nullptr, 32, 0, buffer, sizeof buffer, nullptr);
    EXPECT_EQ(sharing, buffer);

    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageA(flags, nullptr, 999999, 0, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());
    // The 25-character text does not fit in 5 bytes, so the call fails and returns 0.
    EXPECT_EQ(0u, FormatMessageA(flags, nullptr, 2, 0, buffer, 5, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, buffer, 5, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that the
    // call fills in, hence the cast. The caller owns the memory and releases it with LocalFree,
    // which returns null on success.
    LPSTR allocated = nullptr;
    DWORD n = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 5, 0,
                             reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
    ASSERT_NE(nullptr, allocated);
    EXPECT_EQ(std::string(allocated).size(), n);
    EXPECT_EQ(nullptr, LocalFree(allocated));
}

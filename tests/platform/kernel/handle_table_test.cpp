#include <gtest/gtest.h>

#include "platform/kernel/win32.h"

namespace {

struct Probe : platform::KernelObject {
    explicit Probe(int* alive) : alive(alive) { ++*alive; }
    ~Probe() override { --*alive; }
    int* alive;
};

TEST(HandleTable, ObjectLivesUntilItsLastHandleCloses) {
    int alive = 0;
    HANDLE a = platform::RegisterHandle(std::make_shared<Probe>(&alive));
    HANDLE b = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::LookupHandle(a), platform::LookupHandle(b));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_EQ(alive, 0);
}

TEST(HandleTable, ClosedOrUnknownHandleFailsWithInvalidHandle) {
    int alive = 0;
    HANDLE a = platform::RegisterHandle(std::make_shared<Probe>(&alive));
    ASSERT_TRUE(CloseHandle(a));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(platform::LookupHandle(a), nullptr);
    // A new object never takes the value of a handle closed a moment ago.
    HANDLE c = platform::RegisterHandle(std::make_shared<Probe>(&alive));
    EXPECT_NE(a, c);
    CloseHandle(c);
}

TEST(HResult, FromWin32FoldsIntoTheWin32Facility) {
    EXPECT_EQ(HRESULT_FROM_WIN32(1180), MakeHResult(0x8007049C));
    EXPECT_EQ(HRESULT_FROM_WIN32(1223), MakeHResult(0x800704C7));
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace

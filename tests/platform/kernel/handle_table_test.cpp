/*
 * Checks that a handle keeps its object alive, that a closed handle stops resolving, and that
 * Win32 error codes map to the right HRESULT values. The table tests register Probe objects and
 * watch a shared counter to see when the table lets go of them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kernel/win32.h"

namespace {

// The counter belongs to the test and must outlive the probe, whose destructor still writes to it.
struct Probe : platform::KernelObject {
    explicit Probe(int* alive) : alive(alive) { ++*alive; }
    ~Probe() override { --*alive; }
    int* alive;
};

TEST(HandleTable, ObjectLivesUntilItsLastHandleCloses) {
    int alive = 0;
    // The test keeps no shared_ptr of its own, so alive drops to 0 as soon as the table releases
    // the object.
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

// Handles looked up over and over, many more than share a quick path, some closed and others
// made between the lookups: each lookup finds its own object, and a closed handle none.
TEST(HandleTable, RepeatedLookupsFollowHandlesClosedAndMadeBetweenThem) {
    int alive = 0;
    std::vector<std::shared_ptr<Probe>> probes;
    std::vector<HANDLE> handles;
    // Both vectors grow together, so index i names a handle and its object. Holding the probes
    // also keeps a closed object's address from being reused, which could hide a wrong match.
    auto make = [&] {
        probes.push_back(std::make_shared<Probe>(&alive));
        handles.push_back(platform::RegisterHandle(probes.back()));
    };
    for (int i = 0; i < 300; ++i) make();
    auto expectEach = [&](const std::vector<bool>& closed) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            SetLastError(0);
            if (closed[i]) {
                EXPECT_EQ(platform::LookupHandle(handles[i]), nullptr) << i;
                EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << i;
            } else {
                EXPECT_EQ(platform::LookupHandle(handles[i]), probes[i]) << i;
            }
        }
    };
    std::vector<bool> closed(handles.size(), false);
    expectEach(closed);
    // The second pass repeats the lookups with nothing changed in between.
    expectEach(closed);
    for (std::size_t i = 0; i < handles.size(); i += 3) {
        ASSERT_TRUE(CloseHandle(handles[i]));
        closed[i] = true;
    }
    expectEach(closed);
    for (int i = 0; i < 100; ++i) make();
    // New entries start as open and the old marks stay; expectEach indexes closed up to
    // handles.size(), now 400.
    closed.resize(handles.size(), false);
    expectEach(closed);
    for (std::size_t i = 0; i < handles.size(); ++i)
        if (!closed[i]) CloseHandle(handles[i]);
    // The vector still owns every probe after the handles close, so it must be emptied before the
    // count can reach 0.
    probes.clear();
    EXPECT_EQ(alive, 0);
}

TEST(HResult, FromWin32FoldsIntoTheWin32Facility) {
    // The code goes into the low 16 bits under 0x80070000: 1223 is 0x4C7 and gives 0x800704C7.
    // Zero is left as S_OK.
    EXPECT_EQ(HRESULT_FROM_WIN32(1180), E_BAD_RECORD);
    EXPECT_EQ(HRESULT_FROM_WIN32(1223), E_CANCELLED);
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace

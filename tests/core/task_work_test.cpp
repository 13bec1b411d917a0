// Task works: factories, attaching, and the checked casts wrappers rely on.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "core/result_codes.h"
#include "core/task_utility.h"

namespace {

int g_liveWorks = 0;

class CTWork_Alpha : public ITaskWork {
public:
    CTWork_Alpha() { ++g_liveWorks; }
    ~CTWork_Alpha() override { --g_liveWorks; }
    const char* GetName() override { return "CTWork_Alpha"; }
    int value = 7;
};

class CTWork_Beta : public ITaskWork {
public:
    CTWork_Beta() { ++g_liveWorks; }
    ~CTWork_Beta() override { --g_liveWorks; }
    const char* GetName() override { return "CTWork_Beta"; }
};

TEST(TaskWork, CastTaskWorkChecksTheClassOfTheWork) {
    ReportRecorder log;
    CTaskInfo task;
    CTWork_Alpha* alpha = nullptr;

    EXPECT_EQ(CastTaskWork(&task, &alpha), E_NOT_READY);
    EXPECT_EQ(CastTaskWorkIfAny(&task, &alpha), S_OK);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(CastTaskWork<CTWork_Alpha>(nullptr, &alpha), E_INVALIDARG);

    CTaskWorkAlloc<CTWork_Beta> betaAlloc;
    ITaskWork* work = AttachTaskWork(&task, DeleteWorkRelease, &betaAlloc, "CTWork_Beta");
    ASSERT_NE(work, nullptr);
    log.lines.clear();
    alpha = reinterpret_cast<CTWork_Alpha*>(0x1);
    EXPECT_EQ(CastTaskWork(&task, &alpha), E_BAD_CAST);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_TRUE(log.Contains("bad cast : from \"(anonymous namespace)::CTWork_Beta\""));

    CTWork_Beta* beta = nullptr;
    EXPECT_EQ(CastTaskWork(&task, &beta), S_OK);
    EXPECT_EQ(beta, work);

    // Another factory accepts the attached work whatever its class; its release procedure is
    // not installed.
    CTaskWorkAlloc<CTWork_Alpha> alphaAlloc;
    EXPECT_EQ(AttachTaskWork(&task, DetachWorkRelease, &alphaAlloc, "CTWork_Alpha"), work);
    EXPECT_EQ(task.GetReleaseProc(), DeleteWorkRelease);
    EXPECT_FALSE(alphaAlloc.Accept(nullptr));

    // The release procedure deletes the work.
    EXPECT_EQ(g_liveWorks, 1);
    task.CallRelease();
    EXPECT_EQ(g_liveWorks, 0);
    EXPECT_EQ(task.GetWork(), nullptr);
}

// A work of a class derived from the one asked for, or holding its task-work part after another
// base, casts as well as a work of that very class.
struct SOtherBase {
    virtual ~SOtherBase() = default;
    int other = 3;
};
class CTWork_Gamma : public CTWork_Alpha {};
class CTWork_Delta : public SOtherBase, public ITaskWork {
public:
    const char* GetName() override { return "CTWork_Delta"; }
};

TEST(TaskWork, CastTaskWorkFindsTheClassWhereverTheWorkHoldsIt) {
    ReportRecorder log;
    CTaskInfo task;
    CTWork_Gamma gamma;
    task.SetWork(&gamma);
    CTWork_Alpha* alpha = nullptr;
    EXPECT_EQ(CastTaskWork(&task, &alpha), S_OK);
    EXPECT_EQ(alpha, &gamma);
    CTWork_Gamma* asGamma = nullptr;
    EXPECT_EQ(CastTaskWork(&task, &asGamma), S_OK);
    EXPECT_EQ(asGamma, &gamma);
    CTWork_Delta delta;
    task.SetWork(&delta);  // its task-work part lies after its other base
    CTWork_Delta* asDelta = nullptr;
    EXPECT_EQ(CastTaskWork(&task, &asDelta), S_OK);
    EXPECT_EQ(asDelta, &delta);
    EXPECT_EQ(asDelta->other, 3);
    EXPECT_EQ(CastTaskWork(&task, &alpha), E_BAD_CAST);
    EXPECT_EQ(alpha, nullptr);
    task.SetWork(nullptr);
}

TEST(TaskWork, CheckedPointerCasts) {
    ReportRecorder log;
    CTWork_Alpha alpha;
    ITaskWork* base = &alpha;
    CTWork_Beta* beta = reinterpret_cast<CTWork_Beta*>(0x1);
    ITaskWork* none = nullptr;
    EXPECT_EQ(CheckedPtrCast(&beta, none), S_FALSE);
    EXPECT_EQ(beta, reinterpret_cast<CTWork_Beta*>(0x1));  // untouched
    EXPECT_EQ(CheckedPtrCastNonNull(&beta, none), E_POINTER);
    EXPECT_EQ(CheckedPtrCast(&beta, base), E_BAD_CAST);
    CTWork_Alpha* back = nullptr;
    EXPECT_EQ(CheckedPtrCastFwd(&back, base), S_OK);
    EXPECT_EQ(back, &alpha);
}

TEST(TaskWork, ReleasingWithoutAProcedureLeavesTheWorkAndSaysSo) {
    ReportRecorder log;
    CTaskInfo task;
    CTWork_Alpha alpha;
    task.SetWork(&alpha);
    task.SetName("holder");
    task.CallRelease();
    EXPECT_TRUE(log.Contains("null ptr : Name=\"holder\", MvPrio=0, DrPrio=0"));
    EXPECT_FALSE(ReleaseTaskWork(&task));  // the work is still attached
    task.SetReleaseProc(DetachWorkRelease);
    EXPECT_TRUE(ReleaseTaskWork(&task));
    EXPECT_EQ(task.GetReleaseProc(), IdleRelease);
}

}  // namespace

// The transition framework: slots, the capture of the old screen, device loss and time keeping.
#include "core/result_codes.h"
#include "effects/trans_manager.h"
#include "effects/trans_mosaic.h"
#include "effects/trans_wipe.h"
#include "effects_fixture.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "support/surface_pixels.h"

namespace fxtest {
namespace {

using TransitionFramework = EffectsTest;

// Accepts a transition of whichever kind, since the cast also succeeds for the base class; a
// failed cast is recorded and null returned.
CTWork_TransitionBase* Base(CTaskInfo* task) {
    CTWork_TransitionBase* work = nullptr;
    EXPECT_EQ(CastTaskWork<CTWork_TransitionBase>(task, &work), S_OK);
    return work;
}

TEST_F(TransitionFramework, ARunningSlotRefusesAStartAndAStoppedOneIsReplaced) {
    ReportRecorder log;
    ASSERT_EQ(CreateTransCrossFadeTask(&slot, nullptr, 1000, kEffectPriority), S_OK);
    CTaskInfo* first = slot;
    Frame(16);
    Frame(16);
    // The refused start must leave the slot and the running transition as they were, which the
    // short name confirms.
    EXPECT_EQ(CreateTransWipeTask(&slot, nullptr, 500, 0.0f, 0, kEffectPriority), E_STILL_PENDING);
    ASSERT_EQ(slot, first);
    EXPECT_TRUE(first->IsAlive());
    EXPECT_STREQ(Base(first)->GetShortName(), "CrossFade");

    // Stopped by its owner but not yet released: its work is released and the task reused.
    EndTaskKeepSlot(first);
    // The slot still points at the stopped task, so the new start puts its own work into that same
    // task object.
    ASSERT_EQ(CreateTransWipeTask(&slot, nullptr, 500, 0.0f, 0, kEffectPriority), S_OK);
    EXPECT_EQ(slot, first);
    EXPECT_TRUE(slot->IsAlive());
    EXPECT_STREQ(Base(slot)->GetShortName(), "Wipe");
    CTWork_Trans_Wipe* wipe = nullptr;
    EXPECT_EQ(CastTaskWork<CTWork_Trans_Wipe>(slot, &wipe), S_OK);

    // Ended and released by the task controller: the slot empties and the next start is new.
    EndTask(slot);
    Frame(16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(CreateTransDissolveTask(&slot, nullptr, 500, kEffectPriority), S_OK);
    EXPECT_NE(slot, nullptr);
    // A start needs a slot to put its task into, so a null slot address is refused.
    EXPECT_EQ(CreateTransDissolveTask(nullptr, nullptr, 500, kEffectPriority), E_INVALIDARG);
}

TEST_F(TransitionFramework, EveryKindAnswersWithTheBaseNameAndStillCastsToItsOwnClass) {
    ASSERT_EQ(CreateTransMosaicTask(&slot, nullptr, 1000, kEffectPriority), S_OK);
    // The reported name is the same for the different kinds, so it cannot tell a mosaic from a
    // dissolve; the cast can, and answers E_BAD_CAST for the wrong one.
    EXPECT_STREQ(slot->GetWork()->GetName(), "CTWork_TransitionBase");
    CTWork_Trans_Mosaic* mosaic = nullptr;
    EXPECT_EQ(CastTaskWork<CTWork_Trans_Mosaic>(slot, &mosaic), S_OK);
    CTWork_Trans_Dissolve* dissolve = nullptr;
    ReportRecorder log;
    EXPECT_EQ(CastTaskWork<CTWork_Trans_Dissolve>(slot, &dissolve), E_BAD_CAST);
}

TEST_F(TransitionFramework, TwoStartsInOneFrameCaptureTheSamePictureTheSecondPrivately) {
    CTaskInfo* second = nullptr;
    ShowScene(0);
    // Puts the old picture on the screen before either transition starts, so there is something to
    // capture.
    Frame(16);
    ASSERT_EQ(CreateTransCrossFadeTask(&slot, nullptr, 1000, kEffectPriority), S_OK);
    ASSERT_EQ(CreateTransCrossFadeTask(&second, nullptr, 1000, kEffectPriority + 1), S_OK);
    Frame(16);
    CTWork_TransitionBase* a = Base(slot);
    CTWork_TransitionBase* b = Base(second);
    EXPECT_TRUE(a->IsCaptured() && b->IsCaptured());
    // The first transition owns the manager's shared surface for the capture. The second finds it
    // taken in the same frame and captures into a surface of its own.
    EXPECT_EQ(a->captureSurface, g_TransManager.GetSurface()->GetD3DSurface());
    ASSERT_NE(b->privateSurface.GetD3DSurface(), nullptr);
    EXPECT_EQ(b->captureSurface, b->privateSurface.GetD3DSurface());
    EXPECT_EQ(g_TransManager.GetOwner(), a);

    // The scene changes before the adoption frame, so the old picture can now come from the
    // captures alone. In that frame each transition moves its capture into oldScreen, the shared
    // surface loses its owner and the private one is freed.
    ShowScene(1);
    Frame(16);
    EXPECT_EQ(g_TransManager.GetOwner(), nullptr);
    EXPECT_EQ(b->privateSurface.GetD3DSurface(), nullptr);
    for (CTWork_TransitionBase* work : {a, b}) {
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(work->oldScreen.GetD3DTexture()->GetSurfaceLevel(0, &level), S_OK);
        const Image old = kqtest::ReadArgbSurface(level);
        // GetSurfaceLevel added a reference, which has to be given back once the pixels are read.
        level->Release();
        for (auto [x, y] : {std::pair{100u, 100u}, {500u, 300u}, {1000u, 570u}})
            EXPECT_EQ(old.at(x, y), OldPicture(x, y)) << x << "," << y;
    }
    // Both draw the old picture over the new scene.
    EXPECT_EQ(Screen().at(520, 290) | 0xFF000000u, OldPicture(520, 290));
}

TEST_F(TransitionFramework, ADeviceLossEndsARunningTransitionAtOnce) {
    ASSERT_EQ(CreateTransWipeTask(&slot, nullptr, 1000, 0.0f, 100, kEffectPriority), S_OK);
    Frame(16);
    Frame(16);
    ASSERT_TRUE(slot->IsAlive());
    // The loss kills the task at once, but the slot stays filled until the next frame releases it,
    // so IsAlive can still be asked. Restoring the device does not bring the transition back.
    EXPECT_TRUE(controller.DeviceLost());
    EXPECT_FALSE(slot->IsAlive());
    EXPECT_TRUE(controller.DeviceRestore());
    EXPECT_FALSE(slot->IsAlive());
    Frame(16);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(TransitionFramework, TheFirstRunningFrameAddsNothingAndTheStopComesWhereTheTimesReachD) {
    ASSERT_EQ(CreateTransCrossFadeTask(&slot, nullptr, 100, kEffectPriority), S_OK);
    auto* work = static_cast<CTWork_Trans_CrossFade*>(slot->GetWork());
    Frame(40);  // capture
    Frame(40);  // adoption
    Frame(40);  // first running frame: 0 ms
    EXPECT_EQ(work->elapsed, 0u);
    Frame(40);
    Frame(40);
    EXPECT_EQ(work->elapsed, 80u);
    EXPECT_TRUE(slot->IsAlive());
    // Kept to show that the slot still holds the same task at 99 ms, one short of the end.
    CTaskInfo* task = slot;
    Frame(19);
    EXPECT_EQ(slot, task);
    EXPECT_EQ(work->elapsed, 99u);
    // 99 + 1 reaches the duration of 100 exactly, so reaching it is enough to stop. The work goes
    // with the task and may not be read after this.
    Frame(1);
    EXPECT_EQ(slot, nullptr);  // stopped in the move step that reached 100, never drawn again
}

}  // namespace
}  // namespace fxtest

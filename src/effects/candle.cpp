/*
 * Animates four candle flames, each looping through its own list of frames, and draws them with
 * one common alpha. The task loads two atlas images and then waits in the shared animation start
 * step; starting and fading out are handed to the shared animation functions. Each Update advances
 * the fade and then every flame's state, and Draw turns a flame's current entry into a cell of its
 * atlas. The index given to each flame in the constructor ties together its place, its frame list
 * and its atlas, so these tables must keep the same order.
 */
#include "effects/candle.h"

#include <array>

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"

namespace {

// The casts are needed because braces do not accept an int parameter narrowed to SHORT. Origin 0
// makes a flame's place the top left corner of its cell, and scale 1 keeps its size.
constexpr SpriteFrame CandleCell(int x, int y, int w, int h) {
    return SpriteFrame{static_cast<SHORT>(x),
                       static_cast<SHORT>(y),
                       static_cast<SHORT>(w),
                       static_cast<SHORT>(h),
                       0,
                       0,
                       1.0f,
                       1.0f};
}

struct FlamePlace {
    float x, y;
};
constexpr FlamePlace kFlamePlaces[TWork_CEffectCandle::kFlames] = {
    {230.0f, 123.0f}, {430.0f, 123.0f}, {160.0f, 312.0f}, {490.0f, 323.0f}};

// Every cell stays 4 ticks; the frame lists of the four flames.
constexpr int kFlameFrames0[] = {0, 2, 0, 2, 0, 2, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0,
                                 2, 0, 2, 0, 1, 0, 2, 0, 2, 0, 2, 3, 0, 1, 0, 1};
// The lists differ in length: 32, 30, 32 and 35 entries make loops of 128, 120, 128 and 140 ticks,
// so the flames do not all repeat together.
constexpr int kFlameFrames1[] = {4, 5, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 7, 5,
                                 4, 5, 4, 6, 4, 6, 4, 5, 4, 6, 4, 7, 4, 6, 7};
constexpr int kFlameFrames2[] = {8, 9, 8, 9, 8, 9, 8, 9, 10, 9, 8, 9, 8, 9, 8, 9,
                                 8, 9, 8, 9, 8, 9, 8, 9, 10, 9, 8, 9, 8, 9, 8, 9};
constexpr int kFlameFrames3[] = {11, 12, 11, 12, 11, 12, 11, 12, 11, 12, 11, 12,
                                 13, 12, 11, 12, 11, 12, 11, 12, 13, 12, 11, 12,
                                 11, 12, 11, 12, 11, 12, 11, 13, 12, 11, 12};

// Builds the timed sequence at compile time and adds an end row with duration -1.
// CandleFlameAnimate finds the end by that row and is never told a length.
template <std::size_t N>
constexpr std::array<FrameSequenceEntry, N + 1> CandleLoop(const int (&frames)[N]) {
    std::array<FrameSequenceEntry, N + 1> s{};
    for (std::size_t i = 0; i < N; ++i) s[i] = FrameSequenceEntry{frames[i], 4};
    s[N] = FrameSequenceEntry{-1, -1};
    return s;
}
constexpr auto kSequence0 = CandleLoop(kFlameFrames0);
constexpr auto kSequence1 = CandleLoop(kFlameFrames1);
constexpr auto kSequence2 = CandleLoop(kFlameFrames2);
constexpr auto kSequence3 = CandleLoop(kFlameFrames3);
// The pointers stay valid because the sequences are namespace constants that live as long as the
// program.
constexpr const FrameSequenceEntry* kSequences[TWork_CEffectCandle::kFlames] = {
    kSequence0.data(), kSequence1.data(), kSequence2.data(), kSequence3.data()};

TWork_CEffectCandle* CandleWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectCandle*>(task->GetWork());
}

// Draw needs both atlases, so a missing one fails the task here, before it reaches the waiting
// step.
TaskResult* CandleImagesReady(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectCandle* work = CandleWork(task);
    work->glowA = GetEffectImage(work, kCandleAtlasA);
    if (work->glowA == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    work->glowB = GetEffectImage(work, kCandleAtlasB);
    if (work->glowB == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    task->SetStep(AnimationWaitStartStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LoadCandleImages(TaskResult* out, CTaskInfo* task) {
    // The count passed below must match this list, and CandleImagesReady fetches the images by the
    // same two names.
    const char* const members[] = {kCandleAtlasA, kCandleAtlasB};
    return LoadEffectImages(out, task, members, 2, CandleImagesReady);
}

TaskResult* DrawCandleEffect(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);  // nothing drawn this frame
    CandleWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Cells 0 to 7 lie on the first atlas and serve flames 0 and 1; cells 8 to 13 lie on the second
// and serve flames 2 and 3. A frame list must keep to the cells of its flame's atlas, because Draw
// picks the image by flame and not by cell.
const SpriteFrame CandleFrames[14] = {
    CandleCell(0, 0, 150, 133),     CandleCell(150, 0, 150, 133),   CandleCell(300, 0, 150, 133),
    CandleCell(0, 133, 150, 133),   CandleCell(150, 133, 150, 133), CandleCell(300, 133, 150, 133),
    CandleCell(0, 266, 150, 133),   CandleCell(150, 266, 150, 133), CandleCell(0, 0, 190, 122),
    CandleCell(190, 0, 190, 122),   CandleCell(0, 122, 190, 122),   CandleCell(0, 244, 200, 111),
    CandleCell(200, 244, 200, 111), CandleCell(0, 355, 200, 111)};

// The flame must be 0 to 3, as nothing checks it. The result is read up to the entry with a
// negative duration.
const FrameSequenceEntry* CandleSequence(int flame) {
    return kSequences[flame];
}

// Sets up the flame and hands over to the animation, without counting a tick for the first entry.
void CandleFlame::CandleFlameInit() {
    state = &CandleFlame::CandleFlameAnimate;
    x = kFlamePlaces[index].x;
    y = kFlamePlaces[index].y;
    frameTimer = 0;
    entry = 0;
}

void CandleFlame::CandleFlameAnimate() {
    frameTimer += 1;
    // With a duration of 4, the entry changes on the fourth call.
    if (frameTimer >= kSequences[index][entry].duration) {
        frameTimer = 0;
        entry += 1;
        // Wrapping in the same tick means entry never rests on the end row, whose frame -1 Frame
        // would otherwise use as an index.
        if (kSequences[index][entry].duration < 0) entry = 0;
    }
}

const SpriteFrame& CandleFlame::Frame() const {
    return CandleFrames[kSequences[index][entry].frame];
}

TWork_CEffectCandle::TWork_CEffectCandle() {
    // The index must be in place before the first Update, since CandleFlameInit looks up the
    // flame's position with it.
    for (int i = 0; i < kFlames; ++i) flames[i].index = i;
}

void TWork_CEffectCandle::Update() {
    StepFade();
    for (CandleFlame& flame : flames) CStateObject<CandleFlame>::Step(&flame);
}

void TWork_CEffectCandle::Draw(IDirect3DDevice9* device) {
    if (glowA == nullptr || glowB == nullptr) return;
    // The alpha is set once for all four flames, so they fade together.
    ApplySpriteAlphaState(device, alpha);
    CVertex2D quad;
    for (int i = 0; i < kFlames; ++i) {
        const SpriteFrame& f = flames[i].Frame();
        const int src[4] = {f.srcX, f.srcY, f.srcW, f.srcH};
        // The one quad is filled and drawn anew for each flame; 512 by 512 is the size given for
        // both atlases.
        quad.SetSprite(512, 512, src, flames[i].x, flames[i].y, 0.0f, f.originX, f.originY,
                       f.scaleX, f.scaleY, 0.0f);
        quad.Draw(i < 2 ? glowA->video : glowB->video);
    }
}

HRESULT CreateCandleEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    static CTaskWorkAlloc<TWork_CEffectCandle> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectCandle", 22, LoadCandleImages,
                            0x2000064, DrawCandleEffect, &work);
}

// The start reaches the candle through AnimationWaitStartStep, where CandleImagesReady leaves the
// task.
void StartCandleEffect(CTaskInfo* task) {
    StartAnimationEffect(task);
}

void SetCandleEffectFadeOut(CTaskInfo* task, DWORD ms) {
    SetAnimationEffectFadeOut(task, ms);
}

bool IsCandleEffectFadeOutDone(CTaskInfo* task) {
    return IsAnimationEffectFadeOutDone(task);
}

/*
 * Plays a staff roll as a task: the move step advances time and positions, the draw step paints
 * them. Init queues the decodes of the roll's pictures, derives the scroll speed and sets step 1;
 * RunStep then goes from start to roll, end, fade and back to idle, where the task has been
 * stopped. Drawing finishes a queued decode and makes the drawable texture on demand, marking the
 * slot used, and the next RunStep drops range 1 textures that were not marked. Lines and layers
 * both follow elapsedMs, so they stay in time with each other.
 */
#include "games/staffroll/staff_role.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/job_result.h"
#include "data/script_input.h"
#include "games/staffroll/staff_resources.h"
#include "graphics/blend_func.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/time_api.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"

// Both names are read again at each StartLoad, so pointing them elsewhere before Init redirects
// the whole roll.
const char* g_staffRoleArchive = "gd.arc";
const char* g_staffRoleMember = "StaffRole.4ag";

namespace {

constexpr float kStaffPi = 3.14159265358979f;
const float kDrumMinAngle = -25.0f * (kStaffPi / 180.0f);
const float kDrumMaxAngle = 10.0f * (kStaffPi / 180.0f);
const float kDrumAngleRange = kDrumMaxAngle - kDrumMinAngle;
constexpr float kDrumRadius = 1728.0f;
constexpr float kStaffScreenHeight = 576.0f;
// The eye stands 576 in front of the drum's nearest point. The radius is written out here as 1728,
// so a change of kDrumRadius must be made here too.
const D3DXVECTOR3 kDrumEye{250.0f, 100.0f, -(1728.0f + 576.0f)};
const D3DXVECTOR3 kLookNarrow{-5.0f, -5.0f, 10.0f};
// Twice kLookNarrow, thus the same direction: the look-at matrix normalises it. The two drums
// differ by field of view and colours, not by where the camera points.
const D3DXVECTOR3 kLookWide{-10.0f, -10.0f, 20.0f};
constexpr BYTE kColoursWide[3][3] = {{255, 255, 255}, {100, 60, 40}, {0, 0, 0}};
constexpr BYTE kColoursNarrow[3][3] = {{100, 60, 40}, {50, 30, 20}, {0, 0, 0}};
constexpr DWORD kStaffStepCount = 5;
constexpr DWORD kDrumFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Matches the memory order that kDrumFvf promises Direct3D: position, diffuse colour, one texture
// coordinate pair. The size is also the stride of the draw call, hence the assert.
struct DrumVertex {
    float x, y, z;
    DWORD colour;
    float u, v;
};
static_assert(sizeof(DrumVertex) == 24);

using StaffStep = StepTableEntry<CTWork_StaffRole, HRESULT(DWORD)>;
// The index is the step number that SetStep takes, so the order here must match the numbers the
// steps pass on: 0 idle, 1 start, 2 roll, 3 end, 4 fade.
const StaffStep kStaffSteps[kStaffStepCount] = {
    &CTWork_StaffRole::StaffStepIdle, &CTWork_StaffRole::StaffStepStart,
    &CTWork_StaffRole::StaffStepRoll, &CTWork_StaffRole::StaffStepEnd,
    &CTWork_StaffRole::StaffStepFade};

// Two linear pieces meeting at c1 when s is 0.5, flat beyond 0 and 1. With s = 0.75, c0 = 255 and
// c1 = 100 this gives 100 + 155 * 0.5 = 177.5, rounded to 178.
BYTE GradientChannel(float s, BYTE c0, BYTE c1, BYTE c2) {
    float c;
    if (s >= 1.0f)
        c = c0;
    else if (s >= 0.5f)
        c = c1 + (static_cast<float>(c0) - c1) * (2.0f * (s - 0.5f));
    else if (s > 0.0f)
        c = c2 + (static_cast<float>(c1) - c2) * (2.0f * s);
    else
        c = c2;
    return static_cast<BYTE>(std::clamp(std::lround(c), 0L, 255L));
}

// Draws one line as a flat strip touching the drum at the angle its screen y maps to. The line's x
// is not used: each strip starts at x = 0, whatever the roll's alignment.
void DrawDrumLine(IDirect3DDevice9* device, CVTexture* texture, const StaffLinePos* pos,
                  const BYTE colours[3][3]) {
    if (device == nullptr || texture == nullptr || pos == nullptr || colours == nullptr) return;
    float angle = 0.0f;
    if (!StaffDrumAngle(pos->y, &angle)) return;
    const float u = (angle - kDrumMinAngle) / kDrumAngleRange;
    // Zero at both ends of the visible arc and above 1 in the middle, so the first colour holds
    // over roughly the middle half. At the ends the colour is black, which adds nothing under
    // additive blending, so lines appear and vanish without a jump.
    const float s = std::sin(u * kStaffPi) * 1.5f;
    const DWORD colour = StaffDrumColour(s, colours);

    D3DXMATRIX move, turn, world;
    D3DXMatrixTranslation(&move, 0.0f, 0.0f, -kDrumRadius);
    D3DXMatrixRotationX(&turn, angle);
    // Row vectors: the strip is first pushed out to the drum's surface, then turned about the
    // axis. The other order would spin it in place and leave it at the front of the drum.
    D3DXMatrixMultiply(&world, &move, &turn);

    // The one size divides both u and v, which takes the texture to be square.
    const float w = static_cast<float>(texture->GetSize());
    const float h = static_cast<float>(pos->bottom - pos->top) * 0.5f;
    const float width = static_cast<float>(pos->right - pos->left);
    const float l = pos->left / w, r = pos->right / w, t = pos->top / w, b = pos->bottom / w;
    DrumVertex v[6] = {{0, h, 0, colour, l, t},      {width, h, 0, colour, r, t},
                       {0, -h, 0, colour, l, b},     {width, h, 0, colour, r, t},
                       {width, -h, 0, colour, r, b}, {0, -h, 0, colour, l, b}};
    // The corners are carried to world space here on the CPU; DrawDrum sets just the view and
    // projection matrices.
    for (DrumVertex& p : v) {
        const D3DXVECTOR3 in{p.x, p.y, p.z};
        D3DXVECTOR3 outPos;
        D3DXVec3TransformCoord(&outPos, &in, &world);
        p.x = outPos.x;
        p.y = outPos.y;
        p.z = outPos.z;
    }
    device->SetVertexShader(nullptr);
    device->SetFVF(kDrumFvf);
    device->SetTexture(0, texture->GetD3DTexture());
    GsBlendFunc::Add::SetRenderState(device, 255);
    GsBlendFunc::Add::SetTextureStageState(device, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(DrumVertex));
    // Direct3D holds a reference to a bound texture, so unbinding lets a later ReleaseVideoTexture
    // really free it.
    device->SetTexture(0, nullptr);
}

}  // namespace

// ---- the image slot ----

CSRImage::~CSRImage() {
    Release();
}

// Queues the decode of one picture and returns before it is done. The job writes into
// systemTexture and size of this object, so the slot must neither move nor die while it is
// loading; Release cancels the job for that reason. Whatever the slot held before is dropped, but
// a slot still loading is refused.
HRESULT CSRImage::StartLoad(const char* archive, const char* member, LONG image) {
    if (IsLoading()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS);
    }
    Release();
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, archive, member, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD job = kNoJob;
    hr = Load4agToSTextureAsync(&systemTexture, &size, reader.GetHandle(), static_cast<UINT>(image),
                                true, 0, 0, D3DFMT_UNKNOWN, member, nullptr, 0, &job, 1000);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Stored after the queueing has succeeded, so a failed start leaves the slot empty rather than
    // loading.
    jobId = job;
    return S_OK;
}

HRESULT CSRImage::FinishLoad() {
    if (!IsLoading()) return S_OK;
    const DWORD job = jobId;
    // Cleared before the wait, so the result is taken once. After a failed decode a second call
    // returns S_OK, and it is the IsReady test in PrepareTexture that has to stop an empty slot.
    jobId = kNoJob;
    HRESULT hr = WaitJobHResult(job);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = PollJobHResult(job);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The upload happens when there is no drawable copy; later calls just mark the slot. The system
// memory picture is kept, so a copy dropped by RunStep can be rebuilt without decoding again.
HRESULT CSRImage::PrepareTexture() {
    if (!IsReady()) return E_FAIL;
    if (videoTexture == nullptr) {
        CVTexture* video = nullptr;
        HRESULT hr = g_Graphics.CreateTexture(&video, systemTexture.GetSize(), 1,
                                              systemTexture.GetFormat(), false, "");
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        hr = video->AttachSTexture(&systemTexture);
        if (SUCCEEDED(hr)) hr = video->UpdateFromSTexture(true);
        // The new texture is not yet in videoTexture, so Release would not find it and it has to
        // be freed here.
        if (FAILED(hr)) {
            g_Graphics.ReleaseTexture(video);
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        videoTexture = video;
    }
    used = 1;
    return S_OK;
}

void CSRImage::ReleaseVideoTexture() {
    if (videoTexture == nullptr) return;
    g_Graphics.ReleaseTexture(videoTexture);
    videoTexture = nullptr;
    used = 0;
}

// The order matters: first the job that writes into the slot, then the drawable copy that was
// attached to systemTexture, then systemTexture itself. Safe to repeat on an empty slot.
void CSRImage::Release() {
    if (IsLoading()) {
        // Cancelling a running job waits until it has returned: it writes into this slot.
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.CancelJob(jobId);
        jobId = kNoJob;
    }
    ReleaseVideoTexture();
    systemTexture.Release();
    size = SIZE{0, 0};
    used = 0;
}

// ---- drum helpers ----

bool StaffDrumAngle(float y, float* angle) {
    const float a =
        kDrumMinAngle - ((y - kStaffScreenHeight) / kStaffScreenHeight) * kDrumAngleRange;
    if (a < kDrumMinAngle || a > kDrumMaxAngle) return false;
    *angle = a;
    return true;
}

// Packs the channels red first. The wide colours at s = 0.75 give 178, 158 and 148, so 0xFFB29E94.
DWORD StaffDrumColour(float s, const BYTE colours[3][3]) {
    DWORD rgb = 0;
    for (int c = 0; c < 3; ++c)
        rgb = (rgb << 8) | GradientChannel(s, colours[0][c], colours[1][c], colours[2][c]);
    return 0xFF000000u | rgb;
}

// Treats the key frame as nine LONGs in a row, so fields 0, 1 and 5 must stay the held ones if
// StaffKeyFrame is rearranged. t16 is the fraction in 1/65536: from 100 to 200 at 0x8000 the
// result is 100 + ((100 * 32768) >> 16) = 150.
bool InterpolateStaffKeyFrame(void* out, const WindowEntry window[4], LONG t16, DWORD valueSize) {
    if (out == nullptr || window == nullptr || valueSize < sizeof(StaffKeyFrame)) return false;
    const auto* a = static_cast<const LONG*>(window[1].value);
    const auto* b = static_cast<const LONG*>(window[2].value);
    if (a == nullptr) return false;
    // Without a following frame the earlier one is held.
    if (b == nullptr) b = a;
    auto* o = static_cast<LONG*>(out);
    for (int i = 0; i < 9; ++i) {
        if (i == 0 || i == 1 || i == 5) {
            o[i] = a[i];
            continue;
        }
        // 64 bits, because the product with t16 can exceed a LONG even for modest distances.
        const std::int64_t d = static_cast<std::int64_t>(b[i]) - a[i];
        o[i] = static_cast<LONG>(a[i] + ((d * t16) >> 16));
    }
    return true;
}

// ---- the work ----

CTWork_StaffRole::~CTWork_StaffRole() {
    Release();
}

// Destroying the slots cancels decodes still running. The count goes to zero with the array, so
// SlotAt answers null from then on.
void CTWork_StaffRole::Release() {
    images.reset();
    imageCount = 0;
    lines.reset();
}

CSRImage* CTWork_StaffRole::SlotAt(DWORD slot) {
    return slot < imageCount ? &images[slot] : nullptr;
}

// Prepares the task but does not show it: it stays hidden until StaffStepStart. A failure part way
// may leave decodes queued; they are cancelled when the slots are destroyed.
HRESULT CTWork_StaffRole::Init(CTaskInfo* owner, DWORD index, const StaffRollParams& p) {
    const DWORD slots = StaffRollImageCount(p);
    if (owner == nullptr || slots == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    images.reset(new CSRImage[slots]);
    imageCount = slots;
    params = p;

    owner->SetPriority(10);
    owner->SetDrawPriority(100);
    owner->SetStep(StaffRoleMoveStep, nullptr);
    owner->SetDrawStep(StaffRoleDrawStep, nullptr);
    owner->Hide();

    task = owner;
    roll = GetStaffRollDef(index);
    if (roll == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    rollIndex = index;
    // A roll without scroll time, or with lines but no time to show them, has no speed.
    if (roll->scrollTime <= 0 || (roll->lineCount != 0 && roll->linesEnd <= roll->linesStart)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }

    lines.reset(roll->lineCount != 0 ? new StaffLinePos[roll->lineCount]() : nullptr);
    layers = StaffKeyFrame{};
    look = 0;
    if (roll->lineCount != 0) {
        scrollDistance = 0.0;
        for (DWORD i = 0; i < roll->lineCount; ++i) {
            const StaffLineDef& d = roll->lineDefs[i];
            scrollDistance += d.advance;
            lines[i].left = d.srcX;
            lines[i].top = d.srcY;
            lines[i].right = d.srcX + d.srcWidth;
            lines[i].bottom = d.srcY + d.srcHeight;
        }
        screenHeight = 576;
        // The lines must travel their own total height plus one screen, from below the bottom edge
        // to above the top, between linesStart and linesEnd. Ten lines of advance 40 make 400 +
        // 576 = 976; over 9760 ms that is 0.1 per ms.
        scrollDistance += screenHeight;
        const double speed = scrollDistance / (roll->linesEnd - roll->linesStart);
        // The text moves from time 0, so it starts lower by what it covers before linesStart. With
        // linesStart = 2000 at 0.1 per ms the lead is 200, startY is 776 and the distance 1176; if
        // scrollTime equals linesEnd, the first line reaches 576 at 2000 ms.
        const double lead = roll->linesStart * speed;
        scrollDistance += lead;
        startY = static_cast<LONG>(lead) + 576;
    }

    const bool wasPaused = g_ThreadWorker.IsPaused();
    g_ThreadWorker.Pause();
    HRESULT hr = LoadImages();
    // Resumed before the result is checked, so a failed load cannot leave the worker paused. A
    // worker that was already paused stays so.
    if (!wasPaused) g_ThreadWorker.Resume();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);

    hr = SetupSequencer();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = SetStep(1);
    look = 0;
    return hr;
}

// Queues the pictures of the roll, each into the slot its number maps to. Slots must be empty at
// the start, and the first failure ends the loading.
HRESULT CTWork_StaffRole::LoadImages() {
    for (DWORD i = 0; i < imageCount; ++i) {
        if (images[i].IsReady() || images[i].IsLoading()) {
            Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", i,
                   static_cast<int>(i));
            return E_FAIL;
        }
    }
    auto load = [this](DWORD slot, LONG image) -> HRESULT {
        CSRImage* s = SlotAt(slot);
        HRESULT hr =
            s != nullptr ? s->StartLoad(g_staffRoleArchive, g_staffRoleMember, image) : E_FAIL;
        if (FAILED(hr))
            Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)",
                   static_cast<DWORD>(image), static_cast<int>(image));
        return hr;
    };
    for (LONG n = params.firstImage; n <= params.lastImage; ++n) {
        const HRESULT hr = load(MapStaffImage(params, n), n);
        if (FAILED(hr)) return hr;
    }
    // The shared range is loaded just for rolls that have lines.
    if (roll->lineCount != 0) {
        for (LONG n = params.firstSharedImage; n <= params.lastSharedImage; ++n) {
            const HRESULT hr = load(MapStaffImage(params, n), n);
            if (FAILED(hr)) return hr;
        }
    }
    for (DWORD k = 0; k < kStaffExtraImages; ++k) {
        // -1 marks an unused extra image.
        if (params.extraImages[k] == -1) continue;
        const HRESULT hr = load(StaffExtraSlot(params, k), params.extraImages[k]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Frame values point at the roll's own key frames rather than at copies. The calls below are
// chained in the order they must happen: the track is built and attached before the sequencer
// starts.
HRESULT CTWork_StaffRole::SetupSequencer() {
    std::vector<FrameDesc> descs(roll->keyFrameCount);
    for (DWORD i = 0; i < roll->keyFrameCount; ++i) {
        descs[i].time = roll->keyFrames[i].length;
        descs[i].flags = 0;
        descs[i].value = const_cast<StaffKeyFrame*>(&roll->keyFrames[i]);
    }
    if (!sequence.Create(roll->keyFrameCount, descs.data(), KEYFRAME_ZERO_FRAME0) ||
        !sequencer.Create(1, sizeof(StaffKeyFrame)) || !sequencer.SetSequence(0, &sequence) ||
        !sequencer.SetInterpolator(InterpolateStaffKeyFrame) || !sequencer.Start(0)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CTWork_StaffRole::SetStep(DWORD n) {
    if (n >= kStaffStepCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    step = n;
    return S_OK;
}

void CTWork_StaffRole::AdvanceClock() {
    const DWORD now = timeGetTime();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    elapsedMs += now - lastTick;
    lastTick = now;
}

// Works out each position afresh from the total elapsed time, so rounding does not build up and a
// slow frame does not alter the speed.
void CTWork_StaffRole::UpdateLinePositions() {
    if (!lines || roll == nullptr) return;
    const double y0 = startY - (static_cast<double>(elapsedMs) / roll->scrollTime) * scrollDistance;
    double offset = 0.0;
    for (DWORD i = 0; i < roll->lineCount; ++i) {
        const StaffLineDef& d = roll->lineDefs[i];
        LONG x = roll->baseX;
        // With baseX 512 and a width of 301, centring gives 512 - 150 = 362; right alignment gives
        // 512 - 300 = 212, which puts the last pixel column on baseX.
        if (roll->align == STAFF_ALIGN_CENTRE)
            x = roll->baseX - (d.srcWidth >> 1);
        else if (roll->align == STAFF_ALIGN_RIGHT)
            x = roll->baseX - (d.srcWidth - 1);
        lines[i].x = static_cast<float>(x);
        lines[i].y = static_cast<float>(y0 + offset);
        offset += d.advance;
    }
}

void CTWork_StaffRole::UpdateLayers() {
    StaffKeyFrame value{};
    // Without a value the layers keep their last state.
    if (sequencer.GetValue(&value, nullptr, nullptr)) layers = value;
}

HRESULT CTWork_StaffRole::StaffStepIdle(DWORD) {
    return S_OK;
}

// Resets the clock before anything reads it, and places lines and layers before the task is shown,
// so the first picture is already correct.
HRESULT CTWork_StaffRole::StaffStepStart(DWORD) {
    lastTick = timeGetTime();
    elapsedMs = 0;
    fadeMs = 0;
    UpdateLinePositions();
    UpdateLayers();
    ShowTask(task);
    SoundCommandBgm(1, roll->bgm, false, 0, 256);
    return SetStep(2);
}

HRESULT CTWork_StaffRole::StaffStepRoll(DWORD) {
    const DWORD before = elapsedMs;
    AdvanceClock();
    // The order of the tests decides: a held skip key cancels the input, a roll that is not
    // skippable cancels it too, and holding both bits of 0x81 together overrides either.
    skip = IsAdvanceInput() ? 1 : 0;
    // A skip key held from before is no request; only a new press is.
    if (g_Input.IsHold(INPUT_SKIP_KEY) != 0 && g_Input.IsPush(INPUT_SKIP_KEY) == 0) skip = 0;
    if (roll->skippable == 0) skip = 0;
    if ((g_Input.GetHold() & 0x81) == 0x81) skip = 1;
    if (elapsedMs >= roll->endTime || skip != 0) return SetStep(3);
    // The sequencer gets the same time step that moved elapsedMs, which keeps the layers level
    // with the lines.
    sequencer.Advance(static_cast<LONG>(elapsedMs - before));
    UpdateLinePositions();
    UpdateLayers();
    return S_OK;
}

// Runs once between roll and fade. The music gets the same fadeTime as the picture, so both end
// together.
HRESULT CTWork_StaffRole::StaffStepEnd(DWORD) {
    AdvanceClock();
    fadeMs = 0;
    const DWORD status = GetSoundStatus(0, AdvSound::kKindBgm);
    if (status == kSoundStatusPlaying || status == kSoundStatusFading)
        SoundCommandBgm(0, 0, false, roll->fadeTime, 256);
    return SetStep(4);
}

// Counts frameMs rather than the clock. With fadeTime 1000 and frames of 16 ms it ends on the 63rd
// call, where 1008 is cut back to 1000. A fadeTime of 0 ends at the first call.
HRESULT CTWork_StaffRole::StaffStepFade(DWORD frameMs) {
    AdvanceClock();
    fadeMs += frameMs;
    if (fadeMs >= roll->fadeTime) {
        fadeMs = roll->fadeTime;
        task->Stop();
        return SetStep(0);
    }
    return S_OK;
}

HRESULT CTWork_StaffRole::RunStep(DWORD frameMs) {
    const StaffStep entry = kStaffSteps[step < kStaffStepCount ? step : 0];
    HRESULT hr = (this->*entry)(frameMs);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The used marks were set by drawing since the last call. Range 1 fills the first slots, hence
    // the plain subtraction; shared and extra pictures are not swept and keep their textures.
    for (LONG n = params.firstImage; n <= params.lastImage; ++n) {
        CSRImage* s = SlotAt(static_cast<DWORD>(n - params.firstImage));
        if (s == nullptr) break;
        if (!s->IsUsed()) s->ReleaseVideoTexture();
        s->ClearUsed();
    }
    return S_OK;
}

WORD CTWork_StaffRole::FadeAlpha() const {
    if (fadeMs == 0 || roll == nullptr || roll->fadeTime == 0) return 0;
    // Half way through, 500 of 1000 ms gives 128. The full time would give 256, which the next
    // line limits to 255.
    const std::int64_t a = static_cast<std::int64_t>(fadeMs) * 256 / roll->fadeTime;
    return static_cast<WORD>(std::min<std::int64_t>(a, 255));
}

void CTWork_StaffRole::DrawLayer(LONG image, LONG x, LONG y, LONG alpha) {
    const DWORD slot = StaffLayerSlot(params, image);
    if (slot >= StaffImageSlotCount()) return;
    CSRImage* s = SlotAt(slot);
    if (s == nullptr) return;
    // Blocks until the decode is done if the picture is still queued.
    HRESULT hr = s->FinishLoad();
    if (SUCCEEDED(hr)) hr = s->PrepareTexture();
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!s->HasVideoTexture()) return;
    const RECT src{0, 0, s->size.cx, s->size.cy};
    DrawSprite(&g_Graphics, nullptr, x, y, s->videoTexture, &src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
               0x00FFFFFF, static_cast<WORD>(alpha & 0xFFFF), BLEND_NORMAL);
}

// Draws lines whose texture already exists and skips the rest; nothing is waited for or uploaded
// here.
void CTWork_StaffRole::DrawDrum(bool wide) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (device == nullptr || !lines) return;
    g_Graphics.SetDefaultFilter(0);
    D3DXMATRIX view, projection;
    D3DXVECTOR3 at;
    const D3DXVECTOR3& look3 = wide ? kLookWide : kLookNarrow;
    at.x = kDrumEye.x + look3.x;
    at.y = kDrumEye.y + look3.y;
    at.z = kDrumEye.z + look3.z;
    const D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
    D3DXMatrixLookAtLH(&view, &kDrumEye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, wide ? 1.0471976f : kStaffPi / 4.0f, 0.75f, 50.0f,
                               5000.0f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (DWORD i = 0; i < roll->lineCount; ++i) {
        CSRImage* s = SlotAt(MapStaffImage(params, roll->lineDefs[i].image));
        if (s == nullptr || !s->HasVideoTexture()) continue;
        DrawDrumLine(device, s->videoTexture, &lines[i], wide ? kColoursWide : kColoursNarrow);
    }
}

// Goes through every line, on screen or not, so the first draw waits for all line pictures, and
// their slots stay marked as used.
void CTWork_StaffRole::DrawFlatLines() {
    if (!lines) return;
    for (DWORD i = 0; i < roll->lineCount; ++i) {
        CSRImage* s = SlotAt(MapStaffImage(params, roll->lineDefs[i].image));
        if (s == nullptr) continue;
        HRESULT hr = s->FinishLoad();
        if (SUCCEEDED(hr)) hr = s->PrepareTexture();
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            continue;
        }
        const RECT src{lines[i].left, lines[i].top, lines[i].right, lines[i].bottom};
        DrawSpriteF(&g_Graphics, nullptr, lines[i].x, lines[i].y, s->videoTexture, &src, 0.0f, 0.0f,
                    1.0f, 1.0f, 0.0f, 0x00FFFFFF, 255, BLEND_NORMAL);
    }
}

// Paints back to front: layers, drum, flat lines, then the black fade over everything.
HRESULT CTWork_StaffRole::Draw() {
    if (roll == nullptr) return E_FAIL;
    DrawLayer(layers.backImage, layers.backX, layers.backY, layers.backAlpha);
    DrawLayer(layers.frontImage, layers.frontX, layers.frontY, layers.frontAlpha);
    const bool flat = look == 0;
    if (look == 0)
        DrawDrum(false);
    else if (look == 1)
        DrawDrum(true);
    // The drum changed render states and the view and projection matrices; the sprites that follow
    // need the defaults back.
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    g_Graphics.SetDefaultFilter(0);
    if (flat) DrawFlatLines();
    g_Graphics.SetPointFilter(0);
    const WORD alpha = FadeAlpha();
    if (alpha != 0) {
        const RECT screen{0, 0, 1024, 576};
        DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000, alpha, BLEND_NORMAL);
    }
    return S_OK;
}

TaskResult* StaffRoleMoveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_StaffRole* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_StaffRole>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    hr = work->RunStep(g_FrameTimer.GetFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StaffRoleDrawStep(TaskResult* out, CTaskInfo* task) {
    CTWork_StaffRole* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_StaffRole>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_ERROR);
    // The result is not passed on, so EndScene follows in either case and the scene is closed.
    work->Draw();
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

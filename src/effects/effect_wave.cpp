/*
 * Distorts a background picture by moving the points of a textured grid, either as a travelling
 * wave or as sideways swaying rows. A creator builds the task, its fetch step takes texture and
 * colour from the scene, Update rewrites the grid on each tick, and the draw step sends it to
 * Direct3D as triangle strips. Amplitudes start at zero and are clamped at a limit, where a flag
 * is set that the control functions clear and report. The wave's parameters can also go to a slot
 * save, wait in the global work table after loading and become a task again.
 */
#include "effects/effect_wave.h"

#include <cstring>
#include <memory>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/task_utility.h"
#include "effects/scene_object_image.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"

namespace {

CTaskWorkAlloc<TWork_CEffectWave> g_waveAlloc;
CTaskWorkAlloc<TWork_CEffectRaster> g_rasterAlloc;

constexpr DWORD kMovePriority = 22;

// Moves amp by 0.3 toward target; true when it arrived there with this step.
bool Approach(float& amp, float target) {
    // From 0 toward 1.0 the steps give 0.3, 0.6, 0.9 and then 1.2, which is clamped to 1.0 and
    // returns true. Later calls take neither branch and return false, so arrival is signalled once
    // per target.
    if (target > amp) {
        amp += 0.3f;
        if (amp >= target) {
            amp = target;
            return true;
        }
    } else if (target < amp) {
        amp -= 0.3f;
        if (amp <= target) {
            amp = target;
            return true;
        }
    }
    return false;
}

float WaveNumber(INT wavelength) {
    // A wavelength of 0 has no travelling term along its axis.
    return wavelength == 0 ? 0.0f : 200.96f / static_cast<float>(wavelength);
}

// For the steps only: each is passed to CreateEffectTask together with the allocator of its own
// work type, so the cast needs no check. On a task with other work the result would be undefined
// behaviour.
template <class W>
W* UncheckedWaveWork(CTaskInfo* task) {
    return static_cast<W*>(task->GetWork());
}

// For the public control functions, which take a task from outside: a null task or work of another
// type gives null, and the callers must handle that.
template <class W>
W* ControlWork(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<W*>(task->GetWork()) : nullptr;
}

// ---- steps ----

TaskResult* WaveFetchStep(TaskResult* out, CTaskInfo* task) {
    auto* work = UncheckedWaveWork<TWork_CEffectWave>(task);
    RECT rect;
    if (FAILED(GetSceneObjectImage(&work->texture, &rect, 1, 1, &work->color, &work->position)))
        return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    // The step changes only after the image was fetched; a failure returns above with
    // E_INVALIDARG, whatever code the fetch itself gave.
    task->SetStep(EffectWaitStartStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* RasterFetchStep(TaskResult* out, CTaskInfo* task) {
    auto* work = UncheckedWaveWork<TWork_CEffectRaster>(task);
    RECT rect;
    // No position is requested here, because RasterDrawStep draws at the origin.
    if (FAILED(GetSceneObjectImage(&work->texture, &rect, 1, 1, &work->color, nullptr)))
        return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    task->SetStep(EffectWaitStartStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

void DrawBg(TWork_IEffectBG* work, const POINT& offset) {
    CDrawScope scope(&g_Graphics);
    const HRESULT hr = scope.Begin2D();
    // A failed Begin2D costs only this picture: the error is reported, and both draw steps still
    // return TASK_DONE.
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    IDirect3DDevice9* device = scope.GetDevice();
    // A null texture is set explicitly, so that stage 0 does not keep the one bound by an earlier
    // draw.
    device->SetTexture(0, work->texture != nullptr ? work->texture->GetD3DTexture() : nullptr);
    DrawDistortionGrid(device, work->grid, work->color, &offset);
}

TaskResult* WaveDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = UncheckedWaveWork<TWork_CEffectWave>(task);
    DrawBg(work, work->position);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* RasterDrawStep(TaskResult* out, CTaskInfo* task) {
    DrawBg(UncheckedWaveWork<TWork_CEffectRaster>(task), POINT{0, 0});
    return SetTaskResult(out, TASK_DONE);
}

// ---- the record ----

void PutWord(BYTE* p, DWORD v) {
    // Writing byte by byte, lowest first, keeps the saved layout independent of the host's byte
    // order and of the alignment of p. GetWord is the exact inverse.
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}
DWORD GetWord(const BYTE* p) {
    return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
}
// Copies the bit pattern instead of converting the number, so 1.5f becomes 0x3FC00000 and
// BitsFloat gets back exactly the same value. A memcpy avoids the aliasing rules that a pointer
// cast would break.
DWORD FloatBits(float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}
float BitsFloat(DWORD v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The order of the words is the file format. Word i lands at byte 4 * i, for example ampX, word 7,
// at byte 28, and UnpackValues reads from these same offsets. A new field means changing both
// functions and kWaveRecordSize together.
void PackValues(const TValues_SEffectWave& v, BYTE* p) {
    const DWORD words[11] = {v.drawPriority,
                             FloatBits(v.targetAmpX),
                             FloatBits(v.targetAmpY),
                             static_cast<DWORD>(v.speedX),
                             static_cast<DWORD>(v.speedY),
                             static_cast<DWORD>(v.wavelengthX),
                             static_cast<DWORD>(v.wavelengthY),
                             FloatBits(v.ampX),
                             FloatBits(v.ampY),
                             static_cast<DWORD>(v.phaseX),
                             static_cast<DWORD>(v.phaseY)};
    for (int i = 0; i < 11; ++i) PutWord(p + 4 * i, words[i]);
}

void UnpackValues(const BYTE* p, TValues_SEffectWave* v) {
    v->drawPriority = GetWord(p);
    v->targetAmpX = BitsFloat(GetWord(p + 4));
    v->targetAmpY = BitsFloat(GetWord(p + 8));
    v->speedX = static_cast<INT>(GetWord(p + 12));
    v->speedY = static_cast<INT>(GetWord(p + 16));
    v->wavelengthX = static_cast<INT>(GetWord(p + 20));
    v->wavelengthY = static_cast<INT>(GetWord(p + 24));
    v->ampX = BitsFloat(GetWord(p + 28));
    v->ampY = BitsFloat(GetWord(p + 32));
    v->phaseX = static_cast<INT>(GetWord(p + 36));
    v->phaseY = static_cast<INT>(GetWord(p + 40));
}

// The thrown long carries the HRESULT. The count tells which file call failed: 1 for the record
// itself, 2 for its CRC.
HRESULT ReportFileFailure(long thrown, int calls) {
    const HRESULT hr = static_cast<HRESULT>(thrown);
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, calls, calls);
}

}  // namespace

// ---- ticks ----

void TWork_CEffectWave::Update() {
    // The phases are kept as integers in degrees; 0.0174 is roughly pi / 180.
    const float phX = static_cast<float>(phaseX) * 0.0174f;
    const float phY = static_cast<float>(phaseY) * 0.0174f;
    const float kX = WaveNumber(wavelengthX);
    const float kY = WaveNumber(wavelengthY);
    for (int r = 0; r < kGridRows; ++r) {
        for (int c = 0; c < kGridCols; ++c) {
            // The x shift varies with the column and the y shift with the row, each with its own
            // phase and wave number. Both add the same scattered offset of the point. Positions
            // are rebuilt from the resting place 32 * c, 32 * r, so no error accumulates between
            // ticks.
            const float ax = phaseGrid[r][c] + phX + static_cast<float>(c) * kX;
            const float ay = phaseGrid[r][c] + phY + static_cast<float>(r) * kY;
            grid[r][c].x = static_cast<float>(32 * c) + ampX * WaveCos(ax);
            grid[r][c].y = static_cast<float>(32 * r) + ampY * WaveSin(ay);
        }
    }
    // Amplitudes and phases advance after the grid is written, so a new wave, whose amplitudes are
    // 0, shows an undistorted picture on its first tick.
    if (Approach(ampX, targetAmpX)) reached = 1;
    if (Approach(ampY, targetAmpY)) reached = 1;
    phaseX += speedX;
    phaseY += speedY;
}

void TWork_CEffectRaster::Update() {
    for (int r = 0; r < kGridRows; ++r) {
        // One shift serves the whole row, which keeps rows straight and only slides them sideways.
        // Neighbouring rows are 1.0 apart in phase.
        const float dx = amp * WaveCos(static_cast<float>(r) + phase);
        for (int c = 0; c < kGridCols; ++c) {
            grid[r][c].x = static_cast<float>(32 * c) + dx;
            grid[r][c].y = static_cast<float>(32 * r);
        }
    }
    amp += speed;
    // At the starting speed of 0.1 the sway takes about a hundred ticks to reach 10. The speed is
    // not zeroed there, so every later tick overshoots, is clamped and sets the flag again.
    if (amp > 10.0f) {
        amp = 10.0f;
        settled = 1;
    } else if (amp < 0.0f) {
        amp = 0.0f;
        settled = 1;
    }
    // After 20 ticks the phase has grown by 1.0, so each row then has the angle that the row below
    // it had before: the sway pattern climbs one row.
    phase += 0.05f;
}

// ---- creators and control ----

HRESULT CreateWaveTask(CTaskInfo** slot, CTaskInfo* sibling, INT ampX, INT ampY, INT speedX,
                       INT speedY, INT wavelengthX, INT wavelengthY, DWORD drawPriority) {
    ITaskWork* made = nullptr;
    const HRESULT hr =
        CreateEffectTask(slot, sibling, &g_waveAlloc, "TWork_CEffectWave", kMovePriority,
                         WaveFetchStep, drawPriority, WaveDrawStep, &made);
    if (FAILED(hr)) return hr;
    auto* work = dynamic_cast<TWork_CEffectWave*>(made);
    // The task already exists at this point, so it has to be dropped before the error is returned.
    if (work == nullptr) {
        DropNewTask(*slot);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The priority was already given to the task; this copy is what SaveWaveState records. The
    // current amplitudes stay at 0, so the wave swells by 0.3 per tick, about 30 ticks for an
    // amplitude of 9.
    work->drawPriority = drawPriority;
    work->targetAmpX = static_cast<float>(ampX);
    work->targetAmpY = static_cast<float>(ampY);
    work->speedX = speedX;
    work->speedY = speedY;
    work->wavelengthX = wavelengthX;
    work->wavelengthY = wavelengthY;
    InitEffectWaveTables();
    return S_OK;
}

HRESULT CreateRasterTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD drawPriority) {
    // Needed only as an output argument: the raster's starting values come from its member
    // initialisers.
    ITaskWork* made = nullptr;
    const HRESULT hr =
        CreateEffectTask(slot, sibling, &g_rasterAlloc, "TWork_CEffectRaster", kMovePriority,
                         RasterFetchStep, drawPriority, RasterDrawStep, &made);
    if (FAILED(hr)) return hr;
    InitEffectWaveTables();
    return S_OK;
}

void FadeOutWave(CTaskInfo* task) {
    if (auto* work = ControlWork<TWork_CEffectWave>(task)) {
        // The flag may still be set from the end of the fade-in. Without clearing it,
        // IsWaveSettled would report the fade-out as finished at once.
        work->reached = 0;
        work->targetAmpX = 0;
        work->targetAmpY = 0;
    }
}

DWORD IsWaveSettled(CTaskInfo* task) {
    auto* work = ControlWork<TWork_CEffectWave>(task);
    // A missing task or one with other work reads as 0, the same answer as for a wave still on its
    // way.
    return work != nullptr ? work->reached : 0;
}

void FadeOutRaster(CTaskInfo* task) {
    if (auto* work = ControlWork<TWork_CEffectRaster>(task)) {
        // Both assignments belong together: with the speed still positive, the next tick would
        // clamp at 10 and set the flag again.
        work->settled = 0;
        work->speed = -0.1f;
    }
}

DWORD IsRasterSettled(CTaskInfo* task) {
    auto* work = ControlWork<TWork_CEffectRaster>(task);
    return work != nullptr ? work->settled : 0;
}

// ---- drawing ----

namespace {
// The member order must match the FVF set in DrawDistortionGrid: transformed position, diffuse
// colour, one texture coordinate pair. The size is also the vertex stride of the draw call.
struct GridVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
static_assert(sizeof(GridVertex) == 28);
}  // namespace

void DrawDistortionGrid(IDirect3DDevice9* device, const GridPoint (*grid)[kGridCols], DWORD colour,
                        const POINT* offset) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Direct3D 9 puts pixel centres on whole coordinates, so the half pixel shift lines texels up
    // with pixels.
    const float ox = static_cast<float>(offset->x) - 0.5f;
    const float oy = static_cast<float>(offset->y) - 0.5f;
    GridVertex strip[2 * kGridCols];
    for (int r = 0; r + 1 < kGridRows; ++r) {
        for (int c = 0; c < kGridCols; ++c) {
            const GridPoint& lower = grid[r + 1][c];
            const GridPoint& upper = grid[r][c];
            // Texture coordinates come from the resting position, not the moved one; that is what
            // bends the picture. With a divisor of 1024, column 32 gives u = 1.0 and the lowest
            // row, 18, gives v = 0.5625.
            const float u = static_cast<float>(32 * c) / 1024.0f;
            strip[2 * c] = {ox + lower.x,
                            oy + lower.y,
                            0.0f,
                            1.0f,
                            colour,
                            u,
                            static_cast<float>(32 * (r + 1)) / 1024.0f};
            strip[2 * c + 1] = {ox + upper.x,
                                oy + upper.y,
                                0.0f,
                                1.0f,
                                colour,
                                u,
                                static_cast<float>(32 * r) / 1024.0f};
        }
        // DrawPrimitiveUP is done with the vertex memory when it returns, so the same array can be
        // refilled for the next strip.
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2 * (kGridCols - 1), strip,
                                sizeof(GridVertex));
    }
}

// ---- the record in slot saves ----

HRESULT SaveWaveState(HANDLE file, CTaskInfo* task) {
    auto* work = ControlWork<TWork_CEffectWave>(task);
    if (work == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE record[kWaveRecordSize];
    // Only the TValues_SEffectWave base is packed; the flag, position, grid and texture are not
    // part of the record.
    PackValues(*work, record);
    CAttachFileCRC out(file);
    int calls = 0;
    try {
        ++calls;
        out.Write(record, kWaveRecordSize);
        ++calls;
        out.WriteCRC();
    } catch (long thrown) {
        return ReportFileFailure(thrown, calls);
    }
    return S_OK;
}

HRESULT LoadWaveState(HANDLE file) {
    auto record = std::make_unique<CGW_EffectWave>();
    CGW_EffectWave* work = record.get();
    // If the insertion is refused, the unique_ptr still owns the object and frees it on return.
    if (!GlobalWorkTable::Insert(work))
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    record.release();  // the table owns it now
    CAttachFileCRC in(file);
    int calls = 0;
    try {
        BYTE bytes[kWaveRecordSize];
        ++calls;
        in.Read(bytes, kWaveRecordSize);
        UnpackValues(bytes, &work->values);
        ++calls;
        // A checksum mismatch is an ordinary result and gives E_BAD_RECORD, while failed reads
        // arrive as a thrown long below.
        if (!in.ReadCRC()) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    } catch (long thrown) {
        return ReportFileFailure(thrown, calls);
    }
    return S_OK;
}

HRESULT RestoreWaveTask(CTaskInfo** slot, CTaskInfo* sibling) {
    auto* work = dynamic_cast<CGW_EffectWave*>(GlobalWorkTable::Find(CGW_EffectWave::kKind));
    if (work == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const TValues_SEffectWave& v = work->values;
    // Amplitudes and phases of the record are not passed on, so the restored wave swells from zero
    // again toward its saved targets.
    const HRESULT hr = CreateWaveTask(slot, sibling, static_cast<INT>(v.targetAmpX),
                                      static_cast<INT>(v.targetAmpY), v.speedX, v.speedY,
                                      v.wavelengthX, v.wavelengthY, v.drawPriority);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Erased only after success, and only now because v refers into this object. Erase hands the
    // pointer back, and it is deleted here.
    delete GlobalWorkTable::Erase(CGW_EffectWave::kKind);
    return S_OK;
}

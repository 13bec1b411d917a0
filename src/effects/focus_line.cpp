/*
 * Spawns wedge-shaped lines on a circle around the screen, ages them and draws them as
 * vertex-coloured triangles pointing at a focus point. A FocusLineParams, filled from a preset or
 * loaded from a file, goes through CreateFocusLineTask into Init, which passes it to the
 * generator's setters. The move step then calls Update and handles the time limit, while the draw
 * step calls Draw, which paints the optional blur first and the lines over it. SetCapacity must
 * come before Draw, because it allocates the vertices and the blur sprite.
 */
#include "effects/focus_line.h"

#include <cmath>
#include <cstring>

#include "core/frame_timer.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/game_system_inf.h"
#include "effects/effect_chunk.h"
#include "effects/trans_manager.h"
#include "graphics/graphics.h"
#include "platform/kernel/crt.h"

namespace {

HRESULT Invalid() {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_INVALIDARG;
}

// Lengths are fractions of the way from a line's start to the focus point; widths are in pixels.
struct Preset {
    DWORD spawnInterval, linesPerSpawn, lifetime;
    float lengthMin, lengthMax;
    INT widthMin, widthMax;
    BYTE alpha, blurAlpha;
};
constexpr Preset kPresets[12] = {
    {2, 2, 200, 0.3f, 0.6f, 4, 10, 128, 128},  {2, 3, 200, 0.5f, 0.7f, 4, 10, 148, 200},
    {2, 4, 200, 0.7f, 0.9f, 4, 10, 158, 255},  {2, 2, 200, 0.3f, 0.6f, 8, 20, 128, 128},
    {2, 4, 200, 0.7f, 0.9f, 8, 20, 158, 200},  {2, 3, 200, 0.5f, 0.7f, 8, 20, 148, 255},
    {2, 2, 200, 0.3f, 0.6f, 16, 40, 128, 128}, {2, 3, 200, 0.5f, 0.7f, 16, 40, 148, 200},
    {2, 4, 200, 0.7f, 0.9f, 16, 40, 158, 255}, {2, 6, 200, 0.2f, 0.5f, 4, 40, 128, 128},
    {2, 6, 200, 0.2f, 0.7f, 4, 40, 148, 200},  {2, 6, 200, 0.2f, 1.0f, 4, 40, 158, 255},
};

const RECT kFocusScreen{0, 0, 1024, 576};
constexpr char kFocusTag[4] = {'F', 'C', 'S', 'L'};
// The tag takes four bytes and the CRC two, which leaves 46 for the fields.
constexpr DWORD kFocusBodySize = kFocusRecordSize - 6;

CTWork_FocusLine* FocusWork(CTaskInfo* task, HRESULT* hr) {
    CTWork_FocusLine* work = nullptr;
    *hr = CastTaskWork<CTWork_FocusLine>(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

// A timed task outlives its duration: once the time is up spawning ends, and the task stops only
// when the last line has died. With a lifetime of 200 ms that is up to about 200 ms later. An
// untimed task runs on until StopFocusLines makes it timed.
TaskResult* FocusMoveStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_FocusLine* work = FocusWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    const DWORD dt = g_FrameTimer.GetFrameTime();
    hr = work->generator.Update(dt);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (work->timed != 0) {
        if (dt < work->remaining) {
            work->remaining -= dt;
        } else {
            work->remaining = 0;
            if (work->generator.IsSpawning()) work->generator.SetSpawning(false);
            if (!work->generator.IsSpawning() && work->generator.GetLineCount() == 0) task->Stop();
        }
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* FocusDrawStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_FocusLine* work = FocusWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Only the drawing is skipped; the move step keeps ageing lines and counting time, so the task
    // ends at the same moment whatever the setting.
    if (work->honourSetting != 0 && GetGameSystemInf()->GetScreenEffectFlags(false) == 0)
        return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    work->generator.Draw();
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// ---- generator ----

HRESULT CFocusLine::SetCentre(const POINT* centre) {
    if (centre == nullptr) return Invalid();
    // Living lines were aimed at the old centre. The flag makes the next Update recompute them,
    // with their angle, width and length factor unchanged.
    if (centre->x != static_cast<LONG>(centreX) || centre->y != static_cast<LONG>(centreY))
        dirty = 1;
    centreX = static_cast<float>(centre->x);
    centreY = static_cast<float>(centre->y);
    return S_OK;
}

HRESULT CFocusLine::SetRect(const RECT* rect) {
    RECT r{0, 0, 1024, 576};
    if (rect != nullptr) {
        if (rect->left >= rect->right || rect->top >= rect->bottom) return Invalid();
        r = *rect;
    }
    rectLeft = static_cast<float>(r.left);
    rectTop = static_cast<float>(r.top);
    rectRight = static_cast<float>(r.right);
    rectBottom = static_cast<float>(r.bottom);
    dirty = 1;
    return S_OK;
}

HRESULT CFocusLine::SetSpawnInterval(DWORD ms) {
    // Zero must stay out: Update subtracts the interval from its clock in a loop that would never
    // end.
    if (ms < 1 || ms > 1000) return Invalid();
    spawnInterval = ms;
    return S_OK;
}

HRESULT CFocusLine::SetLinesPerSpawn(DWORD n) {
    if (n < 1 || n > 100) return Invalid();
    linesPerSpawn = n;
    return S_OK;
}

HRESULT CFocusLine::SetLifetime(DWORD ms) {
    if (ms < 1 || ms > 1000) return Invalid();
    lifetime = ms;
    return S_OK;
}

void CFocusLine::SetLength(float min, float max) {
    // Kept in thousandths so that SpawnLine can pick with an integer remainder. 0.3 and 0.6 give a
    // minimum of 300 and a range of 300, hence factors from 0.300 to 0.599: the maximum itself is
    // not reached.
    lengthMin = static_cast<INT>(min * 1000);
    lengthRange = static_cast<INT>((max - min) * 1000);
}

void CFocusLine::SetWidth(INT min, INT max) {
    // The maximum is exclusive here as well: 4 and 10 give widths from 4 to 9.
    widthMin = min;
    widthRange = max - min;
}

void CFocusLine::SetColour(DWORD c) {
    // The incoming colour has red in its lowest byte, while Draw composes vertex colours with red
    // in bits 16 to 23. Keeping the channels apart makes the swap explicit.
    red = static_cast<BYTE>(c);
    green = static_cast<BYTE>(c >> 8);
    blue = static_cast<BYTE>(c >> 16);
}

HRESULT CFocusLine::SetCapacity(DWORD n) {
    if (n == 0 || n > 4000) return Invalid();
    // The sprite is created once. If that fails capacity keeps its old value, so a generator that
    // was never set up still has 0 and Draw refuses to run.
    if (sprite.GetCapacity() == 0) {
        const HRESULT hr = sprite.Create(10);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (n != capacity) {
        // Six vertices per line, for two triangles. Depth 0.5 and reciprocal w 1 are set here for
        // good, since Draw rewrites only x, y and colour.
        vertices.assign(6 * static_cast<size_t>(n), ColourVertex{0, 0, 0.5f, 1.0f, 0});
        for (Line& line : lines) Geometry(&line);
    }
    capacity = n;
    return S_OK;
}

void CFocusLine::SetSpawning(bool on) {
    // The clock restarts only on a real change, so repeating the current state does not lose a
    // partly elapsed interval.
    if (on != (spawning != 0)) spawnClock = 0;
    spawning = on ? 1 : 0;
}

// Derives a line's start, its vector to the tip and its two side offsets from angle, width and
// length factor. The start lies on a circle around the fixed point (512, 288) whose radius is the
// half diagonal of the rectangle grown by the line's width. For the default rectangle and width 10
// that is sqrt(522² + 298²), about 601, while the screen's own half diagonal is about 587, so the
// line starts out of sight.
void CFocusLine::Geometry(Line* line) const {
    const float hx = (rectRight - rectLeft) * 0.5f + line->width;
    const float hy = (rectBottom - rectTop) * 0.5f + line->width;
    const float r = std::sqrt(hx * hx + hy * hy);
    line->startX = std::sin(line->angle) * r + 512;
    line->startY = std::cos(line->angle) * r + 288;
    line->toTipX = (centreX - line->startX) * line->lengthFactor;
    line->toTipY = (centreY - line->startY) * line->lengthFactor;
    const float len = std::sqrt(line->toTipX * line->toTipX + line->toTipY * line->toTipY);
    float nx = 0;
    float ny = 0;
    // A line of zero length has no direction; its side offsets stay 0 instead of becoming a
    // division by zero.
    if (len > 0) {
        nx = -line->toTipY / len;
        ny = line->toTipX / len;
    }
    line->sideX = nx * line->width * 0.5f;
    line->sideY = ny * line->width * 0.5f;
    line->otherSideX = -line->sideX;
    line->otherSideY = -line->sideY;
}

void CFocusLine::SpawnLine() {
    // Draw indexes the vertex array by line number, so the line count must not exceed the capacity
    // it was sized for. Surplus spawns are silently dropped.
    if (lines.size() >= capacity) return;
    Line line;
    // A range of zero or less yields the minimum and guards the remainder against a zero divisor.
    // The random generator is then not called, which shifts the values that later picks receive.
    const INT lengthExtra = lengthRange > 0 ? crt_rand() % lengthRange : 0;
    line.lengthFactor =
        static_cast<float>(static_cast<double>(lengthMin + lengthExtra) * double{0.001f});
    const INT widthExtra = widthRange > 0 ? crt_rand() % widthRange : 0;
    line.width = static_cast<float>(widthMin + widthExtra);
    // One of 3600 directions, a tenth of a degree apart.
    line.angle = static_cast<float>((crt_rand() % 3600) * (2 * 3.141592653589793 / 3600));
    line.red = red;
    line.green = green;
    line.blue = blue;
    Geometry(&line);
    lines.push_back(line);
}

// Ages the living lines before spawning, so new ones start at age 0 and have their full lifetime
// ahead. Lifetime belongs to the generator, not to the line: changing it affects lines already on
// their way.
HRESULT CFocusLine::Update(DWORD dt) {
    size_t kept = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (dirty != 0) Geometry(&line);
        line.age += dt;
        if (line.age < lifetime) {
            line.t = static_cast<float>(line.age) / static_cast<float>(lifetime);
            // Survivors are moved down over the expired ones, keeping their order, and the resize
            // below cuts off the rest.
            lines[kept++] = line;
        } else {
            line.age = lifetime;
            line.dead = 1;
        }
    }
    lines.resize(kept);
    if (spawning != 0) {
        spawnClock += dt;
        // Catches up on every interval that fits into the elapsed time and keeps the remainder. An
        // interval of 2 ms, 3 lines per spawn and a 16 ms frame make 8 rounds and 24 lines, as far
        // as capacity allows.
        while (spawnInterval <= spawnClock) {
            for (DWORD n = 0; n < linesPerSpawn; ++n) SpawnLine();
            spawnClock -= spawnInterval;
        }
    }
    if ((flags & FOCUS_FLICKER) == 0 || blurAlpha == 0) {
        blurStep = 1.0f;
    } else {
        flickerTimer += dt;
        // Toggles at the first update that brings the timer to 30 ms or more, so at 16 ms a frame
        // it switches every second frame. The step alternates between 1.0 and 0.8, which pulls the
        // blur copies closer together and apart again.
        if (flickerTimer > 29) {
            flickerTimer = 0;
            flickerPhase = flickerPhase != 0 ? 0 : 1;
            blurStep = flickerPhase != 0 ? 1.0f : 0.8f;
        }
    }
    dirty = 0;
    return S_OK;
}

// The first half of a life is growth at full opacity, the second half fading at full size. At t =
// 0.75 and a line alpha of 128, base is 127 and the result 127 * 128 / 255 = 63.
void CFocusLine::LineShape(float t, BYTE lineAlpha, float* s, DWORD* a) {
    DWORD base;
    if (t < 0.5f) {
        *s = 2 * t;
        base = 255;
    } else if (t < 1.0f) {
        *s = 1;
        base = static_cast<DWORD>((1 - t) * 2 * 255);
    } else {
        *s = 1;
        base = 0;
    }
    *a = base * lineAlpha / 255;
}

DWORD CFocusLine::BlurCopyAlpha(DWORD alphaMax, int n) {
    // The power curve makes later copies fainter: for alphaMax 128 copy 0 gets 128 - 58 = 70 and
    // copy 5 gets 128 - 115 = 13. For n up to 5 the power stays below 1, so the subtraction cannot
    // wrap.
    const float power = std::pow(static_cast<float>(n + 1) / 8.0f, 0.38f);
    const float product = static_cast<float>(alphaMax) * power;
    return alphaMax - static_cast<DWORD>(std::nearbyint(product));
}

float CFocusLine::BlurCopyScale(float step, int n) {
    // Copies come in pairs, one shrunk and one enlarged, each pair a step further out. A step of 1
    // gives 0.99, 1.01, 0.98, 1.02, 0.97 and 1.03. DrawZoomBlur computes the same series in its
    // own loop, so the two must be changed together.
    const float s = step * static_cast<float>(n / 2 + 1);
    return (n % 2 == 0 ? 100 - s : 100 + s) / 100;
}

HRESULT CFocusLine::DrawZoomBlur() {
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    // The copies are made from the picture drawn so far, so the capture has to precede the first
    // of them.
    HRESULT hr = g_Graphics.CaptureScreen(TransitionRenderTexture);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    sprite.Clear();
    sprite.SetBlend(BLEND_NORMAL);
    sprite.SetTexture(TransitionRenderTexture);
    float s = blurStep;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 2; ++k) {
            const float scale = (k == 0 ? 100 - s : 100 + s) / 100;
            const DWORD copyAlpha = BlurCopyAlpha(blurAlpha, 2 * i + k);
            sprite.AddSpriteEx(static_cast<int>(centreX), static_cast<int>(centreY), &kFocusScreen,
                               centreX, centreY, scale, scale, 0.0f, 0xFFFFFF,
                               static_cast<WORD>(copyAlpha));
        }
        s += blurStep;
    }
    hr = sprite.Draw(&g_Graphics, nullptr);
    // Detaches the shared capture texture whether or not drawing succeeded.
    sprite.SetTexture(nullptr);
    return hr;
}

HRESULT CFocusLine::Draw() {
    if (capacity == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    g_Graphics.ResetViewport();
    g_Graphics.SetDefaultTransform();
    // The blur comes before the lines, so the capture does not smear this frame's lines, and
    // before the empty check, so it shows even while no line is alive.
    if ((flags & FOCUS_BLUR) != 0) {
        const HRESULT hr = DrawZoomBlur();
        if (FAILED(hr)) return hr;
    }
    if (lines.empty()) return S_OK;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        float s = 0;
        DWORD a = 0;
        LineShape(line.t, alpha, &s, &a);
        const DWORD rgb = (DWORD{line.red} << 16) | (DWORD{line.green} << 8) | line.blue;
        const float tipX = line.startX + line.toTipX * s;
        const float tipY = line.startY + line.toTipY * s;
        ColourVertex* v = &vertices[6 * i];
        auto put = [](ColourVertex* p, float x, float y, DWORD c) {
            p->x = x;
            p->y = y;
            p->colour = c;
        };
        // Two triangles share the edge from start to tip, with one side corner each. Only the
        // start carries opacity; tip and corners have alpha 0, so the wedge is brightest at its
        // outer end and melts away towards the focus point and both edges. Tip and corners scale
        // with s, so the wedge widens as it lengthens.
        put(v + 0, tipX, tipY, rgb);
        put(v + 1, line.startX, line.startY, (a << 24) | rgb);
        put(v + 2, line.startX + line.sideX * s, line.startY + line.sideY * s, rgb);
        put(v + 3, tipX, tipY, rgb);
        put(v + 4, line.startX + line.otherSideX * s, line.startY + line.otherSideY * s, rgb);
        put(v + 5, line.startX, line.startY, (a << 24) | rgb);
    }
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->SetVertexShader(nullptr);
    // The vertices are already in screen pixels, so no transform applies to them.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    GsBlendFunc::Normal::SetRenderStateNT(device, 255);
    GsBlendFunc::Normal::SetTextureStageStateNT(device, 0);
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(2 * lines.size()),
                                   vertices.data(), sizeof(ColourVertex));
}

// ---- work and task ----

HRESULT CTWork_FocusLine::Init(CTaskInfo* owner, const FocusLineParams* p) {
    if (owner == nullptr || p == nullptr) return Invalid();
    task = owner;
    CFocusLine& g = generator;
    // The setters that can refuse a value run as a chain that ends at the first failure, before
    // any step is installed. Length and width are not range-checked; SpawnLine copes with empty or
    // reversed ranges.
    HRESULT hr = g.SetCapacity(1000);
    if (SUCCEEDED(hr)) hr = g.SetLinesPerSpawn(p->linesPerSpawn);
    if (SUCCEEDED(hr)) hr = g.SetSpawnInterval(p->spawnInterval);
    if (SUCCEEDED(hr)) hr = g.SetRect(nullptr);
    if (SUCCEEDED(hr)) hr = g.SetCentre(&p->centre);
    if (SUCCEEDED(hr)) hr = g.SetLifetime(p->lifetime);
    if (FAILED(hr)) {
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, "error : hr=0x%08x [%s]",
                             static_cast<unsigned>(hr), "CTWork_FocusLine::Init");
    }
    g.SetLength(p->lengthMin, p->lengthMax);
    g.SetWidth(p->widthMin, p->widthMax);
    g.SetAlpha(p->alpha);
    g.SetColour(p->colour);
    g.SetBlurAlpha(p->blurAlpha);
    g.SetFlags(p->flags);
    timed = 0;
    owner->SetStep(FocusMoveStep, nullptr);
    owner->SetDrawStep(FocusDrawStep, nullptr);
    return S_OK;
}

HRESULT CreateFocusLineTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                            const FocusLineParams* p, DWORD movePriority, DWORD drawPriority,
                            bool honourSetting) {
    if (p == nullptr) return Invalid();
    static CTaskWorkAlloc<CTWork_FocusLine> alloc;
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    CTWork_FocusLine* work = nullptr;
    if (task == nullptr ||
        AttachTaskWork(task, DeleteWorkRelease, &alloc, "CTWork_FocusLine") == nullptr ||
        FAILED(CastTaskWork<CTWork_FocusLine>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    const HRESULT hr = work->Init(task, p);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        DropNewTask(task);
        return hr;
    }
    // Must follow Init, which clears timed. A duration of 0 means no time limit.
    work->remaining = durationMs;
    work->timed = durationMs != 0 ? 1 : 0;
    work->honourSetting = honourSetting ? 1 : 0;
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->Show();
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT StopFocusLines(CTaskInfo* task) {
    HRESULT hr;
    CTWork_FocusLine* work = FocusWork(task, &hr);
    if (work == nullptr) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Timed with nothing remaining sends the next move step straight into its ending branch, so
    // the lines on screen finish their lives before the task stops.
    work->timed = 1;
    work->remaining = 0;
    // The move step updates the generator before it looks at the time, so without this call
    // another batch could still spawn.
    work->generator.SetSpawning(false);
    return S_OK;
}

HRESULT MakeFocusLinePreset(FocusLineParams* out, DWORD preset, const POINT* centre, DWORD colour,
                            bool blur, bool flicker) {
    if (out == nullptr || preset > 11) return Invalid();
    const Preset& row = kPresets[preset];
    *out = FocusLineParams{};
    out->spawnInterval = row.spawnInterval;
    out->linesPerSpawn = row.linesPerSpawn;
    out->lifetime = row.lifetime;
    out->lengthMin = row.lengthMin;
    out->lengthMax = row.lengthMax;
    out->widthMin = row.widthMin;
    out->widthMax = row.widthMax;
    out->alpha = row.alpha;
    out->blurAlpha = row.blurAlpha;
    out->centre = centre != nullptr ? *centre : POINT{512, 288};
    out->colour = colour;
    if (blur) out->flags |= FOCUS_BLUR;
    // Flicker only varies the blur's step, so it is dropped when blur is off.
    if (blur && flicker) out->flags |= FOCUS_FLICKER;
    return S_OK;
}

// Writes each field at a fixed offset, independent of the struct's padding: ten 4-byte words fill
// bytes 0 to 39, alpha is byte 40, the colour takes 41 to 44 unaligned, and blurAlpha is byte 45.
// Floats are stored as their bit patterns. UnpackFocusLineParams must mirror any change to these
// offsets.
void PackFocusLineParams(const FocusLineParams& p, BYTE* body) {
    DWORD bits[2];
    std::memcpy(&bits[0], &p.lengthMin, 4);
    std::memcpy(&bits[1], &p.lengthMax, 4);
    const DWORD words[10] = {p.flags,
                             static_cast<DWORD>(p.centre.x),
                             static_cast<DWORD>(p.centre.y),
                             p.spawnInterval,
                             p.linesPerSpawn,
                             p.lifetime,
                             bits[0],
                             bits[1],
                             static_cast<DWORD>(p.widthMin),
                             static_cast<DWORD>(p.widthMax)};
    for (int i = 0; i < 10; ++i) WriteLE32(body + 4 * i, words[i]);
    body[40] = p.alpha;
    WriteLE32(body + 41, p.colour);
    body[45] = p.blurAlpha;
}

// Takes the values as they are; interval, lines per spawn and lifetime are range-checked only when
// Init passes them to the setters.
void UnpackFocusLineParams(const BYTE* body, FocusLineParams* p) {
    p->flags = ReadLE32(body);
    p->centre.x = static_cast<LONG>(ReadLE32(body + 4));
    p->centre.y = static_cast<LONG>(ReadLE32(body + 8));
    p->spawnInterval = ReadLE32(body + 12);
    p->linesPerSpawn = ReadLE32(body + 16);
    p->lifetime = ReadLE32(body + 20);
    const DWORD minBits = ReadLE32(body + 24);
    const DWORD maxBits = ReadLE32(body + 28);
    std::memcpy(&p->lengthMin, &minBits, 4);
    std::memcpy(&p->lengthMax, &maxBits, 4);
    p->widthMin = static_cast<INT>(ReadLE32(body + 32));
    p->widthMax = static_cast<INT>(ReadLE32(body + 36));
    p->alpha = body[40];
    p->colour = ReadLE32(body + 41);
    p->blurAlpha = body[45];
}

HRESULT SaveFocusLineParams(IRWFile* file, const FocusLineParams* p) {
    if (file == nullptr || p == nullptr) return Invalid();
    BYTE body[kFocusBodySize];
    PackFocusLineParams(*p, body);
    return effects::WriteChunk(file, kFocusTag, body, kFocusBodySize);
}

HRESULT LoadFocusLineParams(IRFile* file, FocusLineParams* p) {
    if (file == nullptr || p == nullptr) return Invalid();
    BYTE body[kFocusBodySize];
    const HRESULT hr = effects::ReadChunk(file, kFocusTag, body, kFocusBodySize);
    // The chunk was read into a local buffer, so on failure the caller's parameters remain
    // unchanged.
    if (FAILED(hr)) return hr;
    UnpackFocusLineParams(body, p);
    return S_OK;
}

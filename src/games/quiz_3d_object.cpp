/*
 * Runs a textured solid that turns by itself as a task. Init starts the picture load and fills the
 * buffers with plain 0..1 texture coordinates; once the load is done these are mapped to picture
 * cells or glyphs and drawing begins. An idle step then watches the work's flags: growing returns
 * to idle, shrinking ends the task. The draw step advances the spin and combines it with the scale
 * set by the steps.
 */
#include "games/quiz_3d_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"

namespace {

// MapQuizFaceCells adds a glyph's origin only to coordinates its mapping changes. A plain 0 in
// cell 0 would stay 0 and miss the origin, while 0.001 becomes 0 and receives it.
constexpr float kSolidNear = 0.001f;  // texture coordinate 0 and the apexes' tiny offset
constexpr float kSolidPi = 3.14159265358979f;

struct SolidSCorner {
    float x, y, z;
};

SQuizVertex SolidVertex(const SolidSCorner& c, float u, float v, DWORD color) {
    return SQuizVertex{c.x, c.y, c.z, color, u, v};
}

// Two triangles over four corners given as (u0 v1), (u0 v0), (u1 v0), (u1 v1).
int SolidPutQuad(SQuizVertex* out, const SolidSCorner c[4], float u0, float v0, DWORD color) {
    const float us[4] = {u0, u0, 1.0f, 1.0f};
    const float vs[4] = {1.0f, v0, v0, 1.0f};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        out[i] = SolidVertex(c[order[i]], us[order[i]], vs[order[i]], color);
    return 6;
}

// A side triangle: the picture's bottom edge from a to b, its top centre at the apex.
int SolidPutSide(SQuizVertex* out, const SolidSCorner& a, const SolidSCorner& b,
                 const SolidSCorner& apex, DWORD color) {
    out[0] = SolidVertex(a, 0.0f, 1.0f, color);
    out[1] = SolidVertex(b, 1.0f, 1.0f, color);
    out[2] = SolidVertex(apex, 0.5f, 0.0f, color);
    return 3;
}

// The face order decides which picture or glyph a face gets. Face 0 lies at negative z, towards
// the eye of SolidRenderSolid while the box is unturned.
int SolidBuildBox(const float size[3], DWORD color, SQuizVertex* out) {
    const float x = size[0] / 2, y = size[1] / 2, z = size[2] / 2;
    auto c = [&](int sx, int sy, int sz) { return SolidSCorner{sx * x, sy * y, sz * z}; };
    const SolidSCorner faces[6][4] = {
        {c(-1, -1, -1), c(-1, 1, -1), c(1, 1, -1), c(1, -1, -1)},  // back
        {c(1, -1, -1), c(1, 1, -1), c(1, 1, 1), c(1, -1, 1)},      // right
        {c(-1, 1, -1), c(-1, 1, 1), c(1, 1, 1), c(1, 1, -1)},      // top
        {c(1, -1, 1), c(1, 1, 1), c(-1, 1, 1), c(-1, -1, 1)},      // front
        {c(-1, -1, 1), c(-1, 1, 1), c(-1, 1, -1), c(-1, -1, -1)},  // left
        {c(1, -1, -1), c(1, -1, 1), c(-1, -1, 1), c(-1, -1, -1)},  // bottom
    };
    int n = 0;
    for (const auto& face : faces) n += SolidPutQuad(out + n, face, kSolidNear, kSolidNear, color);
    return n;
}

// The square's corners at height y in side order: back edge, right, front, left.
void SolidSquareEdges(float x, float y, float z, SolidSCorner edges[4][2]) {
    const SolidSCorner bl{-x, y, -z}, br{x, y, -z}, fr{x, y, z}, fl{-x, y, z};
    const SolidSCorner e[4][2] = {{bl, br}, {br, fr}, {fr, fl}, {fl, bl}};
    std::memcpy(edges, e, sizeof(e));
}

// Writes 18 vertices. A face counts three vertices for this shape, so the two base triangles are
// looked up as faces 4 and 5.
int SolidBuildPyramid(const float size[3], DWORD color, SQuizVertex* out) {
    const float x = size[0] / 2, y = size[1] / 2, z = size[2] / 2;
    SolidSCorner edges[4][2];
    SolidSquareEdges(x, -y, z, edges);
    const SolidSCorner apex{kSolidNear, y, kSolidNear};
    int n = 0;
    for (const auto& e : edges) n += SolidPutSide(out + n, e[0], e[1], apex, color);
    // The base: (-,-,-) at (1, 1), (-,-,+) at (1, 0), (+,-,+) at (0, 0), (+,-,-) at (0, 1).
    const SolidSCorner base[4] = {{-x, -y, -z}, {-x, -y, z}, {x, -y, z}, {x, -y, -z}};
    const float us[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const float vs[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        out[n++] = SolidVertex(base[order[i]], us[order[i]], vs[order[i]], color);
    return n;
}

// The square's half-width is a third of the size and the tips stand at two thirds, so a size of 90
// gives a solid 60 wide and 120 high. Both halves use the same edge order, which gives the lower
// triangles the opposite winding.
int SolidBuildOctahedron(const float size[3], DWORD color, SQuizVertex* out) {
    const float x = size[0] / 3, y = size[1] / 3, z = size[2] / 3;
    SolidSCorner edges[4][2];
    SolidSquareEdges(x, 0.0f, z, edges);
    int n = 0;
    for (const float apexY : {2 * y, -2 * y})
        for (const auto& e : edges)
            n += SolidPutSide(out + n, e[0], e[1], SolidSCorner{kSolidNear, apexY, kSolidNear},
                              color);
    return n;
}

// One corner is turned about the y axis in 60 degree steps, so all six are equally far from it.
// With 90 on each axis, x0 is about 75.5 and z0 is -30, a radius of about 81.3, with the tips at
// 60 and -60.
int SolidBuildHexBipyramid(const float size[3], DWORD color, SQuizVertex* out) {
    const float y = size[1] / 3, z = size[2] / 3;
    const float x0 = size[0] * std::tan(40.0f * kSolidPi / 180.0f), z0 = -z;
    SolidSCorner ring[6];
    for (int k = 0; k < 6; ++k) {
        const float d = static_cast<float>(k) * 60.0f * kSolidPi / 180.0f;
        ring[k] = SolidSCorner{std::cos(d) * x0 - std::sin(d) * z0, 0.0f,
                               std::sin(d) * x0 + std::cos(d) * z0};
    }
    int n = 0;
    for (const float apexY : {2 * y, -2 * y})
        for (int k = 0; k < 6; ++k)
            n += SolidPutSide(out + n, ring[k], ring[(k + 1) % 6], SolidSCorner{0.0f, apexY, 0.0f},
                              color);
    return n;
}

// Moves one unit coordinate to a cell's near edge (up to 0.1), far edge (from 0.9) or, with middle
// set, its centre (from 0.4). For cell 1 of 128 pixels in a 512 texture these are 0.25, 0.5 and
// 0.375. Other values come back unchanged.
float SolidCellCoordinate(float t, int cell, float cellSize, float textureSize, bool middle) {
    if (t >= 0.0f && t <= 0.1f) return static_cast<float>(cell) * cellSize / textureSize;
    if (t >= 0.9f) return static_cast<float>(cell + 1) * cellSize / textureSize;
    if (middle && t >= 0.4f) return (static_cast<float>(cell) + 0.5f) * cellSize / textureSize;
    return t;
}

CQuiz3DObjectWork* SolidWork(CTaskInfo* task) {
    CQuiz3DObjectWork* work = nullptr;
    return SUCCEEDED(CastTaskWork<CQuiz3DObjectWork>(task, &work)) ? work : nullptr;
}

// The texture of face f: the glyph page on a box with a text, else the loader's picture.
CTexture* SolidFaceTexture(const CQuiz3DObjectWork* w, int face, bool glyph) {
    if (glyph) {
        const DWORD count = w->glyphs.GetCount();
        if (count == 0) return nullptr;
        // Faces beyond the last character repeat it: with two characters, faces 1 to 5 all show
        // the second.
        return w->glyphs.GetChar(std::min<DWORD>(static_cast<DWORD>(face), count - 1)).GetPage();
    }
    const int index = w->PictureOfFace(face);
    const STextureLoadEntry* e =
        index >= 0 ? w->loader.GetByIndex(static_cast<UINT>(index)) : nullptr;
    return e != nullptr ? e->video : nullptr;
}

// Callback for MapQuizFaceCells, with the work as context. The texture counts as square, but the
// image in it may be smaller; for a glyph the image is its rectangle on the page, and the origin
// is where that begins.
SQuizFacePicture SolidWorkFacePicture(const void* context, int face) {
    const auto* w = static_cast<const CQuiz3DObjectWork*>(context);
    SQuizFacePicture p;
    const bool glyph = w->param.shape == kQuizSolidBox && w->HasText();
    const CTexture* texture = SolidFaceTexture(w, face, glyph);
    if (texture != nullptr)
        p.textureWidth = p.textureHeight = static_cast<float>(texture->GetSize());
    if (glyph) {
        const DWORD count = w->glyphs.GetCount();
        const SQorGlyph& g =
            w->glyphs.GetChar(std::min<DWORD>(static_cast<DWORD>(face), count - 1)).GetGlyph();
        p.imageWidth = g.face.w, p.imageHeight = g.face.h;
        p.originX = g.face.u, p.originY = g.face.v;
    } else {
        const int index = w->PictureOfFace(face);
        const STextureLoadEntry* e =
            index >= 0 ? w->loader.GetByIndex(static_cast<UINT>(index)) : nullptr;
        if (e != nullptr) p.imageWidth = e->imageSize.cx, p.imageHeight = e->imageSize.cy;
    }
    return p;
}

// Rewrites the coordinates in place, so it must run only once on a built buffer: a second pass
// would take mapped values for unit ones. It needs the loaded picture sizes and the glyphs built
// in SolidStepInit.
void SolidMapWorkFaces(CQuiz3DObjectWork* w) {
    if (w->vertexBuffer == nullptr) return;
    void* data = nullptr;
    if (FAILED(w->vertexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) return;
    MapQuizFaceCells(w->param, static_cast<SQuizVertex*>(data), w->vertexCount,
                     SolidWorkFacePicture, w);
    w->vertexBuffer->Unlock();
}

// An unknown shape gets no buffers, and SolidRenderSolid then draws nothing. The colour is baked
// into the vertices, so a later change of w->color does not reach them. Call ReleaseBuffers before
// building again, as the new pointers overwrite the old.
void SolidBuildSolid(CQuiz3DObjectWork* w) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    SQuizVertex vertices[kQuizMaxVertices];
    const int n = BuildQuizSolidVertices(w->param.shape, w->param.size, w->color, vertices);
    w->vertexCount = n;
    w->primitiveCount = n / 3;
    if (device == nullptr || n == 0) return;
    // A vertex is six four-byte values, 24 bytes: 24 vertices make 576 and 36 make 864. The
    // pyramid's 18 fill half of the larger size.
    const UINT length = w->param.shape == kQuizSolidOctahedron ? 576 : 864;
    device->CreateVertexBuffer(length, 0, 0, D3DPOOL_SYSTEMMEM, &w->vertexBuffer, nullptr);
    device->CreateIndexBuffer(static_cast<UINT>(2 * n), 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM,
                              &w->indexBuffer, nullptr);
    void* data = nullptr;
    if (w->vertexBuffer != nullptr && SUCCEEDED(w->vertexBuffer->Lock(0, 0, &data, 0))) {
        std::memcpy(data, vertices, sizeof(SQuizVertex) * static_cast<size_t>(n));
        w->vertexBuffer->Unlock();
    }
    if (w->indexBuffer != nullptr && SUCCEEDED(w->indexBuffer->Lock(0, 0, &data, 0))) {
        auto* indices = static_cast<WORD*>(data);
        for (int i = 0; i < n; ++i) indices[i] = static_cast<WORD>(i);
        w->indexBuffer->Unlock();
    }
}

// The ranges are also stored in param, replacing any already there, because SolidUpdateWorld
// restarts a finished spin from them.
void SolidStartSpin(CQuiz3DObjectWork* w) {
    const DWORD durations[3] = {2000, 3500, 2000};
    for (int i = 0; i < 3; ++i) {
        w->param.spin[i] = SQuizSpinRange{durations[i], 0, 360};
        w->spin[i].Start(static_cast<INT>(durations[i]), 0, 360);
    }
}

// Runs from the draw step. While paused it leaves the world matrix alone, so a scale change also
// shows only after the pause.
void SolidUpdateWorld(CQuiz3DObjectWork* w) {
    if (w->paused != 0) return;
    const DWORD dt = g_FrameTimer.GetFrameTime();
    for (int i = 0; i < 3; ++i) {
        // 360 and 0 degrees are the same angle, so starting over does not make the turn jump.
        if (!w->spin[i].Advance(dt)) {
            const SQuizSpinRange& s = w->param.spin[i];
            w->spin[i].Start(static_cast<INT>(s.durationMs), static_cast<SHORT>(s.from),
                             static_cast<SHORT>(s.to));
        }
    }
    // Spin 0 turns about y and spin 1 about x; spin 2 does not enter the pose. The left matrix
    // acts first, so the solid turns about its own origin and is moved last. With fixedPose set,
    // the position is not applied here.
    if (w->param.fixedPose == 0) {
        const float a = static_cast<float>(w->spin[1].GetValue()) * kSolidPi / 180.0f;
        const float b = static_cast<float>(w->spin[0].GetValue()) * kSolidPi / 180.0f;
        D3DXMATRIX aboutY, aboutX, move, turn;
        D3DXMatrixRotationY(&aboutY, b);
        D3DXMatrixRotationX(&aboutX, a);
        D3DXMatrixTranslation(&move, w->position[0], w->position[1], w->position[2]);
        D3DXMatrixMultiply(&turn, &aboutY, &aboutX);
        D3DXMatrixMultiply(&w->pose, &turn, &move);
    }
    // A kept pose takes the current scale afresh each frame.
    D3DXMATRIX scaling;
    // Scaling acts before the pose; the other way round, the position would grow and shrink too.
    D3DXMatrixScaling(&scaling, w->scale[0], w->scale[1], w->scale[2]);
    D3DXMatrixMultiply(&w->world, &scaling, &w->pose);
}

// Culling is off because the builders do not keep one winding; with it, half of the octahedron's
// faces would drop out. Without lighting the vertex colour is used as it is and multiplies the
// texture, alpha included.
void SolidSetSolidStates(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    d->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->LightEnable(0, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
}

void SolidBindFaceTexture(IDirect3DDevice9* d, CTexture* texture) {
    d->SetTexture(0, texture != nullptr ? texture->GetD3DTexture() : nullptr);
}

// At z 0 the view is about 295 units high (2 * 370 * tan 21.77 degrees) and 525 wide, a guide for
// sizes and positions.
void SolidRenderSolid(CQuiz3DObjectWork* w) {
    IDirect3DDevice9* d = g_Graphics.GetDevice();
    const D3DXVECTOR3 eye(0.0f, 0.0f, -370.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 43.531f * kSolidPi / 180.0f, 1024.0f / 576.0f, 1.0f,
                               1000.0f);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    SolidUpdateWorld(w);
    d->SetTransform(D3DTS_WORLD, &w->world);
    if (w->vertexBuffer == nullptr || w->indexBuffer == nullptr) return;
    d->SetFVF(kQuizVertexFvf);
    d->SetStreamSource(0, w->vertexBuffer, 0, sizeof(SQuizVertex));
    d->SetIndices(w->indexBuffer);
    SolidSetSolidStates(d);
    const bool text = w->param.shape == kQuizSolidBox && w->HasText();
    // Triangles per face: two on the box, one elsewhere, so box triangle 5 belongs to face 2. Each
    // triangle is its own draw call because the texture can change from face to face.
    const int perFace = QuizVerticesPerFace(w->param.shape) / 3;
    const UINT vertices = static_cast<UINT>(w->vertexCount);
    for (int i = 0; i < w->primitiveCount; ++i) {
        const int face = i / perFace;
        const UINT start = static_cast<UINT>(3 * i);
        // With a text, the first picture is drawn and the character blended over it on the same
        // triangle. This needs a depth comparison that accepts equal depth, which
        // SolidSetSolidStates leaves as it finds it.
        if (text) {
            SolidBindFaceTexture(d, SolidFaceTexture(w, 0, false));
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, start, 1);
            SolidBindFaceTexture(d, SolidFaceTexture(w, face, true));
        } else {
            SolidBindFaceTexture(d, SolidFaceTexture(w, face, false));
        }
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, start, 1);
    }
    // The device holds a reference to a bound texture, so it is unbound here to let it be freed on
    // release.
    d->SetTexture(0, nullptr);
}

// A scene that cannot begin skips the frame without an error, and the spin does not advance. The
// shared states and transform go first so that the solid's own states and camera have the last
// word.
TaskResult* SolidDraw(TaskResult* out, CTaskInfo* task) {
    CQuiz3DObjectWork* w = SolidWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    SolidRenderSolid(w);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SolidStepIdle(TaskResult* out, CTaskInfo* task);

TaskResult* SolidStepEnd(TaskResult* out, CTaskInfo* task) {
    EndTask(task);
    return SetTaskResult(out, TASK_DONE);
}

// The scale is set before the end is tested, so the final value is shown too. The flags must last
// until then, as kShrink decides whether the task ends; clearing them keeps idle from starting the
// run again.
TaskResult* SolidStepScale(TaskResult* out, CTaskInfo* task) {
    CQuiz3DObjectWork* w = SolidWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const BOOL moving = w->scaleEase.UpdateMs(g_FrameTimer.GetFrameTime());
    const float e = w->scaleEase.GetValue();
    w->scale[0] = w->scale[1] = w->scale[2] = e;
    if (moving) return SetTaskResult(out, TASK_DONE);
    const bool shrunk = (w->flags & CQuiz3DObjectWork::kShrink) != 0;
    w->flags = 0;
    task->SetStep(shrunk ? SolidStepEnd : SolidStepIdle, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// With both flags set the shrink wins, since its Start comes second. The duration is in
// milliseconds: 500 becomes 0.5 seconds.
TaskResult* SolidStepScaleStart(TaskResult* out, CTaskInfo* task) {
    CQuiz3DObjectWork* w = SolidWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const float seconds = static_cast<float>(w->param.scaleDuration / 1000.0);
    if ((w->flags & CQuiz3DObjectWork::kGrow) != 0) w->scaleEase.Start(seconds, 0.0f, 1.0f, 0);
    if ((w->flags & CQuiz3DObjectWork::kShrink) != 0) w->scaleEase.Start(seconds, 1.0f, 0.0f, 0);
    task->SetStep(SolidStepScale, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SolidStepIdle(TaskResult* out, CTaskInfo* task) {
    CQuiz3DObjectWork* w = SolidWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if ((w->flags & (CQuiz3DObjectWork::kGrow | CQuiz3DObjectWork::kShrink)) != 0)
        task->SetStep(SolidStepScaleStart, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The draw step is installed only here, so nothing appears before the pictures are loaded and the
// coordinates mapped.
TaskResult* SolidStepWaitLoad(TaskResult* out, CTaskInfo* task) {
    CQuiz3DObjectWork* w = SolidWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (!w->loader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    SolidMapWorkFaces(w);
    SolidStartSpin(w);
    task->SetStep(SolidStepIdle, nullptr);
    task->SetDrawStep(SolidDraw, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SolidStepInit(TaskResult* out, CTaskInfo* task) {
    CQuiz3DObjectWork* w = SolidWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const HRESULT hr = w->loader.StartLoad();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    SolidBuildSolid(w);
    if (w->HasText()) {
        // One zero byte more than param.text, so a text that fills the field still ends in a null.
        char text[sizeof(w->param.text) + 1] = {};
        std::memcpy(text, w->param.text, sizeof(w->param.text));
        STextDesc desc = QorCaptionDesc(32, 0);
        desc.text = text;
        w->glyphs.Build(desc);
    }
    task->SetStep(SolidStepWaitLoad, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

int QuizVerticesPerFace(INT shape) {
    return shape == kQuizSolidBox ? 6 : 3;
}

// Returns the number of vertices written, a multiple of 3: 36 for the box and the hexagonal
// bipyramid, 24 for the octahedron, 18 for the pyramid. An unknown shape returns 0 and leaves out
// untouched.
int BuildQuizSolidVertices(INT shape, const float size[3], DWORD color,
                           SQuizVertex out[kQuizMaxVertices]) {
    switch (shape) {
        case kQuizSolidBox:
            return SolidBuildBox(size, color, out);
        case kQuizSolidPyramid:
            return SolidBuildPyramid(size, color, out);
        case kQuizSolidOctahedron:
            return SolidBuildOctahedron(size, color, out);
        case kQuizSolidHexBipyramid:
            return SolidBuildHexBipyramid(size, color, out);
        default:
            return 0;
    }
}

// Gives each face the next cell, left to right and then down. Past the last row it stays in that
// row: with three columns and one row, faces 3 to 5 show cells 0 to 2 again. A face without a
// texture keeps its coordinates but still uses up its cell.
void MapQuizFaceCells(const CQuiz3DObjectParam& param, SQuizVertex* vertices, int vertexCount,
                      SQuizFacePicture (*pictureOf)(const void* context, int face),
                      const void* context) {
    const int perFace = QuizVerticesPerFace(param.shape);
    // Triangular sides have u 0.5 at the tip, which must go to the cell's centre; the box has only
    // near and far values.
    const bool middle = param.shape != kQuizSolidBox;
    // Without a cell size the whole image is one cell, which leaves out the unused rest of the
    // texture: an image 200 wide in a 256 texture ends at 0.78125.
    bool whole = param.cellWidth < 1 || param.cellHeight < 1;
    int column = 0, row = 0;
    for (int face = 0; face * perFace < vertexCount; ++face) {
        const SQuizFacePicture picture = pictureOf(context, face);
        float cellWidth = static_cast<float>(param.cellWidth);
        float cellHeight = static_cast<float>(param.cellHeight);
        int rows = param.cellRows, columns = param.cellColumns;
        if (whole) {
            cellWidth = static_cast<float>(picture.imageWidth);
            cellHeight = static_cast<float>(picture.imageHeight);
            rows = columns = 1;
        }
        if (column >= columns) column = 0, ++row;
        row = std::min(row, std::max(rows - 1, 0));
        if (picture.textureWidth > 0.0f && picture.textureHeight > 0.0f) {
            const float shiftU = static_cast<float>(picture.originX) / picture.textureWidth;
            const float shiftV = static_cast<float>(picture.originY) / picture.textureHeight;
            for (int k = 0; k < perFace; ++k) {
                SQuizVertex& v = vertices[face * perFace + k];
                const float u =
                    SolidCellCoordinate(v.u, column, cellWidth, picture.textureWidth, middle);
                const float t =
                    SolidCellCoordinate(v.v, row, cellHeight, picture.textureHeight, false);
                // For a whole glyph 32 wide at 64 on a 256 page, u 0.001 becomes 0 and then 0.25,
                // and u 1 becomes 0.125 and then 0.375.
                if (u != v.u) v.u = u + shiftU;
                if (t != v.v) v.v = t + shiftV;
            }
        }
        ++column;
    }
}

// A solid paused before its first frame, or kept in a fixed pose, uses these matrices as they are,
// so they must not start undefined.
CQuiz3DObjectWork::CQuiz3DObjectWork() {
    D3DXMatrixIdentity(&world);
    D3DXMatrixIdentity(&pose);
}

CQuiz3DObjectWork::~CQuiz3DObjectWork() {
    ReleaseBuffers();
    loader.Release();
}

// Both Quiz3DObjectRelease and the destructor call this; clearing the pointers makes a second call
// do nothing.
void CQuiz3DObjectWork::ReleaseBuffers() {
    if (vertexBuffer != nullptr) vertexBuffer->Release();
    if (indexBuffer != nullptr) indexBuffer->Release();
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
}

// Faces beyond the last picture share it: with three pictures, face 2 and later use the third. -1
// means there are none.
int CQuiz3DObjectWork::PictureOfFace(int face) const {
    const int count = static_cast<int>(loader.GetCount());
    return count > 0 ? std::min(face, count - 1) : -1;
}

TaskResult* Quiz3DObjectStepStart(TaskResult* out, CTaskInfo* task) {
    task->SetStep(SolidStepInit, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Frees the buffers and pictures first, then passes the task to DeleteWorkRelease even if no
// matching work was found.
TaskResult* Quiz3DObjectRelease(TaskResult* out, CTaskInfo* task) {
    CQuiz3DObjectWork* w = nullptr;
    if (SUCCEEDED(CastTaskWorkIfAny<CQuiz3DObjectWork>(task, &w)) && w != nullptr) {
        w->ReleaseBuffers();
        w->loader.Release();
    }
    return DeleteWorkRelease(out, task);
}

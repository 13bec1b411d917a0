/*
 * Animates scene objects, texture coordinates and cameras with timed command programs, and holds
 * the mesh, material and texture-name data they work with. A channel copies its program, and
 * Select looks up the start handler of the current command in a table. That handler sets the eases
 * and usually installs a frame handler, which Update then calls each frame until it reports the
 * end and Next moves on, wrapping at the last command. Object handlers change the transforms that
 * drawing adds up, while texture handlers edit the system copy of the vertices. A mesh needs Setup
 * before its vertices, subsets or programs can be set.
 */
#include "scene3d/scene_elements.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/report.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/cp932_literal.h"
#include "scene3d/scene_camera.h"

namespace {

// ---- helpers of the handlers ----

int EaseModeOf(LONG arg) {
    // An argument of 1 selects speeding up and 2 slowing down, as kHelpEase tells the user. Any
    // other value means constant speed.
    return arg == 1 ? 1 : arg == 2 ? -1 : 0;
}

// Commands store milliseconds while eases and steps count seconds: 1500 becomes 1.5.
float Seconds(const SceneCommand& c) {
    return c.durationMs / 1000.0f;
}

// Advances the command's timer; on its end the overrun is carried on.
int AdvanceTimer(CCommandChannel* ch, float step) {
    // ease[0] is the clock of the whole command. If it stands at 1.03 s for a command of 1 s, 0.03
    // s is carried and CCommandChannel::Update gives it to the next command, so long programs do
    // not drift.
    if (ch->ease[0].Update(step)) return CMD_RUNNING;
    ch->carried = ch->ease[0].elapsed - ch->ease[0].duration;
    return CMD_ENDED_WITH_TIME;
}

void StartTimer(CCommandChannel* ch, const SceneCommand& c) {
    // Only the timing of this ease is used, so the 0 to 1 range is arbitrary.
    ch->ease[0].Start(Seconds(c), 0.0f, 1.0f, 0);
}

// Installs the per-frame handler and runs it once with the same step.
int Begin(CCommandChannel* ch, SceneCommandFn frame, void* target, float step) {
    ch->handler = frame;
    return frame(target, step, ch);
}

// Advances the step timer; true each time a whole interval has passed (it starts again).
bool StepElapsed(CCommandChannel* ch, float step) {
    if (ch->ease[1].Update(step)) return false;
    // At most one interval is counted per call, however long the step is. The interval is read
    // from the current command each time.
    ch->ease[1].Start(ch->Current()->arg[0] / 1000.0f, 0.0f, 1.0f, 0);
    return true;
}

void StartStepTimer(CCommandChannel* ch, const SceneCommand& c) {
    // In step commands arg[0] is the interval in milliseconds, whereas the gliding commands use it
    // as the ease mode. ease[1] serves as interval timer here, so a step command cannot also use
    // it for an axis.
    ch->ease[1].Start(c.arg[0] / 1000.0f, 0.0f, 1.0f, 0);
}

// ---- common ----

int WaitFrame(void*, float step, CCommandChannel* ch) {
    return AdvanceTimer(ch, step);
}

int WaitStart(void* target, float step, CCommandChannel* ch) {
    StartTimer(ch, *ch->Current());
    return Begin(ch, WaitFrame, target, step);
}

// ---- objects ----

CRenderObject* ObjectOf(void* target) {
    return static_cast<CRenderObject*>(target);
}

// Adds only the change since the last update: when an ease goes from 2 to 5, the value grows by 3.
// Several channels can thus move the same object at once and their movements add up.
void AddDelta(float* values, CCommandChannel* ch, float step) {
    for (int i = 0; i < 3; ++i) {
        ch->ease[i + 1].Update(step);
        values[i] += ch->ease[i + 1].current - ch->ease[i + 1].previous;
    }
}

int MoveFrame(void* target, float step, CCommandChannel* ch) {
    AddDelta(ObjectOf(target)->offset.position, ch, step);
    // The clock advances after the values, so the movement of the final step is applied before the
    // command ends.
    return AdvanceTimer(ch, step);
}

int ScaleFrame(void* target, float step, CCommandChannel* ch) {
    AddDelta(ObjectOf(target)->offset.scale, ch, step);
    return AdvanceTimer(ch, step);
}

int RotateFrame(void* target, float step, CCommandChannel* ch) {
    float* rotation = ObjectOf(target)->offset.rotation;
    for (int i = 0; i < 3; ++i) {
        ch->ease[i + 1].Update(step);
        // Writes the absolute angle, unlike AddDelta. If two channels rotate the same object, the
        // one updated last decides the result.
        rotation[i] = ch->ease[i + 1].current;
    }
    return AdvanceTimer(ch, step);
}

void StartDeltas(CCommandChannel* ch, const SceneCommand& c) {
    StartTimer(ch, c);
    // The eases run from 0 to the wanted change, not between absolute positions, because AddDelta
    // uses only their differences.
    for (int i = 0; i < 3; ++i)
        ch->ease[i + 1].Start(Seconds(c), 0.0f, c.value[i], EaseModeOf(c.arg[0]));
}

int MoveStart(void* target, float step, CCommandChannel* ch) {
    StartDeltas(ch, *ch->Current());
    return Begin(ch, MoveFrame, target, step);
}

int ScaleStart(void* target, float step, CCommandChannel* ch) {
    StartDeltas(ch, *ch->Current());
    return Begin(ch, ScaleFrame, target, step);
}

int RotateStart(void* target, float step, CCommandChannel* ch) {
    const SceneCommand& c = *ch->Current();
    // The turn starts at the present offset, so consecutive rotate commands build on each other.
    const float* rotation = ObjectOf(target)->offset.rotation;
    StartTimer(ch, c);
    for (int i = 0; i < 3; ++i)
        ch->ease[i + 1].Start(Seconds(c), rotation[i], rotation[i] + c.value[i],
                              EaseModeOf(c.arg[0]));
    return Begin(ch, RotateFrame, target, step);
}

// Member selects the part of the offset at compile time: 0 is position, 1 rotation, 2 scale. The
// command table instantiates the step and recover handlers with these numbers.
template <int Member>
float* OffsetMember(CRenderObject* o) {
    return Member == 0 ? o->offset.position : Member == 1 ? o->offset.rotation : o->offset.scale;
}

template <int Member>
int StepFrame(void* target, float step, CCommandChannel* ch) {
    // The whole value is added in one jump per elapsed interval, with no movement in between.
    if (StepElapsed(ch, step)) {
        float* values = OffsetMember<Member>(ObjectOf(target));
        for (int i = 0; i < 3; ++i) values[i] += ch->Current()->value[i];
    }
    return AdvanceTimer(ch, step);
}

template <int Member>
int StepStart(void* target, float step, CCommandChannel* ch) {
    StartTimer(ch, *ch->Current());
    StartStepTimer(ch, *ch->Current());
    return Begin(ch, StepFrame<Member>, target, step);
}

template <int Member>
int RecoverStart(void* target, float step, CCommandChannel* ch) {
    CRenderObject* o = ObjectOf(target);
    float* offset = OffsetMember<Member>(o);
    const float* initial = Member == 0   ? o->initial.position
                           : Member == 1 ? o->initial.rotation
                                         : o->initial.scale;
    float* current = Member == 0   ? o->current.position
                     : Member == 1 ? o->current.rotation
                                   : o->current.scale;
    // Both parts have to be reset, because drawing uses the sum of current and offset.
    for (int i = 0; i < 3; ++i) {
        offset[i] = 0;
        current[i] = initial[i];
    }
    // Recovering takes no time, so the full step is passed on and the next command can use it in
    // the same frame.
    ch->carried = step;
    return CMD_ENDED_WITH_TIME;
}

int SkipStart(void*, float, CCommandChannel*) {
    return CMD_ENDED_WITH_TIME;
}

// ---- texture channels ----

CRenderElementEx* MeshOf(void* target) {
    return static_cast<CRenderElementEx*>(target);
}

int TexMoveFrame(void* target, float step, CCommandChannel* ch) {
    ch->ease[1].Update(step);
    ch->ease[2].Update(step);
    // The mesh gets the change since the last update. Which subset and coordinate set it applies
    // to was fixed by CRenderElementEx::Update before this handler ran.
    MeshOf(target)->MoveTexture(ch->ease[1].current - ch->ease[1].previous,
                                ch->ease[2].current - ch->ease[2].previous);
    return AdvanceTimer(ch, step);
}

int TexMoveStart(void* target, float step, CCommandChannel* ch) {
    const SceneCommand& c = *ch->Current();
    StartTimer(ch, c);
    ch->ease[1].Start(Seconds(c), 0.0f, c.value[0], EaseModeOf(c.arg[0]));
    ch->ease[2].Start(Seconds(c), 0.0f, c.value[1], EaseModeOf(c.arg[0]));
    return Begin(ch, TexMoveFrame, target, step);
}

int TexMove2Frame(void* target, float step, CCommandChannel* ch) {
    ch->ease[1].Update(step);
    ch->ease[2].Update(step);
    // Here the eases hold speeds in texture units per second, not positions: a speed of 0.5 with a
    // step of 0.02 s shifts the texture by 0.01.
    MeshOf(target)->MoveTexture(ch->ease[1].current * step, ch->ease[2].current * step);
    return AdvanceTimer(ch, step);
}

int TexMove2Start(void* target, float step, CCommandChannel* ch) {
    const SceneCommand& c = *ch->Current();
    StartTimer(ch, c);
    // value[0] and value[1] are the first and last speed in u, value[2] and value[3] those in v.
    // The speed changes evenly between them.
    ch->ease[1].Start(Seconds(c), c.value[0], c.value[1], 0);
    ch->ease[2].Start(Seconds(c), c.value[2], c.value[3], 0);
    return Begin(ch, TexMove2Frame, target, step);
}

int TexStepFrame(void* target, float step, CCommandChannel* ch) {
    if (StepElapsed(ch, step))
        MeshOf(target)->MoveTexture(ch->Current()->value[0], ch->Current()->value[1]);
    return AdvanceTimer(ch, step);
}

int TexStepStart(void* target, float step, CCommandChannel* ch) {
    StartTimer(ch, *ch->Current());
    StartStepTimer(ch, *ch->Current());
    return Begin(ch, TexStepFrame, target, step);
}

// ---- cameras ----

CSceneCamera* CameraOf(void* target) {
    return static_cast<CSceneCamera*>(target);
}

int CamMoveFrame(void* target, float step, CCommandChannel* ch) {
    CSceneCamera* cam = CameraOf(target);
    for (int i = 1; i <= 3; ++i) ch->ease[i].Update(step);
    // The eye is set to an absolute position, so a change made to it elsewhere during the command
    // is overwritten at the next frame.
    cam->SetEye(ch->ease[1].current, ch->ease[2].current, ch->ease[3].current);
    cam->LookAtFromAngles();
    cam->ApplyView();
    return AdvanceTimer(ch, step);
}

int CamMoveStart(void* target, float step, CCommandChannel* ch) {
    const SceneCommand& c = *ch->Current();
    const CSceneCamera* cam = CameraOf(target);
    StartTimer(ch, c);
    for (int i = 0; i < 3; ++i)
        ch->ease[i + 1].Start(Seconds(c), cam->eye[i], cam->eye[i] + c.value[i],
                              EaseModeOf(c.arg[0]));
    return Begin(ch, CamMoveFrame, target, step);
}

int CamRotateFrame(void* target, float step, CCommandChannel* ch) {
    CSceneCamera* cam = CameraOf(target);
    for (int i = 1; i <= 3; ++i) ch->ease[i].Update(step);
    cam->pitch = ch->ease[1].current;
    cam->yaw = ch->ease[2].current;
    cam->LookAtFromAngles();
    cam->roll = ch->ease[3].current;
    cam->ApplyView();
    return AdvanceTimer(ch, step);
}

int CamRotateStart(void* target, float step, CCommandChannel* ch) {
    const SceneCommand& c = *ch->Current();
    const CSceneCamera* cam = CameraOf(target);
    // Fixes the order of the three values: pitch, yaw, roll. They are turns relative to the angles
    // at the start of the command.
    const float from[3] = {cam->pitch, cam->yaw, cam->roll};
    StartTimer(ch, c);
    for (int i = 0; i < 3; ++i)
        ch->ease[i + 1].Start(Seconds(c), from[i], from[i] + c.value[i], EaseModeOf(c.arg[0]));
    return Begin(ch, CamRotateFrame, target, step);
}

int CamDefaultEyeStart(void* target, float step, CCommandChannel* ch) {
    CSceneCamera* cam = CameraOf(target);
    // Only the eye goes back to its default; the angles are kept. Like RecoverStart this takes no
    // time, so the whole step is carried on.
    cam->SetEye(cam->defaultEye[0], cam->defaultEye[1], cam->defaultEye[2]);
    cam->LookAtFromAngles();
    cam->ApplyView();
    ch->carried = step;
    return CMD_ENDED_WITH_TIME;
}

int CamDefaultAnglesStart(void* target, float step, CCommandChannel* ch) {
    CSceneCamera* cam = CameraOf(target);
    // The counterpart for the angles, which leaves the eye where it is.
    cam->pitch = cam->defaultAngles[0];
    cam->yaw = cam->defaultAngles[1];
    cam->roll = cam->defaultAngles[2];
    cam->LookAtFromAngles();
    cam->ApplyView();
    ch->carried = step;
    return CMD_ENDED_WITH_TIME;
}

const char* const kHelpEase = KQ_CP932("0 : 等速　1 : 加速 0→指定速度　2 : 減速 指定速度→0");
const char* const kHelpDegrees = KQ_CP932("360 度で一周");
// Tells the user that the duration is ignored, which holds because RecoverStart never reads it.
const char* const kHelpRecover = KQ_CP932("処理時間は無視され必ず 0 で処理が行われます。");
const char* const kHelpUv = KQ_CP932(
    "u, v はテクスチャに対する割合 (左上 (0.0f, 0.0f)、右下 (1.0f, 1.0f)) "
    "で、ピクセルではありません。");

// Programs refer to a command by its row number, so inserting or reordering rows changes what
// existing programs do. New commands belong at the end.
const SceneCommandDef kObjectCommands[] = {
    {"wait", WaitStart, nullptr},
    {"move", MoveStart, kHelpEase},
    {"moveStep", StepStart<0>, nullptr},
    {"rotate", RotateStart, kHelpDegrees},
    {"rotateStep", StepStart<1>, kHelpDegrees},
    {"scale", ScaleStart, kHelpEase},
    {"scaleStep", StepStart<2>, nullptr},
    {"recoverPos", RecoverStart<0>, kHelpRecover},
    {"recoverRot", RecoverStart<1>, kHelpRecover},
    {"recoverScale", RecoverStart<2>, kHelpRecover},
    {"skip", SkipStart, nullptr},
};

const SceneCommandDef kTextureCommands[] = {
    {"wait", WaitStart, nullptr},
    {"texMove", TexMoveStart, kHelpUv},
    {"texMove2", TexMove2Start, kHelpUv},
    {"texStep", TexStepStart, kHelpUv},
};

// Two rows share the name "default": row 3 restores the eye and row 4 the angles. Only the row
// number tells them apart.
const SceneCommandDef kCameraCommands[] = {
    {"wait", WaitStart, nullptr},
    {"move", CamMoveStart, kHelpEase},
    {"rotate", CamRotateStart, kHelpDegrees},
    {"default", CamDefaultEyeStart, nullptr},
    {"default", CamDefaultAnglesStart, nullptr},
};

// The row count is derived from the array, so the range test in Select follows when rows are
// added.
const SceneCommandTable kObjectTable{kObjectCommands,
                                     sizeof kObjectCommands / sizeof kObjectCommands[0]};
const SceneCommandTable kTextureTable{kTextureCommands,
                                      sizeof kTextureCommands / sizeof kTextureCommands[0]};
const SceneCommandTable kCameraTable{kCameraCommands,
                                     sizeof kCameraCommands / sizeof kCameraCommands[0]};

}  // namespace

const SceneCommandTable& ObjectCommandTable() {
    return kObjectTable;
}
const SceneCommandTable& TextureCommandTable() {
    return kTextureTable;
}
const SceneCommandTable& CameraCommandTable() {
    return kCameraTable;
}

// ---- CCommandChannel ----

bool CCommandChannel::SetProgram(DWORD commandCount, const SceneCommand* commands) {
    // Clearing first means that an empty program, or a failed allocation, leaves the channel
    // without a program instead of with the old one.
    Clear();
    if (commandCount == 0 || commands == nullptr) return true;
    programStore.reset(new (std::nothrow) SceneCommand[commandCount]);
    if (!programStore) return false;
    // The channel owns a copy, so the caller may free its array after the call.
    std::copy(commands, commands + commandCount, programStore.get());
    program = programStore.get();
    count = commandCount;
    return true;
}

void CCommandChannel::Select(const SceneCommandTable& table, void* newTarget) {
    const SceneCommand* c = Current();
    if (c == nullptr) return;
    // The index comes from program data, so it is checked before it selects a row. A bad one drops
    // the whole program, not just this command.
    if (c->index >= table.count) {
        Report(SOURCE_POS, REPORT_ERROR, "command %u (index %u) past the table of %u", c->index,
               index, table.count);
        Clear();
        return;
    }
    // Only the start handler is installed here. It runs at the next Run, where it normally
    // replaces itself with its frame handler.
    handler = table.rows[c->index].start;
    target = newTarget;
}

int CCommandChannel::Run(float step) {
    if (handler == nullptr || target == nullptr) return CMD_ENDED;
    const int r = handler(target, step, this);
    if (r == CMD_ENDED || r == CMD_ENDED_WITH_TIME) {
        handler = nullptr;
        // Remembered because Run clears target at the end of a command and Next needs it to attach
        // the following one.
        lastTarget_ = target;
        target = nullptr;
    }
    return r;
}

void CCommandChannel::Next(const SceneCommandTable& table) {
    if (program == nullptr) return;
    // Programs loop: with three commands the index runs 0, 1, 2, 0.
    if (++index >= count) index = 0;
    Select(table, lastTarget_);
}

void CCommandChannel::Update(const SceneCommandTable& table, float step) {
    int r = Run(step);
    if (r == CMD_ENDED || r == CMD_ENDED_WITH_TIME) Next(table);
    if (r != CMD_ENDED && r != 2 && r != CMD_ENDED_WITH_TIME) return;
    // Each command of the program may end at once in this frame, but not twice.
    DWORD ran = 1;
    int r2 = 0;
    do {
        // Guards against a program whose commands all end at once, which would otherwise loop
        // forever. With a count of 3, ran allows two more runs after the first, three in all; a
        // single command runs once per frame.
        if (ran++ >= count) break;
        // The next command receives only the time its predecessor left over, not the whole frame
        // step.
        r2 = Run(carried);
        if (r2 != CMD_ENDED && r2 != CMD_ENDED_WITH_TIME) break;
        // Selected in either case, but after CMD_ENDED the loop stops and the new command waits
        // for the next frame.
        Next(table);
    } while (r2 == CMD_ENDED_WITH_TIME);
}

// The eases stay untouched, as start handlers set the ones they use. When Select clears the
// channel in the middle of Update, the count of 0 ends the loop there.
void CCommandChannel::Clear() {
    programStore.reset();
    program = nullptr;
    count = 0;
    index = 0;
    handler = nullptr;
    target = nullptr;
    lastTarget_ = nullptr;
}

// ---- SceneMaterialTable / SceneTextureTable ----

const SceneMaterial* GetDefaultSceneMaterial() {
    // Built once at the first call and kept until the program ends, so subsets can hold the
    // pointer without owning it.
    static const SceneMaterial material = [] {
        SceneMaterial m;
        m.name = "default";
        m.material.Diffuse = {1, 1, 1, 1};
        m.material.Specular = {1, 1, 1, 1};
        m.material.Power = 1.0f;
        return m;
    }();
    return &material;
}

SceneMaterial* SceneMaterialTable::Add(SceneMaterial material) {
    auto found = map_.find(material.name);
    // The first material of a name wins: a later one is dropped and the caller gets the stored
    // one, which may have different values.
    if (found != map_.end()) return &found->second;
    // A separate copy, because the material is moved into the map by the same call, its name
    // included.
    std::string key = material.name;
    return &map_.emplace(std::move(key), std::move(material)).first->second;
}

SceneMaterial* SceneMaterialTable::Find(const std::string& name) {
    auto found = map_.find(name);
    return found == map_.end() ? nullptr : &found->second;
}

bool SceneTextureTable::Add(const std::string& name) {
    if (map_.count(name) != 0) return true;
    try {
        SceneTextureName entry;
        // Numbers follow the order of first appearance: adding a, b, a, c to an empty table gives
        // a = 0, b = 1, c = 2.
        entry.picture = static_cast<DWORD>(map_.size());
        map_.emplace(name, entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

SceneTextureName* SceneTextureTable::Find(const std::string& name) {
    auto found = map_.find(name);
    return found == map_.end() ? nullptr : &found->second;
}

// ---- meshes ----

CRenderElement::~CRenderElement() = default;

CRenderElementEx::~CRenderElementEx() {
    Release();
}

void CRenderElementEx::SetName(const char* text, DWORD length) {
    // The text needs no terminating zero, since the length decides. A null text gives an empty
    // name whatever the length.
    name.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
}

bool CRenderElementEx::Setup(LONG subsetTotal, DWORD vertexFormat, DWORD format) {
    try {
        if (subsetTotal > 0) {
            // Two channels per subset, one for each of its texture coordinate sets. SetProgram and
            // Update both rely on this layout.
            channelCount = 2 * subsetTotal;
            channels.reset(new CCommandChannel[static_cast<size_t>(channelCount)]);
            uniqueVertices.assign(static_cast<size_t>(subsetTotal), {});
        } else {
            channelCount = 0;
            channels.reset();
            uniqueVertices.clear();
        }
        fvf = vertexFormat;
        // The stride follows from the format: position, normal and one 2D texture coordinate set
        // make 12 + 12 + 8 = 32 bytes.
        vertexSize = D3DXGetFVFVertexSize(vertexFormat);
        indexFormat = format;
        subsetCount = subsetTotal > 0 ? subsetTotal : 0;
        subsets.assign(static_cast<size_t>(subsetCount), {});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CRenderElementEx::SetVertices(IDirect3DDevice9* device, DWORD count, const BYTE* data) {
    // Fails until Setup has supplied a format, since the size of the data cannot be computed
    // without one.
    if (fvf == 0 || vertexSize == 0) return false;
    vertexBuffer.Reset();
    // Without a device the call empties the vertices and still succeeds.
    if (device == nullptr) {
        vertexCount = 0;
        vertices.clear();
        return true;
    }
    try {
        // The system copy stays after the upload: MoveTexture edits it and drawing copies it to
        // the buffer again.
        vertices.assign(data, data + static_cast<size_t>(count) * vertexSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    vertexCount = count;
    if (count == 0) return true;
    if (FAILED(device->CreateVertexBuffer(vertexSize * count, D3DUSAGE_DYNAMIC, fvf,
                                          D3DPOOL_SYSTEMMEM, vertexBuffer.Put(), nullptr)))
        return false;
    void* bits = nullptr;
    // A failed lock is tolerated, because the opaque pass of drawing repeats this copy.
    if (SUCCEEDED(vertexBuffer->Lock(0, 0, &bits, D3DLOCK_NOSYSLOCK))) {
        std::memcpy(bits, vertices.data(), vertices.size());
        vertexBuffer->Unlock();
    }
    return true;
}

bool CRenderElementEx::SetSubset(IDirect3DDevice9* device, DWORD s, DWORD triangles,
                                 const WORD* data, const std::string& materialName,
                                 SceneMaterialTable* table) {
    try {
        if (triangles > 0 && data != nullptr && s < uniqueVertices.size()) {
            // Lists each vertex of the subset once: indices 0 1 2 2 1 3 give 0 1 2 3. Without
            // this, MoveTexture would shift vertices 1 and 2 twice, once for each triangle that
            // uses them.
            std::vector<WORD>& list = uniqueVertices[s];
            list.clear();
            std::vector<bool> seen;
            for (DWORD i = 0; i < 3 * triangles; ++i) {
                const WORD v = data[i];
                // The flags grow to the highest index met so far, so the vertex count need not be
                // known here.
                if (v >= seen.size()) seen.resize(static_cast<size_t>(v) + 1, false);
                if (!seen[v]) {
                    seen[v] = true;
                    list.push_back(v);
                }
            }
        }
        if (s >= static_cast<DWORD>(subsetCount)) return false;
        SceneSubset& subset = subsets[s];
        const SceneMaterial* material = nullptr;
        if (!materialName.empty() && table != nullptr) material = table->Find(materialName);
        // An unknown or empty name falls back to the default material, so the pointer is never
        // null afterwards. It points into the table, which must therefore outlive its use by this
        // mesh.
        subset.material = material != nullptr ? material : GetDefaultSceneMaterial();
        subset.indexBuffer.Reset();
        if (device == nullptr) {
            subset.triangles = 0;
            subset.indices.clear();
            return true;
        }
        subset.triangles = triangles;
        subset.indices.assign(data, data + 3 * static_cast<size_t>(triangles));
        if (triangles == 0) return true;
        const UINT bytes = triangles * (indexFormat == D3DFMT_INDEX16 ? 6 : 12);
        // The buffer is only created here. Drawing fills it from subset.indices before each draw
        // call.
        return SUCCEEDED(
            device->CreateIndexBuffer(bytes, D3DUSAGE_DYNAMIC, static_cast<D3DFORMAT>(indexFormat),
                                      D3DPOOL_SYSTEMMEM, subset.indexBuffer.Put(), nullptr));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CRenderElementEx::SetProgram(DWORD s, DWORD channel, DWORD commandCount,
                                  const SceneCommand* commands) {
    if (channel > 1 || s >= static_cast<DWORD>(subsetCount) || !channels) return false;
    // Subset 3 with channel 1 uses entry 7.
    CCommandChannel& ch = channels[2 * s + channel];
    if (!ch.SetProgram(commandCount, commands)) return false;
    // The channel keeps a plain pointer to this mesh, so the mesh must not move in memory while a
    // program is attached.
    ch.Select(TextureCommandTable(), this);
    return true;
}

void CRenderElementEx::Update(DWORD elapsedMs) {
    const float step = static_cast<float>(elapsedMs) / 1000.0f;
    for (LONG i = 0; i < channelCount; ++i) {
        // Reverses the layout of SetProgram: entry 7 gives subset 3 and parity 1. Both must be set
        // before the channel runs, because MoveTexture reads them instead of taking them as
        // arguments.
        runningSubset = static_cast<DWORD>(i / 2);
        parity = static_cast<DWORD>(i % 2);
        channels[static_cast<size_t>(i)].Update(TextureCommandTable(), step);
    }
}

void CRenderElementEx::MoveTexture(float du, float dv) {
    if (vertexSize < 16 || runningSubset >= uniqueVertices.size()) return;
    // Expects each vertex to end with two coordinate pairs of 8 bytes. In a 40-byte vertex, parity
    // 0 selects offset 24 and parity 1 offset 32.
    const size_t at = vertexSize - 16 + 8 * parity;
    for (WORD v : uniqueVertices[runningSubset]) {
        // Indices were stored without knowing the vertex count, so those past the end are skipped
        // here to stay inside the vector.
        if (v >= vertexCount) continue;
        BYTE* p = vertices.data() + static_cast<size_t>(v) * vertexSize + at;
        float uv[2];
        // Copied out and back because the bytes need not be aligned for floats. The coordinates
        // are not wrapped, so they may leave the range 0 to 1.
        std::memcpy(uv, p, 8);
        uv[0] += du;
        uv[1] += dv;
        std::memcpy(p, uv, 8);
    }
}

void CRenderElementEx::Release() {
    // Must run while channelCount still matches the array. Afterwards the count is 0, so a second
    // Release, such as the one from the destructor, does nothing here.
    for (LONG i = 0; i < channelCount; ++i) channels[static_cast<size_t>(i)].Clear();
    channels.reset();
    channelCount = 0;
    uniqueVertices.clear();
    subsets.clear();
    vertices.clear();
    vertexBuffer.Reset();
    name.clear();
    vertexCount = 0;
    fvf = 0;
    vertexSize = 0;
    indexFormat = 0;
    subsetCount = 0;
}

// ---- objects ----

CRenderObject::CRenderObject() {
    // Every flag except these two starts set, so a new object is visible, fogged, writes depth and
    // follows the parent matrix.
    flags = ~(OBJ_SHADER | OBJ_FAR);
    // Drawing adds the offset's scale to this one, so 1 is the neutral start; 0 would shrink the
    // object to nothing.
    for (int i = 0; i < 3; ++i) current.scale[i] = 1.0f;
}

bool CRenderObject::SetProgram(DWORD channel, DWORD commandCount, const SceneCommand* commands) {
    if (channel > 2) return false;
    if (!channels[channel].SetProgram(commandCount, commands)) return false;
    // The first command runs at the next Update, not here. The channel holds a plain pointer to
    // this object, which must stay at its address meanwhile.
    channels[channel].Select(ObjectCommandTable(), this);
    return true;
}

void CRenderObject::Update(DWORD elapsedMs) {
    const float step = static_cast<float>(elapsedMs) / 1000.0f;
    // The channels run side by side with the same step, in index order. Moves and scales from
    // different channels add up, while for rotate the later channel wins.
    for (CCommandChannel& ch : channels) ch.Update(ObjectCommandTable(), step);
}

bool CRenderObject::IsAnimating() const {
    for (const CCommandChannel& ch : channels)
        if (ch.IsRunning()) return true;
    return false;
}

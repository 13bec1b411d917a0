// The pieces of a loaded scene and how they move: meshes (`CRenderElementEx`: vertices, subsets
// of triangles with their materials, two texture command channels per subset), objects
// (`CRenderObject`: a mesh placed with position, rotation and scale, and three command channels)
// and the command channel (`CCommandChannel`), which runs a looping program of 40-byte commands
// against its target with eased values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"
#include "scene3d/scene_materials.h"
#include "ui/ease_value.h"

class CCommandChannel;
class SceneMaterialTable;

// One command of a program ("SCPT" record).
struct SceneCommand {
    DWORD index = 0;
    float durationMs = 0;
    LONG arg[2] = {};
    float value[6] = {};
};
constexpr DWORD SCENE_COMMAND_SIZE = 40;

// Results of a command handler.
constexpr int CMD_RUNNING = 0;
constexpr int CMD_ENDED = 1;
constexpr int CMD_ENDED_WITH_TIME = 3;

using SceneCommandFn = int (*)(void* target, float step, CCommandChannel* channel);

struct SceneCommandDef {
    const char* name;
    SceneCommandFn start;
    const char* help;
};

struct SceneCommandTable {
    const SceneCommandDef* rows;
    DWORD count;
};

// The three command tables: objects, texture channels of subsets, cameras (the camera's only
// while a camera program is loaded, which nothing in the programs does yet).
const SceneCommandTable& ObjectCommandTable();
const SceneCommandTable& TextureCommandTable();
const SceneCommandTable& CameraCommandTable();

class CCommandChannel {
public:
    CCommandChannel() : self(this) {}
    CCommandChannel(const CCommandChannel&) = delete;
    CCommandChannel& operator=(const CCommandChannel&) = delete;

    // Takes a copy of the commands; the owner then selects command 0 with Select.
    bool SetProgram(DWORD count, const SceneCommand* commands);
    // Installs the start handler of the current command's row of table for target. A command
    // index past the table is reported and leaves the channel idle (its program cleared).
    void Select(const SceneCommandTable& table, void* newTarget);
    // Runs the current handler with step seconds: CMD_RUNNING, CMD_ENDED or CMD_ENDED_WITH_TIME;
    // CMD_ENDED for an idle channel.
    int Run(float step);
    // The next command (after the last, the first again) with the same target.
    void Next(const SceneCommandTable& table);
    // Runs one frame of elapsed seconds, passing the overrun of each command that ends to the
    // next. A chain of commands that end at once stops once every command has run.
    void Update(const SceneCommandTable& table, float step);
    void Clear();

    bool IsRunning() const { return handler != nullptr && target != nullptr; }
    const SceneCommand* Current() const {
        return program != nullptr && index < count ? &program[index] : nullptr;
    }

    DWORD reserved = 0;
    DWORD count = 0;
    DWORD index = 0;
    float carried = 0;  // seconds left over by the command that ended last
    std::unique_ptr<SceneCommand[]> programStore;
    SceneCommand* program = nullptr;
    SceneCommandFn handler = nullptr;
    void* target = nullptr;
    CCommandChannel* self;
    CEaseValue ease[4];  // [0] the command's timer, [1..3] its values

private:
    void* lastTarget_ = nullptr;  // the target that Next installs again
};

struct SceneSubset {
    const SceneMaterial* material = nullptr;
    DWORD triangles = 0;
    std::vector<WORD> indices;
    platform::ComPtr<IDirect3DIndexBuffer9> indexBuffer;
};

class CRenderElement {
public:
    CRenderElement() = default;
    virtual ~CRenderElement();
    CRenderElement(const CRenderElement&) = delete;
    CRenderElement& operator=(const CRenderElement&) = delete;

    std::string name;  // empty: none
    DWORD vertexCount = 0;
    std::vector<BYTE> vertices;  // the system copy, refilled into the buffer before drawing
    platform::ComPtr<IDirect3DVertexBuffer9> vertexBuffer;
    DWORD fvf = 0;
    DWORD vertexSize = 0;
    float scale = 1.0f;
    LONG subsetCount = 0;
    std::vector<SceneSubset> subsets;
    DWORD indexFormat = 0;
};

class CRenderElementEx : public CRenderElement {
public:
    ~CRenderElementEx() override;

    void SetName(const char* text, DWORD length);
    bool Setup(LONG subsets, DWORD fvf, DWORD indexFormat);
    bool SetVertices(IDirect3DDevice9* device, DWORD count, const BYTE* data);
    bool SetSubset(IDirect3DDevice9* device, DWORD subset, DWORD triangles, const WORD* data,
                   const std::string& materialName, SceneMaterialTable* table);
    bool SetProgram(DWORD subset, DWORD channel, DWORD commandCount, const SceneCommand* commands);
    void Update(DWORD elapsedMs);
    void Release();
    // Adds (du, dv) to the texture pair of the running channel's parity, once per vertex of the
    // running subset.
    void MoveTexture(float du, float dv);

    DWORD parity = 0;
    DWORD runningSubset = 0;
    LONG channelCount = 0;
    std::unique_ptr<CCommandChannel[]> channels;
    std::vector<std::vector<WORD>> uniqueVertices;
};

// Object flags.
constexpr DWORD OBJ_VISIBLE = 0x1;
constexpr DWORD OBJ_MATERIAL = 0x2;
constexpr DWORD OBJ_TEXTURE1 = 0x4;
constexpr DWORD OBJ_TEXTURE2 = 0x8;
constexpr DWORD OBJ_SHADER = 0x10;
constexpr DWORD OBJ_FOG = 0x20;
constexpr DWORD OBJ_PARENT = 0x40;
constexpr DWORD OBJ_ZWRITE = 0x80;
constexpr DWORD OBJ_FAR = 0x100;

struct SceneTransform {
    float position[3] = {};
    float rotation[3] = {};
    float scale[3] = {};
};

class CRenderObject {
public:
    CRenderObject();
    CRenderObject(const CRenderObject&) = delete;
    CRenderObject& operator=(const CRenderObject&) = delete;

    bool SetProgram(DWORD channel, DWORD commandCount, const SceneCommand* commands);
    void Update(DWORD elapsedMs);
    bool IsAnimating() const;

    DWORD sharesMesh = 0;
    DWORD animating = 0;
    CRenderElementEx* mesh = nullptr;
    std::string name;
    LONG priority = 0;
    DWORD flags = 0;
    DWORD passMask = 0;
    SceneTransform offset;   // moved by the commands
    SceneTransform initial;  // as loaded
    SceneTransform current;
    CCommandChannel channels[3];
};

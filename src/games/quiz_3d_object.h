// A spinning textured solid in the middle of the screen (a box, a square pyramid, an octahedron
// or a hexagonal double pyramid) whose faces show pictures from an archive or, on the box, the
// characters of a short text. Its owner makes it grow in (flags bit 0) and shrink away (bit 1,
// after which the task ends itself).
//
// To show one: construct the work, fill `param`, queue the face pictures into `loader` with
// AddFile, set `position`, `color` and `paused` as wanted, create a task with the work, the
// release procedure Quiz3DObjectRelease, the first step Quiz3DObjectStepStart and the idle draw
// step (the solid's own comes once its pictures are in), and link it.
//
// Nothing in the programs starts it yet: the quiz proper that would show it is not played, so only
// its own tests reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/qor_text_render.h"
#include "graphics/kit_texture_loader.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "text/linear_value.h"
#include "ui/ease_value.h"

enum EQuizSolid : INT {
    kQuizSolidBox = 0,
    kQuizSolidPyramid = 1,
    kQuizSolidOctahedron = 2,
    kQuizSolidHexBipyramid = 3,
};

struct SQuizSpinRange {
    DWORD durationMs = 0;
    WORD from = 0;  // degrees
    WORD to = 0;
};

struct CQuiz3DObjectParam {
    INT shape = kQuizSolidBox;
    float size[3] = {};  // extent along x, y, z
    INT fixedPose = 0;   // keep the last rotation (the scale still applies)
    INT unused = -1;
    // A grid of equal cells in the face pictures; a cell size below 1 means the whole picture.
    INT cellWidth = 0, cellHeight = 0;
    INT cellRows = 0, cellColumns = 0;
    DWORD reserved[2] = {};
    INT scaleDuration = 600;  // ms of the grow and the shrink
    char text[256] = {};      // characters for the faces of the box
    SQuizSpinRange spin[3];   // set by the work
};

// Vertex format 0x142: position, diffuse, one texture coordinate pair.
struct SQuizVertex {
    float x, y, z;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(SQuizVertex) == 24);
constexpr DWORD kQuizVertexFvf = 0x142;
constexpr int kQuizMaxVertices = 36;

// The triangle-list vertices of a solid (no cell mapping yet); the count is returned (0 for an
// unknown shape).
int BuildQuizSolidVertices(INT shape, const float size[3], DWORD color,
                           SQuizVertex out[kQuizMaxVertices]);
// Vertices per face: six on the box (two triangles), three on the other solids.
int QuizVerticesPerFace(INT shape);

// The size of one face's picture: its texture's edge and the picture within it (texels from
// originX, originY).
struct SQuizFacePicture {
    float textureWidth = 0.0f, textureHeight = 0.0f;
    INT imageWidth = 0, imageHeight = 0;
    INT originX = 0, originY = 0;
};

// Maps every face's texture coordinates onto its cell of the grid (see CQuiz3DObjectParam);
// pictureOf(face) gives that face's picture.
void MapQuizFaceCells(const CQuiz3DObjectParam& param, SQuizVertex* vertices, int vertexCount,
                      SQuizFacePicture (*pictureOf)(const void* context, int face),
                      const void* context);

class CQuiz3DObjectWork : public ITaskWork {
public:
    static constexpr DWORD kGrow = 0x1;
    static constexpr DWORD kShrink = 0x2;

    CQuiz3DObjectWork();
    ~CQuiz3DObjectWork() override;
    const char* GetName() override { return "CQuiz3DObjectWork"; }

    void ReleaseBuffers();
    // The picture index of face f (clamped to what there is).
    int PictureOfFace(int face) const;
    bool HasText() const { return param.text[0] != '\0'; }

    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    INT vertexCount = 0, primitiveCount = 0;
    DWORD flags = 0;
    CEaseValue scaleEase;
    INT paused = 0;
    CLinearValue spin[3];  // degrees
    D3DXMATRIX world;
    D3DXMATRIX pose;  // rotation and position of the last built frame
    CQorStrTexResource glyphs;
    DWORD color = 0xFFFFFFFFu;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float position[3] = {};
    CVarcMulTextureLoader loader;
    CQuiz3DObjectParam param;
};

TaskResult* Quiz3DObjectStepStart(TaskResult* out, CTaskInfo* task);
TaskResult* Quiz3DObjectRelease(TaskResult* out, CTaskInfo* task);

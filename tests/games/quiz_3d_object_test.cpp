// The spinning solid: the corners of the four solids, which picture and which cell each face
// shows, the grow and the shrink that ends the task, the skip key, the pause, and pictures of each
// solid and of the box with a text.
#include <cmath>
#include <cstring>
#include <string>

#include "core/task_utility.h"
#include "games/assort_select.h"
#include "games/quiz_3d_object.h"
#include "games_test_support.h"
#include "quiz_screen_fixture.h"

namespace {

float MaxAbs(const SQuizVertex* v, int n, float SQuizVertex::*axis) {
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i].*axis));
    return m;
}

TEST(QuizSolids, CornersOfTheFourSolids) {
    SQuizVertex v[kQuizMaxVertices];
    const float box[3] = {100, 60, 40};
    ASSERT_EQ(BuildQuizSolidVertices(kQuizSolidBox, box, 0xFF102030u, v), 36);
    EXPECT_EQ(MaxAbs(v, 36, &SQuizVertex::x), 50.0f);
    EXPECT_EQ(MaxAbs(v, 36, &SQuizVertex::y), 30.0f);
    EXPECT_EQ(MaxAbs(v, 36, &SQuizVertex::z), 20.0f);
    EXPECT_EQ(v[35].diffuse, 0xFF102030u);
    // The back face: (-,-,-) shows the picture's bottom left, (+,+,-) its top right.
    EXPECT_EQ(v[0].z, -20.0f);
    EXPECT_EQ(v[0].x, -50.0f);
    EXPECT_EQ(v[0].y, -30.0f);
    EXPECT_EQ(v[0].u, 0.001f);
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[2].x, 50.0f);
    EXPECT_EQ(v[2].y, 30.0f);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[2].v, 0.001f);

    ASSERT_EQ(BuildQuizSolidVertices(kQuizSolidPyramid, box, 0, v), 18);
    EXPECT_EQ(v[2].x, 0.001f);
    EXPECT_EQ(v[2].y, 30.0f);
    EXPECT_EQ(v[2].z, 0.001f);
    EXPECT_EQ(v[2].u, 0.5f);
    EXPECT_EQ(v[2].v, 0.0f);
    for (int i = 12; i < 18; ++i) EXPECT_EQ(v[i].y, -30.0f) << i;  // the base

    const float octa[3] = {90, 60, 30};
    ASSERT_EQ(BuildQuizSolidVertices(kQuizSolidOctahedron, octa, 0, v), 24);
    EXPECT_EQ(v[0].x, -30.0f);
    EXPECT_EQ(v[0].z, -10.0f);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(v[2].y, 40.0f);
    EXPECT_EQ(v[14].y, -40.0f);

    ASSERT_EQ(BuildQuizSolidVertices(kQuizSolidHexBipyramid, octa, 0, v), 36);
    // The ring: (size.x tan 40, 0, -size.z / 3) turned in steps of 60 degrees.
    const float r = std::hypot(90.0f * std::tan(40.0f * 3.14159265f / 180.0f), 10.0f);
    for (int i = 0; i < 36; i += 3) EXPECT_NEAR(std::hypot(v[i].x, v[i].z), r, 1e-3f) << i;
    EXPECT_EQ(v[2].y, 40.0f);
    EXPECT_EQ(v[20].y, -40.0f);
    EXPECT_EQ(BuildQuizSolidVertices(7, octa, 0, v), 0);
}

SQuizFacePicture Sheet256(const void*, int) {
    SQuizFacePicture p;
    p.textureWidth = p.textureHeight = 256.0f;
    p.imageWidth = 200, p.imageHeight = 100;
    return p;
}

TEST(QuizSolids, FacesTakeTheCellsOfTheGridInTurn) {
    CQuiz3DObjectParam param;
    param.shape = kQuizSolidPyramid;
    param.cellWidth = param.cellHeight = 64;
    param.cellColumns = 4;
    param.cellRows = 2;
    const float size[3] = {100, 60, 40};
    SQuizVertex v[kQuizMaxVertices];
    const int n = BuildQuizSolidVertices(param.shape, size, 0, v);
    MapQuizFaceCells(param, v, n, Sheet256, nullptr);
    const int columns[6] = {0, 1, 2, 3, 0, 1};
    const int rows[6] = {0, 0, 0, 0, 1, 1};
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const float left = columns[t] * 0.25f, top = rows[t] * 0.25f;
        EXPECT_FLOAT_EQ(v[3 * t].u, left);
        EXPECT_FLOAT_EQ(v[3 * t + 1].u, left + 0.25f);
        EXPECT_FLOAT_EQ(v[3 * t + 1].v, top + 0.25f);
        EXPECT_FLOAT_EQ(v[3 * t + 2].u, left + 0.125f);  // the apex in the middle of its cell
        EXPECT_FLOAT_EQ(v[3 * t + 2].v, top);
    }
    for (int t = 4; t < 6; ++t)
        for (int k = 0; k < 3; ++k) {
            const SQuizVertex& p = v[3 * t + k];
            EXPECT_TRUE(p.u == columns[t] * 0.25f || p.u == columns[t] * 0.25f + 0.25f) << t;
            EXPECT_TRUE(p.v == 0.25f || p.v == 0.5f) << t;
        }

    // Without a cell size every face shows its whole picture.
    param.cellWidth = 0;
    ASSERT_EQ(BuildQuizSolidVertices(kQuizSolidBox, size, 0, v), 36);
    param.shape = kQuizSolidBox;
    MapQuizFaceCells(param, v, 36, Sheet256, nullptr);
    for (int i = 0; i < 36; ++i) {
        EXPECT_TRUE(v[i].u == 0.0f || v[i].u == 200.0f / 256) << i;
        EXPECT_TRUE(v[i].v == 0.0f || v[i].v == 100.0f / 256) << i;
    }
}

TEST(QuizSolids, FacesBeyondThePicturesShowTheLastOne) {
    CQuiz3DObjectWork work;
    for (const char* name : {"a.png", "b.png", "c.png"}) work.loader.AddFile(kQuizArchive, name, 1);
    const int expected[6] = {0, 1, 2, 2, 2, 2};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(work.PictureOfFace(f), expected[f]) << f;
    for (const char* name : {"d.png", "e.png", "f.png"}) work.loader.AddFile(kQuizArchive, name, 1);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(work.PictureOfFace(f), f) << f;
}

class CSolidAlloc : public ITaskWorkAlloc {
public:
    explicit CSolidAlloc(ITaskWork* work) : work_(work) {}
    ITaskWork* Create() override { return work_; }

private:
    ITaskWork* work_;
};

class Quiz3DObjectTest : public gamestest::QuizScreenTest {
public:
    CQuiz3DObjectWork* Work() { return WorkOf<CQuiz3DObjectWork>(); }
    // Creates the task as an owner would, with the six explanation thumbnails on the faces.
    void Create(INT shape, const char* text = "", int pictures = 5) {
        auto* w = new CQuiz3DObjectWork;
        w->param.shape = shape;
        const float size[3] = {100, 100, 100};
        std::memcpy(w->param.size, size, sizeof(size));
        // The thumbnails' picture part as the one cell; a text takes whole glyphs.
        w->param.cellWidth = text[0] == '\0' ? 244 : 0;
        w->param.cellHeight = 184;
        w->param.cellColumns = w->param.cellRows = 1;
        std::strncpy(w->param.text, text, sizeof(w->param.text) - 1);
        for (int i = 0; i < pictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "QuizThum%02d.png", i);
            w->loader.AddFile(kQuizArchive, name, 1);
        }
        CSolidAlloc alloc(w);
        CTaskInfo* task = CreateTask(SOURCE_POS, &slot, "solid");
        ASSERT_NE(AttachTaskWork(task, Quiz3DObjectRelease, &alloc, "CQuiz3DObjectWork"), nullptr);
        task->SetPriority(10);
        task->SetDrawPriority(1000);
        task->SetStep(Quiz3DObjectStepStart, nullptr);
        task->SetDrawStep(IdleStep, nullptr);
        ShowTask(task);
        LinkTask(nullptr, task, 1);
        ASSERT_TRUE(StepUntil([&] { return Work()->spin[1].GetValue() > 0; }, 1));
    }
};

TEST_F(Quiz3DObjectTest, EachSolidAtAFixedSpinTime) {
    const char* const names[4] = {"quiz_solid_box", "quiz_solid_pyramid", "quiz_solid_octahedron",
                                  "quiz_solid_hexagonal"};
    for (INT shape = 0; shape < 4; ++shape) {
        SCOPED_TRACE(shape);
        Create(shape);
        while (Work()->spin[0].GetValue() < 40) Step(10);
        EXPECT_EQ(gamestest::CompareWithReference(names[shape], Screen(), 3), "");
        EndTask(slot);
        Step();
    }
}

TEST_F(Quiz3DObjectTest, TheBoxWithAText) {
    Create(kQuizSolidBox, "ABCDEF", 1);
    EXPECT_EQ(Work()->glyphs.GetCount(), 6u);
    while (Work()->spin[0].GetValue() < 40) Step(10);
    EXPECT_EQ(gamestest::CompareWithReference("quiz_solid_text", Screen(), 3), "");
}

TEST_F(Quiz3DObjectTest, GrowShrinkSkipAndPause) {
    Create(kQuizSolidOctahedron);
    CQuiz3DObjectWork* w = Work();
    EXPECT_EQ(w->scale[0], 1.0f);  // drawn at full size until the first grow
    w->flags = CQuiz3DObjectWork::kGrow;
    Step(16), Step(16), Step(100), Step(100), Step(100);
    EXPECT_NEAR(w->scale[0], 0.5f, 0.03f);
    // The skip key ends the grow at once but not the spin.
    const INT before = w->spin[0].GetValue();
    Step(100, EASE_SKIP_BUTTON);
    EXPECT_EQ(w->scale[0], 1.0f);
    EXPECT_EQ(w->spin[0].GetValue(), before + 18);  // 360 degrees in 2 s
    Step();
    EXPECT_EQ(w->flags, 0u);

    // Paused: neither the pose nor the drawn size moves while the scale does.
    w->paused = 1;
    const D3DXMATRIX kept = w->world;
    const INT spin = w->spin[0].GetValue();
    w->flags = CQuiz3DObjectWork::kGrow | CQuiz3DObjectWork::kShrink;
    Step(16), Step(16), Step(100), Step(100);
    EXPECT_LT(w->scale[0], 0.8f);
    EXPECT_EQ(std::memcmp(&kept, &w->world, sizeof(kept)), 0);
    EXPECT_EQ(w->spin[0].GetValue(), spin);

    // Both bits: the shrink wins and ends the task.
    ASSERT_TRUE(StepUntil([&] { return slot == nullptr; }, 50, 40));
}

TEST_F(Quiz3DObjectTest, AKeptPoseTakesTheScaleWithoutCompounding) {
    Create(kQuizSolidBox);
    CQuiz3DObjectWork* w = Work();
    Step(100);
    w->param.fixedPose = 1;
    w->scale[0] = w->scale[1] = w->scale[2] = 0.5f;
    Step(16);
    const D3DXMATRIX first = w->world;
    Step(16), Step(16);
    EXPECT_EQ(std::memcmp(&first, &w->world, sizeof(first)), 0);
}

}  // namespace

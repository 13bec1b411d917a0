// The readable scene description of wed_tool: shapes, programs and settings become a scene that
// loads, and a statement it does not know is refused with its line.
#include <string>

#include "scene3d/render_scene.h"
#include "scene3d_fixture.h"
#include "wed_tool/wed_text.h"

namespace {

using s3dtest::Scene3dTest;

// The base writes and loads scenes; this fixture adds the scene that receives the parsed
// description and closes it before the base takes down the device.
class WedText : public Scene3dTest {
protected:
    void SetUp() override {
        useController = false;
        Scene3dTest::SetUp();
    }
    void TearDown() override {
        render.CloseFile();
        render.ClearScene();
        Scene3dTest::TearDown();
    }
    CRenderScene render;
};

TEST_F(WedText, ADescriptionBecomesASceneThatLoads) {
    // Indented lines belong to the mesh or object above them, and a program belongs to the shape
    // or object before it. A dash leaves a texture slot empty.
    const std::string text =
        "version 0x10001   # with the leading bytes\n"
        "texture wall\n"
        "material m 0x10101 wall -\n"
        "material n 0x101 - - 1 0.5 0.5 1\n"
        "mesh shapes\n"
        "  box m 0 0 0 10 10 10 0xFFFFFFFF\n"
        "  grid n 0 -5 0 20 20 2 3 0xFF808080 4\n"
        "  program 1\n"
        "  command 1 100 0 0.5 0.25\n"
        "object shapes 2 0xAF 1 2 3 0 90 0 1 1 1\n"
        "  program 2\n"
        "  command 3 1000 1 0 360 0\n"
        "projection 30 5 900 1 0xFF102030 100 800\n"
        "point door 1 2 3\n";
    kqtools::WedScene scene;
    std::string error;
    ASSERT_TRUE(kqtools::ParseWedText(text, &scene, &error)) << error;
    ASSERT_EQ(LoadScene(&render, scene, true), S_OK);
    CRenderObjectScene* data = render.GetData();
    ASSERT_EQ(data->Meshes().size(), 1u);
    const CRenderElementEx& mesh = *data->Meshes()[0];
    ASSERT_EQ(mesh.subsetCount, 2);
    EXPECT_EQ(mesh.subsets[0].triangles, 12u) << "a box";
    EXPECT_EQ(mesh.subsets[1].triangles, 12u) << "a grid of 2 x 3 cells";
    // The box has 6 faces of 4 corners, 24 in all, so faces share no vertices. The grid shares its
    // corners between cells: (2 + 1) x (3 + 1) = 12.
    EXPECT_EQ(mesh.vertexCount, 24u + 12u);
    // The program line follows the grid, so its one command lands on the second subset and not on
    // the box.
    EXPECT_EQ(mesh.channels[3].count, 1u) << "the grid's subset, channel 1";
    ASSERT_EQ(data->Objects().size(), 1u);
    EXPECT_EQ(data->Objects()[0]->priority, 2);
    // The object line gives position 1 2 3, rotation 0 90 0 and scale 1 1 1; index 1 is the middle
    // rotation value.
    EXPECT_EQ(data->Objects()[0]->initial.rotation[1], 90.0f);
    EXPECT_EQ(data->Objects()[0]->channels[2].count, 1u);
    SceneViewInfo info;
    render.GetViewInfo(&info);
    EXPECT_EQ(info.fogColour, 0xFF102030u);
    EXPECT_EQ(info.fogEnd, 800.0f);
    EXPECT_EQ(data->Points().size(), 1u);
    EXPECT_NE(data->Materials().Find("m")->texture[0], nullptr);
}

TEST_F(WedText, AStatementItDoesNotKnowIsRefusedWithItsLine) {
    kqtools::WedScene scene;
    std::string error;
    EXPECT_FALSE(kqtools::ParseWedText("texture a\n\nsphere m 1 2 3\n", &scene, &error));
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
    // A box takes six numbers and a colour after its material; here there are only two numbers.
    EXPECT_FALSE(kqtools::ParseWedText("mesh a\n  box m 1 2\n", &scene, &error))
        << "values missing";
    EXPECT_FALSE(kqtools::ParseWedText("command 1 2 3\n", &scene, &error))
        << "a command without a program";
}

}  // namespace

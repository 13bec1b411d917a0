// The demo's skinned model: a jointed figure of boxes (pelvis, a torso in two parts, head and
// arms) on the three bones "Hips", "Chest" and "Head", textured with two pictures, a camera
// frame "MainCamera", and four animation sets ("Walk", "Bow", "Twist", "Still"), the first of
// which moves the camera first. The torso's upper part blends three bones.
#pragma once

#include <string>
#include <vector>

#include "formats/gaf4_writer.h"
#include "formats/x_writer.h"

namespace kqtools {

constexpr const char* kDemoModelMember = "tiny_4anim_.x";
constexpr const char* kDemoModelArchive = "model.varc";

XFileDesc DemoFigureModel();

struct DemoTexture {
    std::string name;  // as the model's materials name it
    RgbaImage image;
};
std::vector<DemoTexture> DemoFigureTextures();

}  // namespace kqtools

/*
 * Builds a jointed box figure in memory, with its frames, skin weights, animation sets and
 * textures. AddBox appends geometry and bone weights side by side, and DemoFigureModel then
 * regroups those weights by bone. Names hold the parts together: the skin's bones and the
 * animations' targets repeat frame names, and the materials repeat the names returned by
 * DemoFigureTextures, so a rename has to reach each place.
 */
#include "formats/demo_model.h"

#include <cmath>

namespace kqtools {
namespace {

constexpr float kPi = 3.14159265358979f;

struct Vec3f {
    float x, y, z;
};

Vec3f Scaled(const Vec3f& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

// Bone weights of a bind-pose vertex by its height and side.
std::vector<std::pair<DWORD, float>> FigureWeights(const Vec3f& p) {
    enum : DWORD { kHips = 0, kChest = 1, kHead = 2 };
    // Tests run from the feet up and the first match wins; the weights returned sum to 1. The
    // pelvis top and the bottom of the lower torso both lie at y 0 and both follow the hips, so
    // that seam stays closed.
    if (p.y <= 0.5f) return {{kHips, 1.0f}};
    // The two torso boxes meet at y 20. An equal blend on both sides keeps their edges together
    // when the chest turns. The tolerance absorbs rounding in the computed corners.
    if (std::fabs(p.y - 20.0f) < 0.5f) return {{kHips, 0.5f}, {kChest, 0.5f}};
    // Catches the top of the upper torso. The arms end at y 48, outside the tolerance, and fall
    // through to the chest alone.
    if (std::fabs(p.y - 50.0f) < 0.5f) return {{kChest, 0.7f}, {kHead, 0.3f}};
    if (p.y >= 54.5f) return {{kHead, 1.0f}};
    return {{kChest, 1.0f}};
}

// A box of 24 vertices (four a side, each side its own normal and texture corners) as six
// four-corner polygons, clockwise seen from outside.
void AddBox(XMeshDesc* mesh, std::vector<std::vector<std::pair<DWORD, float>>>* weights, Vec3f lo,
            Vec3f hi, DWORD material) {
    const Vec3f centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const Vec3f half{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
    const Vec3f X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    struct Side {
        Vec3f n, t1, t2;
    };
    // In each row t1 x t2 gives n. The corners are walked along t1 first and then t2, so swapping
    // the two would reverse the winding and turn that side inside out.
    const Side sides[6] = {{X, Y, Z}, {Scaled(X, -1), Z, Y}, {Y, Z, X}, {Scaled(Y, -1), X, Z},
                           {Z, X, Y}, {Scaled(Z, -1), Y, X}};
    for (const Side& s : sides) {
        // Both arrays are flat with three floats per item, hence the division. The indices have to
        // be read before this side's items are appended.
        const DWORD first = static_cast<DWORD>(mesh->positions.size() / 3);
        const DWORD normal = static_cast<DWORD>(mesh->normals.size() / 3);
        mesh->normals.insert(mesh->normals.end(), {s.n.x, s.n.y, s.n.z});
        const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            // Computes one component of the corner. The axes are unit vectors, so just one of the
            // three offsets is non-zero per component. For the head box, y has centre 67.5 and
            // half 12.5, which gives 55 or 80.
            auto axis = [&](float Vec3f::*c) {
                return centre.*c + s.n.*c * half.*c + signs[k][0] * s.t1.*c * half.*c +
                       signs[k][1] * s.t2.*c * half.*c;
            };
            const Vec3f p{axis(&Vec3f::x), axis(&Vec3f::y), axis(&Vec3f::z)};
            mesh->positions.insert(mesh->positions.end(), {p.x, p.y, p.z});
            mesh->uvs.insert(mesh->uvs.end(), {uv[k][0], uv[k][1]});
            // Pushed once per vertex, so weights[v] describes vertex v across the boxes.
            weights->push_back(FigureWeights(p));
        }
        mesh->faces.push_back({first, first + 1, first + 2, first + 3});
        // A side has one normal shared by its four corners, which gives flat shading with hard
        // edges.
        mesh->normalFaces.push_back({normal, normal, normal, normal});
        mesh->faceMaterials.push_back(material);
    }
}

void Translation(float m[16], float x, float y, float z) {
    // Indices 0, 5, 10 and 15 form the diagonal. The translation goes into the last row, the
    // row-vector convention that TurnYMatrix follows too.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m[12] = x, m[13] = y, m[14] = z;
}

// A rotation key's values (w, x, y, z) for `degrees` about a unit axis.
std::vector<float> Turn(float degrees, float ax, float ay, float az) {
    // Quaternions take half the angle, hence 360 and not 180. Turn(35, 0, 0, 1) gives about
    // (0.954, 0, 0, 0.301), and zero degrees gives (1, 0, 0, 0) about any axis.
    const float h = degrees * kPi / 360.0f;
    return {std::cos(h), ax * std::sin(h), ay * std::sin(h), az * std::sin(h)};
}

// The values must suit the type: in this model type 0 carries four rotation values, type 2 a
// position of three and type 4 a matrix of sixteen.
XAnimationKeyDesc Keys(DWORD type, std::vector<XKeyDesc> keys) {
    return {type, std::move(keys)};
}

// A single key at time 0 pins the frame to one position for the length of the set.
XAnimationDesc Held(const std::string& frame, float x, float y, float z) {
    return {frame, {Keys(2, {{0, {x, y, z}}})}};
}

// Matrix keys of a turn about y with a translation.
std::vector<float> TurnYMatrix(float degrees, float x, float y, float z) {
    // The full angle here, unlike Turn, because these are matrix entries.
    const float a = degrees * kPi / 180.0f;
    return {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0,
            std::sin(a), 0, std::cos(a),  0, x, y, z, 1};
}

}  // namespace

XFileDesc DemoFigureModel() {
    XMeshDesc mesh;
    mesh.name = "FigureMesh";
    std::vector<std::vector<std::pair<DWORD, float>>> weights;
    AddBox(&mesh, &weights, {-20, -20, -12}, {20, 0, 12}, 0);  // pelvis
    AddBox(&mesh, &weights, {-18, 0, -10}, {18, 20, 10}, 0);   // lower torso
    AddBox(&mesh, &weights, {-18, 20, -10}, {18, 50, 10}, 0);  // upper torso (three bones)
    AddBox(&mesh, &weights, {18, 38, -6}, {50, 48, 6}, 0);     // arms
    AddBox(&mesh, &weights, {-50, 38, -6}, {-18, 48, 6}, 0);
    AddBox(&mesh, &weights, {-12, 55, -12}, {12, 80, 12}, 1);  // head
    XMaterialDesc body, head;
    body.texture = "body.png";
    head.texture = "head.png";
    mesh.materials = {body, head};
    const char* bones[3] = {"Hips", "Chest", "Head"};
    // Heights measured from the root, while the frames below are relative to their parents: the
    // head's 50 is the chest's 20 plus its own 30. The pose at rest is right only while the two
    // agree.
    const float bindY[3] = {0, 20, 50};
    for (DWORD b = 0; b < 3; ++b) {
        XSkinWeightsDesc s;
        s.bone = bones[b];
        // Turns the per-vertex lists into per-bone lists. A vertex at y 20 is entered under both
        // Hips and Chest, with 0.5 each.
        for (DWORD v = 0; v < weights.size(); ++v)
            for (const auto& [bone, w] : weights[v])
                if (bone == b) {
                    s.vertices.push_back(v);
                    s.weights.push_back(w);
                }
        // Moves vertices into the bone's own space. The bones have no rotation at rest, so
        // negating the height is the complete inverse.
        Translation(s.offset, 0, -bindY[b], 0);
        mesh.skin.push_back(std::move(s));
    }

    XFrameDesc root;
    root.name = "Scene_Root";
    XFrameDesc camera;
    camera.name = "MainCamera";
    Translation(camera.matrix, 0, 30, -300);
    XFrameDesc bodyFrame;
    bodyFrame.name = "Body";
    bodyFrame.meshes.push_back(std::move(mesh));
    XFrameDesc hips, chest, headFrame;
    hips.name = "Hips";
    chest.name = "Chest";
    Translation(chest.matrix, 0, 20, 0);
    headFrame.name = "Head";
    Translation(headFrame.matrix, 0, 30, 0);
    // Children are moved in from the innermost outwards; once moved, a local frame must not be
    // edited, so names and matrices are set beforehand.
    chest.children.push_back(std::move(headFrame));
    hips.children.push_back(std::move(chest));
    root.children = {std::move(camera), std::move(bodyFrame), std::move(hips)};

    XFileDesc file;
    file.frames.push_back(std::move(root));
    // Key times count in these ticks: 4800 is one second, so Walk and Twist last two seconds and
    // Bow three.
    file.ticksPerSecond = 4800;

    // Moving tracks end on the values they began with, so the set can repeat without a jump.
    XAnimationSetDesc walk{"Walk", {}};
    walk.animations.push_back(
        {"MainCamera",
         {Keys(0, {{0, Turn(0, 0, 1, 0)}}),
          Keys(2, {{0, {0, 30, -300}}, {4800, {150, 60, -250}}, {9600, {0, 30, -300}}})}});
    walk.animations.push_back(
        {"Chest",
         {Keys(0, {{0, Turn(0, 0, 0, 1)}, {4800, Turn(35, 0, 0, 1)}, {9600, Turn(0, 0, 0, 1)}}),
          Keys(2, {{0, {0, 20, 0}}})}});
    walk.animations.push_back(
        {"Head",
         {Keys(0, {{0, Turn(0, 0, 1, 0)}, {4800, Turn(-40, 0, 1, 0)}, {9600, Turn(0, 0, 1, 0)}}),
          Keys(2, {{0, {0, 30, 0}}})}});
    walk.animations.push_back(
        {"Hips", {Keys(2, {{0, {0, 0, 0}}, {4800, {0, 6, 0}}, {9600, {0, 0, 0}}})}});

    XAnimationSetDesc bow{"Bow", {}};
    bow.animations.push_back(
        {"Chest",
         {Keys(0, {{0, Turn(0, 1, 0, 0)}, {7200, Turn(-45, 1, 0, 0)}, {14400, Turn(0, 1, 0, 0)}}),
          Keys(2, {{0, {0, 20, 0}}})}});
    bow.animations.push_back(Held("Head", 0, 30, 0));

    // Matrix keys hold turn and position together, so the chest's offset of 20 is repeated in each
    // key and no position track is needed.
    XAnimationSetDesc twist{"Twist", {}};
    twist.animations.push_back({"Chest",
                                {Keys(4, {{0, TurnYMatrix(0, 0, 20, 0)},
                                          {4800, TurnYMatrix(60, 0, 20, 0)},
                                          {9600, TurnYMatrix(0, 0, 20, 0)}})}});
    twist.animations.push_back(Held("Head", 0, 30, 0));

    // Both tracks hold the rest positions of their frames, which leaves the figure in its bind
    // pose.
    XAnimationSetDesc still{"Still", {}};
    still.animations.push_back(Held("Chest", 0, 20, 0));
    still.animations.push_back(Held("Head", 0, 30, 0));

    file.animationSets = {std::move(walk), std::move(bow), std::move(twist), std::move(still)};
    return file;
}

std::vector<DemoTexture> DemoFigureTextures() {
    // Calls colour(x, y) for each pixel, expects 0xRRGGBB back and writes it opaque. The body's
    // diagonal stripes repeat every 16 pixels, which divides 64, so that texture tiles without a
    // seam.
    auto picture = [](UINT size, auto colour) {
        RgbaImage image;
        image.width = image.height = size;
        image.rgba.resize(static_cast<std::size_t>(size) * size * 4);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                const DWORD c = colour(x, y);
                BYTE* p = &image.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
                p[0] = static_cast<BYTE>(c >> 16);
                p[1] = static_cast<BYTE>(c >> 8);
                p[2] = static_cast<BYTE>(c);
                p[3] = 0xFF;
            }
        return image;
    };
    // Body: blue cloth with white stripes; head: a warm face with two dark eyes.
    RgbaImage body = picture(
        64, [](UINT x, UINT y) -> DWORD { return ((x + y) / 8) % 2 ? 0x2850B0u : 0xE8E8F0u; });
    RgbaImage head = picture(64, [](UINT x, UINT y) -> DWORD {
        // The eyes span 14 to 24 and 40 to 50, mirrored about the picture's middle at 32, where
        // the mouth is centred as well.
        const bool eye = y >= 20 && y < 28 && ((x >= 14 && x < 24) || (x >= 40 && x < 50));
        const bool mouth = y >= 44 && y < 48 && x >= 22 && x < 42;
        return eye || mouth ? 0x301810u : 0xF0B080u;
    });
    return {{"body.png", std::move(body)}, {"head.png", std::move(head)}};
}

}  // namespace kqtools

// The demo's clock shop as a scene of the device benchmarks (see synthetic_scene.h).
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3d9/synthetic_scene.h"
#include "wed_tool/wed_text.h"

namespace d3d9bench {

// Flattens the room file into one vertex list and one index list in a single world space. Each
// object's mesh is transformed here on the CPU, its indices are gathered by pass, and the passes
// are then laid end to end. If the file can't be read or parsed, the scene comes back as
// constructed.
SyntheticScene MakeDemoRoomScene() {
    SyntheticScene s;
    std::ifstream in(std::string(KQ_DEMO_ROOM_FILE), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    kqtools::WedScene wed;
    std::string error;
    if (!in || !kqtools::ParseWedText(text.str(), &wed, &error)) return s;
    // Subsets by pass: 0 opaque, 1 the floor with its second texture, 2 blended.
    auto passOf = [](const std::string& material) {
        if (material == "floor") return 1;
        if (material == "wall" || material == "sky") return 0;
        return 2;
    };
    std::vector<WORD> passes[3];
    for (const kqtools::WedObject& object : wed.objects) {
        const kqtools::WedMesh* mesh = nullptr;
        // The search runs to the end, so of two meshes with the same name the later one wins.
        for (const kqtools::WedMesh& m : wed.meshes)
            if (m.name == object.name) mesh = &m;
        if (!mesh) continue;
        // Scale, then yaw, pitch and roll, then the position, as the scene draws an object.
        constexpr float kRad = D3DX_PI / 180.0f;
        D3DXMATRIX scale, rotation, translation, world;
        D3DXMatrixScaling(&scale, object.scale[0], object.scale[1], object.scale[2]);
        // The file's angles are degrees about x, y and z, while the call takes yaw (y), pitch (x)
        // and roll (z), hence the order 1, 0, 2.
        D3DXMatrixRotationYawPitchRoll(&rotation, object.rotation[1] * kRad,
                                       object.rotation[0] * kRad, object.rotation[2] * kRad);
        D3DXMatrixTranslation(&translation, object.position[0], object.position[1],
                              object.position[2]);
        D3DXMatrixMultiply(&world, &scale, &rotation);
        D3DXMatrixMultiply(&world, &world, &translation);
        // Mesh indices count from the mesh's own first vertex. With 24 vertices already placed,
        // index 3 becomes 27; the sum has to fit a WORD.
        const auto base = static_cast<WORD>(s.vertices.size());
        // Steps through raw bytes one whole vertex at a time; a shorter tail is ignored.
        for (std::size_t at = 0; at + sizeof(SceneVertex) <= mesh->vertices.size();
             at += sizeof(SceneVertex)) {
            SceneVertex v;
            std::memcpy(&v, mesh->vertices.data() + at, sizeof v);
            D3DXVECTOR3 p(v.x, v.y, v.z), moved;
            D3DXVec3TransformCoord(&moved, &p, &world);
            v.x = moved.x;
            v.y = moved.y;
            v.z = moved.z;
            s.vertices.push_back(v);
        }
        for (const kqtools::WedSubset& subset : mesh->subsets)
            for (WORD i : subset.indices)
                passes[passOf(subset.material)].push_back(static_cast<WORD>(base + i));
    }
    for (int p = 0; p < 3; ++p) {
        s.passStart[p] = static_cast<UINT>(s.indices.size());
        s.indices.insert(s.indices.end(), passes[p].begin(), passes[p].end());
    }
    // The end mark: pass p runs from passStart[p] up to passStart[p + 1]. Passes of 300, 60 and 90
    // indices give 0, 300, 360, 450.
    s.passStart[3] = static_cast<UINT>(s.indices.size());
    const float fov = wed.projection ? wed.projection->fov : 45.0f;
    D3DXMatrixPerspectiveFovLH(&s.projection, fov * D3DX_PI / 180.0f, 1.3333334f, 50.0f, 40000.0f);
    D3DXVECTOR3 eye(300, 160, 900), at(-60, 0, -40), up(0, 1, 0);
    D3DXMatrixLookAtLH(&s.view, &eye, &at, &up);
    // The vertices are already in world space, so any other matrix here would move them twice.
    D3DXMatrixIdentity(&s.world);
    if (wed.projection) {
        s.fogColor = wed.projection->fogColour;
        s.fogStart = wed.projection->fogStart;
        s.fogEnd = wed.projection->fogEnd;
    }
    s.wall = SceneTexels(s.wallSize, 0);
    s.detail = SceneTexels(s.detailSize, 1);
    return s;
}

}  // namespace d3d9bench

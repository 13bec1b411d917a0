// Writer of text X files ("xof 0303txt 0032") from a description in code: frames with their
// matrices, meshes with normals, texture coordinates, materials and texture names, skin weights
// with bone offsets, and animation sets with scale, rotation, position or matrix keys. Matrices
// are row-vector matrices, 16 floats row by row.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct XMaterialDesc {
    float diffuse[4] = {1, 1, 1, 1};  // r, g, b, a
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    std::string texture;  // empty: no TextureFilename
};

struct XSkinWeightsDesc {
    std::string bone;  // the frame the bone follows
    std::vector<DWORD> vertices;
    std::vector<float> weights;
    float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct XMeshDesc {
    std::string name;
    std::vector<float> positions;                 // x, y, z per vertex
    std::vector<std::vector<DWORD>> faces;        // vertex indices, three or more per polygon
    std::vector<float> normals;                   // x, y, z per normal; empty: no MeshNormals
    std::vector<std::vector<DWORD>> normalFaces;  // normal indices per polygon corner
    std::vector<float> uvs;                       // u, v per vertex; empty: no MeshTextureCoords
    std::vector<XMaterialDesc> materials;         // empty: no MeshMaterialList
    std::vector<DWORD> faceMaterials;             // material per polygon (may be shorter)
    std::vector<XSkinWeightsDesc> skin;           // empty: no skin
    // Materials written once at the top of the file and referenced by name from the list.
    bool materialsByReference = false;
};

struct XFrameDesc {
    std::string name;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<XMeshDesc> meshes;
    std::vector<XFrameDesc> children;
};

struct XKeyDesc {
    DWORD time = 0;             // ticks
    std::vector<float> values;  // rotation: w, x, y, z; scale, position: x, y, z; matrix: 16
};

struct XAnimationKeyDesc {
    DWORD type = 0;  // 0 rotation, 1 scale, 2 position, 4 matrix
    std::vector<XKeyDesc> keys;
};

struct XAnimationDesc {
    std::string frame;  // the frame it moves (written as a reference)
    std::vector<XAnimationKeyDesc> keys;
};

struct XAnimationSetDesc {
    std::string name;
    std::vector<XAnimationDesc> animations;
};

struct XFileDesc {
    std::vector<XFrameDesc> frames;  // top-level frames
    std::vector<XMeshDesc> meshes;   // top-level meshes outside any frame
    DWORD ticksPerSecond = 0;        // 0: no AnimTicksPerSecond object
    std::vector<XAnimationSetDesc> animationSets;
};

// The file's text. Numbers are written with nine significant digits, so floats read back exactly.
std::string WriteXText(const XFileDesc& file);

}  // namespace kqtools

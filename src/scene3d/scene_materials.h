// Materials and texture names of a scene, looked up by name (case-sensitive, byte order).
#pragma once

#include <map>
#include <string>

#include "platform/d3d9/d3d9.h"

// Material flags (the bits the renderer reads).
constexpr DWORD MTRL_TWO_SIDED = 0x1;
constexpr DWORD MTRL_WIREFRAME = 0x2;
constexpr DWORD MTRL_NO_FOG = 0x4;
constexpr DWORD MTRL_GOURAUD = 0x100;
constexpr DWORD MTRL_ALPHA = 0x10000;
constexpr DWORD MTRL_ADD = 0x20000;
constexpr DWORD MTRL_MULTIPLY = 0x40000;
constexpr DWORD MTRL_PASS_MASK = 0xFF0000;
constexpr DWORD MTRL_TEX2_ALPHA = 0x1000000;
constexpr DWORD MTRL_TEX2_ADD = 0x2000000;
constexpr DWORD MTRL_TEX2_MODULATE = 0x4000000;

// Name limits of the scene file.
constexpr DWORD SCENE_MATERIAL_NAME_MAX = 255;
constexpr DWORD SCENE_NAME_MAX = 259;
constexpr DWORD SCENE_TEXTURE_NAME_MAX = 511;

struct SceneMaterial {
    std::string name;
    DWORD flags = 0;
    D3DMATERIAL9 material{};
    std::string textureName[2];  // empty: none
    bool hasTexture[2] = {};
    IDirect3DTexture9* texture[2] = {};  // bound from the texture list, not owned
};

// The built-in material of subsets that name none: white diffuse and specular, power 1.
const SceneMaterial* GetDefaultSceneMaterial();

class SceneMaterialTable {
public:
    // A name already present keeps its first material; returns the one in the table.
    SceneMaterial* Add(SceneMaterial material);
    SceneMaterial* Find(const std::string& name);
    void Clear() { map_.clear(); }
    size_t Count() const { return map_.size(); }
    std::map<std::string, SceneMaterial>& Map() { return map_; }

private:
    std::map<std::string, SceneMaterial> map_;
};

struct SceneTextureName {
    DWORD picture = 0;                     // order of first appearance in the texture list
    IDirect3DTexture9* texture = nullptr;  // bound from the texture list, not owned
};

class SceneTextureTable {
public:
    // A repeated name is not added again; false only when memory runs out.
    bool Add(const std::string& name);
    SceneTextureName* Find(const std::string& name);
    void Clear() { map_.clear(); }
    size_t Count() const { return map_.size(); }
    const std::map<std::string, SceneTextureName>& Map() const { return map_; }

private:
    std::map<std::string, SceneTextureName> map_;
};

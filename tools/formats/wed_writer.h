// Writer of ".wed" scene files from a description in code: the chunk tree (four-character tag,
// u32 size, data, a pad byte after odd sizes) with "VERA", the "MD5 " texts computed from the
// chunks written, and "SCEN" holding the body chunks (materials, texture names, meshes with their
// subsets and command programs, objects, base points and nodes, view settings and cameras).
// Versions below 0x10002 get the 32 leading bytes of "SCEN" and "MAP ". Options damage counts
// and texts so that tests can build refused files.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct WedCommand {
    DWORD index = 0;
    float durationMs = 0;
    LONG arg0 = 0;  // ease mode or step interval (ms)
    LONG arg1 = 0;
    std::array<float, 6> values{};
};
using WedProgram = std::vector<WedCommand>;

struct WedMaterial {
    std::string name;
    DWORD flags = 0;
    std::array<float, 4> diffuse{1, 1, 1, 1};
    std::array<float, 4> ambient{};
    std::array<float, 4> specular{};
    std::array<float, 4> emissive{};
    float power = 0;
    std::string texture1;
    std::string texture2;
};

struct WedSubset {
    std::string material;
    std::vector<WORD> indices;         // three per triangle
    std::vector<WedProgram> programs;  // channels 0 and 1 ("SCPT" in order; empty ones kept)
    std::optional<DWORD> indexBytesOverride;
};

struct WedMesh {
    std::string name;
    DWORD fvf = 0;
    std::vector<BYTE> vertices;
    std::vector<WedSubset> subsets;
    std::optional<DWORD> subsetCountOverride;
};

struct WedObject {
    std::string name;
    LONG priority = 0;
    DWORD flags = 0;
    std::array<float, 3> position{};
    std::array<float, 3> rotation{};
    std::array<float, 3> scale{1, 1, 1};
    std::vector<WedProgram> programs;  // channels 0 to 2
};

struct WedPoint {
    std::optional<std::string> name;
    std::vector<BYTE> status, param1, param2;  // empty: not written
    std::optional<std::array<float, 3>> position;
};

struct WedNode {
    std::optional<DWORD> linkCount;  // written as the u32 at 12 of a 16-byte "STAT"
    std::vector<BYTE> lines;         // the "LINE" data (12 bytes an entry); empty: not written
};

// The "PROJ" record (176 bytes).
struct WedProjection {
    float fov = 45, nearPlane = 10, farPlane = 5000;
    std::array<float, 4> view{75, 40, 600, 1500};
    DWORD fogOn = 0;
    DWORD fogColour = 0xFFFFFFFF;
    float fogStart = 500, fogEnd = 2500;
    DWORD further = 0xFF000000;
    DWORD bloomOn = 0;
    std::array<WORD, 3> values{4, 255, 0};
};

struct WedCamera {
    std::string name;
    std::array<float, 3> first{};
    std::vector<std::array<BYTE, 40>> firstRecords;
    std::array<float, 3> second{};
    std::vector<std::array<BYTE, 40>> secondRecords;
};

// A chunk written as it is.
struct WedRawChunk {
    std::string tag;
    std::vector<BYTE> data;
};

struct WedScene {
    std::optional<DWORD> version = 0x10002;  // none: no "VERA"
    bool writeMd5 = true;
    bool bodyAtTop = false;  // the body chunks beside "SCEN" instead of inside it
    std::vector<WedMaterial> materials;
    std::optional<DWORD> materialCountOverride;
    std::vector<std::string> textures;
    std::optional<DWORD> textureCountOverride;
    std::vector<WedMesh> meshes;
    std::optional<DWORD> meshCountOverride;
    bool writeElem = true;
    std::vector<WedObject> objects;
    std::optional<DWORD> objectCountOverride;
    std::vector<WedPoint> points;
    std::vector<WedNode> nodes;
    std::optional<WedProjection> projection;
    std::vector<WedCamera> cameras;
    bool writeInfo = true;               // an "INFO" when there is a projection or a camera
    std::vector<WedRawChunk> extraBody;  // further chunks at the start of the body list
    std::vector<std::string> staleMd5;   // tags whose stored text is a wrong digest
    std::vector<std::string> shortMd5;   // tags whose stored text is cut to 16 characters
};

// Little-endian record building.
void WedPutU32(std::vector<BYTE>* out, DWORD v);
void WedPutF32(std::vector<BYTE>* out, float v);
void WedPutName(std::vector<BYTE>* out, const std::string& name);
// tag, size, data, and a pad byte after an odd size.
std::vector<BYTE> WedChunk(const std::string& tag, const std::vector<BYTE>& data);

std::vector<BYTE> BuildWed(const WedScene& scene);
// Writes the scene as an output file (platform/kernel/output_file.h): whole or not at all.
bool WriteWed(const std::string& linuxPath, const WedScene& scene, std::string* error);

// The offset of the first chunk header with tag (searched as bytes), or npos.
size_t FindWedChunk(const std::vector<BYTE>& file, const std::string& tag, size_t from = 0);

// A vertex of the format XYZ | DIFFUSE | TEX2 (32 bytes), the format of the demo and the tests.
constexpr DWORD WED_VERTEX_FVF = 0x002 | 0x040 | 0x200;
void WedPutVertex(std::vector<BYTE>* out, float x, float y, float z, DWORD diffuse, float u0,
                  float v0, float u1, float v1);

}  // namespace kqtools

/*
 * Turns a description into text by walking it once from WriteXText, with every line going into one
 * XText buffer. Materials that meshes refer to by name are written in a pass of their own, ahead
 * of all frames and meshes, so each name is defined before it is used. MaterialName serves both
 * passes and keeps definition and reference equal. Records, Floats and Face place the separators,
 * so callers add only the mark that closes a record. The description is not checked here: counts
 * come from the vector sizes and indices go out as given.
 */
#include "formats/x_writer.h"

#include <cstdio>

namespace kqtools {
namespace {

// Collects the text; an indent is a nesting level of two spaces, so callers pass levels and add
// one for each open brace.
class XText {
public:
    // Indent must not be negative, because the cast to size_t would turn it into a huge count.
    void Line(int indent, const std::string& text) {
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
        out_ += text;
        out_ += '\n';
    }
    // Moves the text out, so it has to be the last call on the object.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// The shortest form within nine digits is used: 1.0f gives "1" and 0.1f gives "0.100000001".
std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(v));
    return buf;
}

// "a;b;c;" for one record of floats.
std::string Floats(const float* v, std::size_t count) {
    // Each number carries its own ";" and the caller adds one more to close the record, so 1, 2, 3
    // end up as "1;2;3;;".
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += Num(v[i]) + ";";
    return s;
}

// Records one per line, "," between them and ";" after the last.
template <typename Fn>
void Records(XText& x, int indent, std::size_t count, Fn record) {
    // Three records end in ",", "," and ";". A count of zero writes no line at all.
    for (std::size_t i = 0; i < count; ++i) x.Line(indent, record(i) + (i + 1 < count ? "," : ";"));
}

// The corner count comes first: corners 0, 1, 2 give "3;0,1,2;", and Records then adds the mark
// between faces.
std::string Face(const std::vector<DWORD>& f) {
    std::string s = std::to_string(f.size()) + ";";
    for (std::size_t i = 0; i < f.size(); ++i)
        s += std::to_string(f[i]) + (i + 1 < f.size() ? "," : "");
    return s + ";";
}

// An empty name gives an unnamed material, the form used inside a mesh's list. Power is a single
// number and takes one ";", while the colours take a second one to close the group.
void WriteMaterial(XText& x, int indent, const std::string& name, const XMaterialDesc& m) {
    x.Line(indent, "Material" + (name.empty() ? std::string() : " " + name) + " {");
    x.Line(indent + 1, Floats(m.diffuse, 4) + ";");
    x.Line(indent + 1, Num(m.power) + ";");
    x.Line(indent + 1, Floats(m.specular, 3) + ";");
    x.Line(indent + 1, Floats(m.emissive, 3) + ";");
    if (!m.texture.empty()) x.Line(indent + 1, "TextureFilename { \"" + m.texture + "\"; }");
    x.Line(indent, "}");
}

// The third material of a mesh named Body is "Body_Material2". The name depends on nothing but the
// mesh name and the index, so meshes that share materials by reference need distinct names.
std::string MaterialName(const XMeshDesc& mesh, std::size_t i) {
    return (mesh.name.empty() ? std::string("Mesh") : mesh.name) + "_Material" + std::to_string(i);
}

void WriteMesh(XText& x, int indent, const XMeshDesc& mesh) {
    x.Line(indent, "Mesh" + (mesh.name.empty() ? std::string() : " " + mesh.name) + " {");
    const int in = indent + 1;
    // Integer division counts complete triples: seven floats make two vertices and the last float
    // is not written.
    const std::size_t vertexCount = mesh.positions.size() / 3;
    x.Line(in, std::to_string(vertexCount) + ";");
    Records(x, in, vertexCount, [&](std::size_t i) { return Floats(&mesh.positions[3 * i], 3); });
    x.Line(in, std::to_string(mesh.faces.size()) + ";");
    Records(x, in, mesh.faces.size(), [&](std::size_t i) { return Face(mesh.faces[i]); });
    // Normals have their own count and their own faces, so one vertex can take a different normal
    // in each polygon that uses it.
    if (!mesh.normals.empty()) {
        x.Line(in, "MeshNormals {");
        const std::size_t count = mesh.normals.size() / 3;
        x.Line(in + 1, std::to_string(count) + ";");
        Records(x, in + 1, count, [&](std::size_t i) { return Floats(&mesh.normals[3 * i], 3); });
        x.Line(in + 1, std::to_string(mesh.normalFaces.size()) + ";");
        Records(x, in + 1, mesh.normalFaces.size(),
                [&](std::size_t i) { return Face(mesh.normalFaces[i]); });
        x.Line(in, "}");
    }
    if (!mesh.uvs.empty()) {
        x.Line(in, "MeshTextureCoords {");
        const std::size_t count = mesh.uvs.size() / 2;
        x.Line(in + 1, std::to_string(count) + ";");
        Records(x, in + 1, count, [&](std::size_t i) { return Floats(&mesh.uvs[2 * i], 2); });
        x.Line(in, "}");
    }
    if (!mesh.materials.empty()) {
        x.Line(in, "MeshMaterialList {");
        // Both counts precede the indices. The second is the length of faceMaterials itself, not
        // the number of faces, so a shorter list stays consistent with its count.
        x.Line(in + 1, std::to_string(mesh.materials.size()) + ";");
        x.Line(in + 1, std::to_string(mesh.faceMaterials.size()) + ";");
        Records(x, in + 1, mesh.faceMaterials.size(),
                [&](std::size_t i) { return std::to_string(mesh.faceMaterials[i]); });
        for (std::size_t i = 0; i < mesh.materials.size(); ++i) {
            if (mesh.materialsByReference)
                x.Line(in + 1, "{ " + MaterialName(mesh, i) + " }");
            else
                WriteMaterial(x, in + 1, "", mesh.materials[i]);
        }
        x.Line(in, "}");
    }
    if (!mesh.skin.empty()) {
        x.Line(in, "XSkinMeshHeader {");
        // The two fixed values fill the per-vertex and per-face maximums of the template; only the
        // bone count is taken from the description.
        x.Line(in + 1, "4;");
        x.Line(in + 1, "4;");
        x.Line(in + 1, std::to_string(mesh.skin.size()) + ";");
        x.Line(in, "}");
    }
    for (const XSkinWeightsDesc& s : mesh.skin) {
        x.Line(in, "SkinWeights {");
        x.Line(in + 1, "\"" + s.bone + "\";");
        // This one count covers both lists below, so vertices and weights must have the same
        // length.
        x.Line(in + 1, std::to_string(s.vertices.size()) + ";");
        Records(x, in + 1, s.vertices.size(),
                [&](std::size_t i) { return std::to_string(s.vertices[i]); });
        Records(x, in + 1, s.weights.size(), [&](std::size_t i) { return Num(s.weights[i]); });
        x.Line(in + 1, Floats(s.offset, 16) + ";");
        x.Line(in, "}");
    }
    x.Line(indent, "}");
}

void WriteFrame(XText& x, int indent, const XFrameDesc& frame) {
    x.Line(indent, "Frame" + (frame.name.empty() ? std::string() : " " + frame.name) + " {");
    x.Line(indent + 1, "FrameTransformMatrix {");
    x.Line(indent + 2, Floats(frame.matrix, 16) + ";");
    x.Line(indent + 1, "}");
    for (const XMeshDesc& m : frame.meshes) WriteMesh(x, indent + 1, m);
    for (const XFrameDesc& c : frame.children) WriteFrame(x, indent + 1, c);
    x.Line(indent, "}");
}

void WriteSharedMaterials(XText& x, const XMeshDesc& mesh) {
    if (!mesh.materialsByReference) return;
    for (std::size_t i = 0; i < mesh.materials.size(); ++i)
        WriteMaterial(x, 0, MaterialName(mesh, i), mesh.materials[i]);
}

// Visits the tree in the same order as WriteFrame, so materials of deeply nested meshes also reach
// the top level of the text.
void WriteFrameMaterials(XText& x, const XFrameDesc& frame) {
    for (const XMeshDesc& m : frame.meshes) WriteSharedMaterials(x, m);
    for (const XFrameDesc& c : frame.children) WriteFrameMaterials(x, c);
}

}  // namespace

std::string WriteXText(const XFileDesc& file) {
    XText x;
    x.Line(0, "xof 0303txt 0032");
    x.Line(0, "// written by the project's X writer");
    // A template declaration, as exporters write them; readers skip it.
    x.Line(0, "template XSkinMeshHeader {");
    x.Line(1, "<3cf169ce-ff7c-44ab-93c0-f78f62d172e2>");
    x.Line(1, "WORD nMaxSkinWeightsPerVertex;");
    x.Line(1, "WORD nMaxSkinWeightsPerFace;");
    x.Line(1, "WORD nBones;");
    x.Line(0, "}");
    for (const XMeshDesc& m : file.meshes) WriteSharedMaterials(x, m);
    for (const XFrameDesc& f : file.frames) WriteFrameMaterials(x, f);
    for (const XFrameDesc& f : file.frames) WriteFrame(x, 0, f);
    for (const XMeshDesc& m : file.meshes) WriteMesh(x, 0, m);
    if (file.ticksPerSecond)
        x.Line(0, "AnimTicksPerSecond { " + std::to_string(file.ticksPerSecond) + "; }");
    for (const XAnimationSetDesc& set : file.animationSets) {
        x.Line(0, "AnimationSet" + (set.name.empty() ? std::string() : " " + set.name) + " {");
        for (const XAnimationDesc& a : set.animations) {
            x.Line(1, "Animation {");
            // The frame is referred to by name; the frames were written above, so the name already
            // stands in the text.
            x.Line(2, "{ " + a.frame + " }");
            for (const XAnimationKeyDesc& k : a.keys) {
                x.Line(2, "AnimationKey {");
                x.Line(3, std::to_string(k.type) + ";");
                x.Line(3, std::to_string(k.keys.size()) + ";");
                // A position key at tick 10 with values 1, 2, 3 becomes "10;3;1;2;3;;" before
                // Records adds its mark.
                Records(x, 3, k.keys.size(), [&](std::size_t i) {
                    const XKeyDesc& key = k.keys[i];
                    return std::to_string(key.time) + ";" + std::to_string(key.values.size()) +
                           ";" + Floats(key.values.data(), key.values.size()) + ";";
                });
                x.Line(2, "}");
            }
            x.Line(1, "}");
        }
        x.Line(0, "}");
    }
    return x.take();
}

}  // namespace kqtools

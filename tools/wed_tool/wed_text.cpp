/*
 * Parses the scene description into a WedScene in a single pass over its lines. Each line loses
 * its comment and is split into words held by a Reader, and the first word chooses the branch that
 * adds to the scene. Pointers to the current mesh, subset, object and program carry the context
 * from one line to the next, so a statement that needs a parent must come after the one that
 * starts it. Box and Grid expand one statement into vertices and indices of the current mesh. The
 * first statement that fails ends the parse with its line number.
 */
#include "wed_text.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace kqtools {

namespace {

// Hands out the words of one statement in order, starting at 1 because word 0 is the keyword. A
// failed read clears ok and still returns a value, so a branch can read all its fields without
// checks; ParseWedText tests ok once at the end.
struct Reader {
    std::vector<std::string> words;
    size_t at = 1;
    bool ok = true;

    std::string Word() {
        if (at >= words.size()) {
            ok = false;
            return {};
        }
        return words[at++];
    }
    std::string Name() {
        std::string w = Word();
        return w == "-" ? std::string() : w;
    }
    // Hexadecimal goes through strtoull, and a double holds 32-bit values such as 0xFF8040C0
    // exactly, which a float would not. A bare "0x" is too short for that path; strtod stops at
    // the 'x' and ok is cleared. A missing word yields 0.
    double Number() {
        const std::string w = Word();
        char* end = nullptr;
        const double v = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')
                             ? static_cast<double>(std::strtoull(w.c_str(), &end, 16))
                             : std::strtod(w.c_str(), &end);
        if (w.empty() || end == nullptr || *end != '\0') ok = false;
        return v;
    }
    float F() { return static_cast<float>(Number()); }
    // The step through long long lets negative input wrap: -1 becomes 0xFFFFFFFF. Converting a
    // negative double straight to an unsigned type is undefined.
    DWORD U() { return static_cast<DWORD>(static_cast<long long>(Number())); }
    bool More() const { return at < words.size(); }
};

// The subset of a mesh drawn with material (made when missing).
WedSubset& SubsetOf(WedMesh& mesh, const std::string& material) {
    for (WedSubset& s : mesh.subsets)
        if (s.material == material) return s;
    // The returned reference points into mesh.subsets, so it holds only until another subset is
    // added to the mesh.
    mesh.subsets.push_back({});
    mesh.subsets.back().material = material;
    return mesh.subsets.back();
}

WORD VertexCount(const WedMesh& mesh) {
    // A vertex takes 32 bytes: three position floats (12), the colour (4) and two texture
    // coordinate pairs (16).
    return static_cast<WORD>(mesh.vertices.size() / 32);
}

// Makes 24 vertices rather than 8, since each face needs its own texture coordinates at the
// corners. The centre and full sizes are given: cx = 1 with sx = 4 spans x from -1 to 3.
void Box(WedMesh& mesh, WedSubset& subset, float cx, float cy, float cz, float sx, float sy,
         float sz, DWORD colour) {
    const float x0 = cx - sx / 2, x1 = cx + sx / 2, y0 = cy - sy / 2, y1 = cy + sy / 2,
                z0 = cz - sz / 2, z1 = cz + sz / 2;
    // The corners of all six faces run the same way round: the cross product of the first two
    // edges points into the box. On the back face, +x followed by -y gives -z. A changed order
    // would flip that face under culling.
    const float faces[6][4][3] = {
        {{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1}},  // back
        {{x1, y1, z0}, {x0, y1, z0}, {x0, y0, z0}, {x1, y0, z0}},  // front
        {{x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}},  // left
        {{x1, y1, z1}, {x1, y1, z0}, {x1, y0, z0}, {x1, y0, z1}},  // right
        {{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}},  // top
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}},  // bottom
    };
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& face : faces) {
        // Taken anew for each face, because the vertices just added move the count on. A box that
        // follows 24 existing vertices starts its indices at 24.
        const WORD base = VertexCount(mesh);
        for (int i = 0; i < 4; ++i)
            WedPutVertex(&mesh.vertices, face[i][0], face[i][1], face[i][2], colour, uv[i][0],
                         uv[i][1], uv[i][0], uv[i][1]);
        subset.indices.insert(subset.indices.end(), {base, WORD(base + 1), WORD(base + 2), base,
                                                     WORD(base + 2), WORD(base + 3)});
    }
}

// Neighbouring cells share vertices: nx = 2 and nz = 1 give 6 vertices and 4 triangles, all at
// height cy. Both counts must be above zero, as they are divisors below; the caller checks this.
void Grid(WedMesh& mesh, WedSubset& subset, float cx, float cy, float cz, float w, float d,
          DWORD nx, DWORD nz, DWORD colour, float repeat) {
    const WORD base = VertexCount(mesh);
    for (DWORD j = 0; j <= nz; ++j)
        for (DWORD i = 0; i <= nx; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(nx),
                        v = static_cast<float>(j) / static_cast<float>(nz);
            // The first coordinate pair runs from 0 to repeat, so a texture can tile; the second
            // spans the whole grid once.
            WedPutVertex(&mesh.vertices, cx - w / 2 + w * u, cy, cz - d / 2 + d * v, colour,
                         u * repeat, v * repeat, u, v);
        }
    for (DWORD j = 0; j < nz; ++j)
        for (DWORD i = 0; i < nx; ++i) {
            // A row holds nx + 1 vertices, so c lies one row after a. With base 0, nx = 2, j = 0
            // and i = 1: a = 1, b = 2, c = 4, e = 5. Both triangles have their cross product along
            // +y, the reverse of a box's top face.
            const WORD a = static_cast<WORD>(base + j * (nx + 1) + i), b = static_cast<WORD>(a + 1),
                       c = static_cast<WORD>(a + nx + 1), e = static_cast<WORD>(c + 1);
            subset.indices.insert(subset.indices.end(), {c, e, b, c, b, a});
        }
}

}  // namespace

// Adds to *scene without clearing it first, and after a failure the statements read so far remain
// in it. error may be null.
bool ParseWedText(const std::string& text, WedScene* scene, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // An object and a mesh are never current together: starting either clears the other. That
    // decides where a following program goes.
    WedMesh* mesh = nullptr;
    WedSubset* subset = nullptr;
    WedObject* object = nullptr;
    WedProgram* program = nullptr;
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        Reader r;
        std::istringstream words(line);
        for (std::string w; words >> w;) r.words.push_back(w);
        // Blank and comment-only lines are skipped after being counted, so error messages match
        // the line numbers of the text.
        if (r.words.empty()) continue;
        const std::string& k = r.words[0];
        if (k == "version") {
            const std::string v = r.Word();
            if (v == "none")
                scene->version.reset();
            else
                scene->version = static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 0));
        } else if (k == "texture") {
            scene->textures.push_back(r.Word());
        } else if (k == "material") {
            WedMaterial m;
            m.name = r.Word();
            m.flags = r.U();
            m.texture1 = r.Name();
            m.texture2 = r.Name();
            // The colour is optional as a whole: once one component is present, the rest are read
            // too and a missing one fails the statement.
            if (r.More())
                for (float& c : m.diffuse) c = r.F();
            m.power = 1;
            scene->materials.push_back(m);
        } else if (k == "mesh") {
            scene->meshes.push_back({});
            mesh = &scene->meshes.back();
            mesh->name = r.Word();
            mesh->fvf = WED_VERTEX_FVF;
            subset = nullptr;
            object = nullptr;
            program = nullptr;
        } else if (k == "vertex" && mesh != nullptr) {
            // Values are read into variables first because the order in which function arguments
            // are evaluated is unspecified, while declarators run from left to right.
            const float x = r.F(), y = r.F(), z = r.F();
            const DWORD c = r.U();
            const float u0 = r.F(), v0 = r.F(), u1 = r.F(), v1 = r.F();
            WedPutVertex(&mesh->vertices, x, y, z, c, u0, v0, u1, v1);
        } else if (k == "subset" && mesh != nullptr) {
            // Starts a new subset even when the material already has one. A later quad, box or
            // grid of that material still goes to the first match found by SubsetOf.
            mesh->subsets.push_back({});
            subset = &mesh->subsets.back();
            subset->material = r.Name();
        } else if (k == "tri" && subset != nullptr) {
            for (int i = 0; i < 3; ++i) subset->indices.push_back(static_cast<WORD>(r.U()));
        } else if (k == "quad" && mesh != nullptr) {
            // The subset found or made becomes the current one, so a tri or program on the next
            // line applies to it.
            subset = &SubsetOf(*mesh, r.Name());
            const WORD a = static_cast<WORD>(r.U()), b = static_cast<WORD>(r.U()),
                       c = static_cast<WORD>(r.U()), d = static_cast<WORD>(r.U());
            subset->indices.insert(subset->indices.end(), {a, b, c, a, c, d});
        } else if (k == "box" && mesh != nullptr) {
            subset = &SubsetOf(*mesh, r.Name());
            const float cx = r.F(), cy = r.F(), cz = r.F(), sx = r.F(), sy = r.F(), sz = r.F();
            Box(*mesh, *subset, cx, cy, cz, sx, sy, sz, r.U());
        } else if (k == "grid" && mesh != nullptr) {
            subset = &SubsetOf(*mesh, r.Name());
            const float cx = r.F(), cy = r.F(), cz = r.F(), w = r.F(), d = r.F();
            const DWORD nx = r.U(), nz = r.U(), colour = r.U();
            const float repeat = r.More() ? r.F() : 1.0f;
            // Must precede Grid, which divides by both. A missing count reads as 0 and is
            // therefore reported here, not as a missing value.
            if (nx == 0 || nz == 0) return fail("a grid needs cells");
            Grid(*mesh, *subset, cx, cy, cz, w, d, nx, nz, colour, repeat);
        } else if (k == "object") {
            scene->objects.push_back({});
            object = &scene->objects.back();
            object->name = r.Word();
            object->priority = static_cast<LONG>(r.Number());
            object->flags = r.U();
            for (auto* v : {&object->position, &object->rotation, &object->scale})
                for (float& f : *v) f = r.F();
            mesh = nullptr;
            subset = nullptr;
            program = nullptr;
        } else if (k == "program") {
            const DWORD channel = r.U();
            std::vector<WedProgram>* programs = object != nullptr   ? &object->programs
                                                : subset != nullptr ? &subset->programs
                                                                    : nullptr;
            if (programs == nullptr || channel > 2)
                return fail("a program belongs to an object or a subset");
            // Lower channels that were not named are created empty: "program 2" on its own gives
            // three. Naming an existing channel again adds further commands to it.
            if (programs->size() <= channel) programs->resize(channel + 1);
            program = &(*programs)[channel];
        } else if (k == "command" && program != nullptr) {
            WedCommand c;
            c.index = r.U();
            c.durationMs = r.F();
            c.arg0 = static_cast<LONG>(r.Number());
            // Values may stop early; those left out keep the defaults of WedCommand.
            for (int i = 0; i < 4 && r.More(); ++i) c.values[static_cast<size_t>(i)] = r.F();
            program->push_back(c);
        } else if (k == "projection") {
            WedProjection p;
            p.fov = r.F();
            p.nearPlane = r.F();
            p.farPlane = r.F();
            p.fogOn = r.U();
            p.fogColour = r.U();
            p.fogStart = r.F();
            p.fogEnd = r.F();
            scene->projection = p;
        } else if (k == "point") {
            WedPoint p;
            p.name = r.Word();
            std::array<float, 3> pos{};
            for (float& f : pos) f = r.F();
            p.position = pos;
            scene->points.push_back(p);
        } else if (k == "camera") {
            WedCamera c;
            c.name = r.Word();
            scene->cameras.push_back(c);
        } else {
            // Also reached by a known keyword without its parent, such as tri before any subset.
            return fail("unknown or misplaced statement \"" + k + "\"");
        }
        if (!r.ok) return fail("missing or bad value");
    }
    return true;
}

}  // namespace kqtools

/*
 * Serialises a scene description into a file of tagged chunks. Every section is built bottom-up: a
 * writer fills a byte vector, WedChunk wraps it with tag and size, and the result is appended to
 * the enclosing data. BuildWed gathers the sections, takes an MD5 digest of their data, and places
 * them inside the SCEN chunk or after it. The optional overrides and digest switches replace only
 * the number or text written, so a scene can produce files whose counts and digests disagree with
 * their content.
 */
#include "formats/wed_writer.h"

#include <algorithm>
#include <cstring>

#include "data/md5.h"
#include "platform/kernel/output_file.h"

namespace kqtools {

// Little-endian whatever the host: 0x10002 is written as 02 00 01 00.
void WedPutU32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

void WedPutF32(std::vector<BYTE>* out, float v) {
    // Copies the float's bit pattern; a cast would convert the value instead.
    DWORD bits;
    std::memcpy(&bits, &v, 4);
    WedPutU32(out, bits);
}

// A byte count and then the bytes, without a NUL: "abc" takes 7 bytes.
void WedPutName(std::vector<BYTE>* out, const std::string& name) {
    WedPutU32(out, static_cast<DWORD>(name.size()));
    out->insert(out->end(), name.begin(), name.end());
}

std::vector<BYTE> WedChunk(const std::string& tag, const std::vector<BYTE>& data) {
    std::vector<BYTE> out(tag.begin(), tag.end());
    // A tag is four bytes on disk: a shorter one is filled with spaces, a longer one cut.
    out.resize(4, ' ');
    WedPutU32(&out, static_cast<DWORD>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The padding byte keeps the next chunk at an even offset and is not part of the size: 3 bytes
    // of data give a size of 3 and a chunk of 12 bytes.
    if (data.size() % 2 != 0) out.push_back(0);
    return out;
}

// Appends one vertex of 32 bytes. WedElem writes a mesh's fvf as given and does not derive it from
// this layout, so the caller has to keep the two in agreement.
void WedPutVertex(std::vector<BYTE>* out, float x, float y, float z, DWORD diffuse, float u0,
                  float v0, float u1, float v1) {
    WedPutF32(out, x);
    WedPutF32(out, y);
    WedPutF32(out, z);
    WedPutU32(out, diffuse);
    WedPutF32(out, u0);
    WedPutF32(out, v0);
    WedPutF32(out, u1);
    WedPutF32(out, v1);
}

namespace {

// The 32 leading bytes of "SCEN" and "MAP " in older versions: nothing reads them.
constexpr BYTE kWedLeadingByte = 0xCD;

void WedAppend(std::vector<BYTE>* out, const std::vector<BYTE>& more) {
    out->insert(out->end(), more.begin(), more.end());
}

std::vector<BYTE> WedProgramChunk(const WedProgram& program) {
    std::vector<BYTE> d;
    WedPutU32(&d, static_cast<DWORD>(program.size()));
    for (const WedCommand& c : program) {
        WedPutU32(&d, c.index);
        WedPutF32(&d, c.durationMs);
        WedPutU32(&d, static_cast<DWORD>(c.arg0));
        WedPutU32(&d, static_cast<DWORD>(c.arg1));
        // The number of values is not written; only the command count stands ahead of the
        // commands.
        for (float v : c.values) WedPutF32(&d, v);
    }
    return WedChunk("SCPT", d);
}

std::vector<BYTE> WedSurf(const WedScene& s) {
    std::vector<BYTE> d;
    // The override changes this number alone. Three materials with an override of 5 still give
    // three MTRL chunks behind a count of 5; the other count overrides work the same way.
    WedPutU32(&d, s.materialCountOverride.value_or(static_cast<DWORD>(s.materials.size())));
    for (const WedMaterial& m : s.materials) {
        std::vector<BYTE> r;
        WedPutName(&r, m.name);
        WedPutU32(&r, m.flags);
        for (const auto* colour : {&m.diffuse, &m.ambient, &m.specular, &m.emissive})
            for (float v : *colour) WedPutF32(&r, v);
        WedPutF32(&r, m.power);
        WedPutName(&r, m.texture1);
        WedPutName(&r, m.texture2);
        WedAppend(&d, WedChunk("MTRL", r));
    }
    return d;
}

std::vector<BYTE> WedTxtr(const WedScene& s) {
    std::vector<BYTE> d;
    WedPutU32(&d, s.textureCountOverride.value_or(static_cast<DWORD>(s.textures.size())));
    for (const std::string& t : s.textures)
        WedAppend(&d, WedChunk("IMG ", std::vector<BYTE>(t.begin(), t.end())));
    return d;
}

std::vector<BYTE> WedElem(const WedScene& s) {
    std::vector<BYTE> d;
    WedPutU32(&d, s.meshCountOverride.value_or(static_cast<DWORD>(s.meshes.size())));
    for (const WedMesh& m : s.meshes) {
        std::vector<BYTE> r;
        WedPutName(&r, m.name);
        WedPutU32(&r, m.fvf);
        // This is the size in bytes, not the number of vertices: three vertices from WedPutVertex
        // give 96.
        WedPutU32(&r, static_cast<DWORD>(m.vertices.size()));
        WedAppend(&r, m.vertices);
        WedPutU32(&r, m.subsetCountOverride.value_or(static_cast<DWORD>(m.subsets.size())));
        for (const WedSubset& sub : m.subsets) {
            std::vector<BYTE> x;
            WedPutName(&x, sub.material);
            // Also in bytes, two per index, so six indices give 12. The field marks where the
            // indices end and the nested program chunks begin.
            WedPutU32(&x,
                      sub.indexBytesOverride.value_or(static_cast<DWORD>(sub.indices.size() * 2)));
            for (WORD i : sub.indices) {
                x.push_back(static_cast<BYTE>(i));
                x.push_back(static_cast<BYTE>(i >> 8));
            }
            for (const WedProgram& p : sub.programs) WedAppend(&x, WedProgramChunk(p));
            WedAppend(&r, WedChunk("INDX", x));
        }
        WedAppend(&d, WedChunk("MESH", r));
    }
    return d;
}

std::vector<BYTE> WedObj(const WedScene& s) {
    std::vector<BYTE> d;
    WedPutU32(&d, s.objectCountOverride.value_or(static_cast<DWORD>(s.objects.size())));
    for (const WedObject& o : s.objects) {
        std::vector<BYTE> r;
        WedPutName(&r, o.name);
        WedPutU32(&r, static_cast<DWORD>(o.priority));
        WedPutU32(&r, o.flags);
        for (const auto* v : {&o.position, &o.rotation, &o.scale})
            for (float f : *v) WedPutF32(&r, f);
        for (const WedProgram& p : o.programs) WedAppend(&r, WedProgramChunk(p));
        WedAppend(&d, WedChunk("OBJS", r));
    }
    return d;
}

std::vector<BYTE> WedMap(const WedScene& s) {
    std::vector<BYTE> d;
    // The same condition as for SCEN in BuildWed; a scene without a version counts as an old one.
    if (s.version.value_or(0) < 0x10002) d.resize(32, kWedLeadingByte);
    for (const WedPoint& p : s.points) {
        std::vector<BYTE> r;
        // A name that is set but empty still gets its chunk, while the byte blocks below are left
        // out when empty. A point with nothing set becomes a PONT chunk without data.
        if (p.name)
            WedAppend(&r, WedChunk("NAME", std::vector<BYTE>(p.name->begin(), p.name->end())));
        if (!p.status.empty()) WedAppend(&r, WedChunk("STAT", p.status));
        if (!p.param1.empty()) WedAppend(&r, WedChunk("PRM1", p.param1));
        if (!p.param2.empty()) WedAppend(&r, WedChunk("PRM2", p.param2));
        if (p.position) {
            std::vector<BYTE> pos;
            for (float f : *p.position) WedPutF32(&pos, f);
            WedAppend(&r, WedChunk("POS ", pos));
        }
        WedAppend(&d, WedChunk("PONT", r));
    }
    for (const WedNode& n : s.nodes) {
        std::vector<BYTE> r;
        if (n.linkCount) {
            // The link count sits behind 12 zero bytes, which makes 16 bytes of data.
            std::vector<BYTE> stat(12, 0);
            WedPutU32(&stat, *n.linkCount);
            WedAppend(&r, WedChunk("STAT", stat));
        }
        if (!n.lines.empty()) WedAppend(&r, WedChunk("LINE", n.lines));
        WedAppend(&d, WedChunk("NODE", r));
    }
    return d;
}

std::vector<BYTE> WedInfo(const WedScene& s) {
    std::vector<BYTE> d;
    if (s.projection) {
        const WedProjection& p = *s.projection;
        std::vector<BYTE> r;
        WedPutF32(&r, p.fov);
        WedPutF32(&r, p.nearPlane);
        WedPutF32(&r, p.farPlane);
        for (float v : p.view) WedPutF32(&r, v);
        WedPutU32(&r, p.fogOn);
        WedPutU32(&r, p.fogColour);
        WedPutF32(&r, p.fogStart);
        WedPutF32(&r, p.fogEnd);
        WedPutU32(&r, p.further);
        WedPutU32(&r, p.bloomOn);
        for (WORD v : p.values) {
            r.push_back(static_cast<BYTE>(v));
            r.push_back(static_cast<BYTE>(v >> 8));
        }
        // Brings the data to exactly 176 bytes, whatever the lengths of the lists above.
        r.resize(176, 0);
        WedAppend(&d, WedChunk("PROJ", r));
    }
    for (const WedCamera& c : s.cameras) {
        std::vector<BYTE> r;
        WedPutName(&r, c.name);
        for (float f : c.first) WedPutF32(&r, f);
        // Each list of records is preceded by the number of records; their length in bytes is not
        // written.
        WedPutU32(&r, static_cast<DWORD>(c.firstRecords.size()));
        for (const auto& rec : c.firstRecords) r.insert(r.end(), rec.begin(), rec.end());
        for (float f : c.second) WedPutF32(&r, f);
        WedPutU32(&r, static_cast<DWORD>(c.secondRecords.size()));
        for (const auto& rec : c.secondRecords) r.insert(r.end(), rec.begin(), rec.end());
        WedAppend(&d, WedChunk("CAM ", r));
    }
    return d;
}

std::string WedMd5Text(const std::vector<BYTE>& data) {
    BYTE digest[16];
    // Room for 32 hex digits and the NUL that ends the returned string.
    char text[33];
    MD5Digest(data.data(), static_cast<DWORD>(data.size()), digest);
    MD5ToHex(text, digest);
    return text;
}

}  // namespace

// The body is gathered before anything is written, because the digests come ahead of it in the
// file and need its data.
std::vector<BYTE> BuildWed(const WedScene& s) {
    // The body chunks with their data, in file order.
    std::vector<std::pair<std::string, std::vector<BYTE>>> body;
    for (const WedRawChunk& raw : s.extraBody) body.emplace_back(raw.tag, raw.data);
    // An override alone is enough to write a section: with no materials it holds just the count.
    if (!s.materials.empty() || s.materialCountOverride) body.emplace_back("SURF", WedSurf(s));
    if (!s.textures.empty() || s.textureCountOverride) body.emplace_back("TXTR", WedTxtr(s));
    if (s.writeElem && (!s.meshes.empty() || s.meshCountOverride))
        body.emplace_back("ELEM", WedElem(s));
    if (!s.objects.empty() || s.objectCountOverride) body.emplace_back("OBJ ", WedObj(s));
    if (!s.points.empty() || !s.nodes.empty()) body.emplace_back("MAP ", WedMap(s));
    if (s.writeInfo && (s.projection || !s.cameras.empty())) body.emplace_back("INFO", WedInfo(s));

    std::vector<BYTE> bodyBytes;
    if (s.version.value_or(0) < 0x10002) bodyBytes.resize(32, kWedLeadingByte);
    // With bodyAtTop the sections follow SCEN instead of lying inside it, and the SCEN data is
    // then only the leading bytes, or nothing.
    if (!s.bodyAtTop)
        for (const auto& [tag, data] : body) WedAppend(&bodyBytes, WedChunk(tag, data));

    std::vector<BYTE> vera;
    if (s.version) WedPutU32(&vera, *s.version);

    std::vector<BYTE> md5;
    // Adds one digest entry under the tag of the chunk it covers. The digest is of the chunk's
    // data, without header or padding. A tag in both lists ends up with 16 zeros.
    auto text = [&](const std::string& tag, const std::vector<BYTE>& data) {
        std::string digest = WedMd5Text(data);
        if (std::find(s.staleMd5.begin(), s.staleMd5.end(), tag) != s.staleMd5.end())
            digest = std::string(32, '0');
        if (std::find(s.shortMd5.begin(), s.shortMd5.end(), tag) != s.shortMd5.end())
            digest.resize(16);
        WedAppend(&md5, WedChunk(tag, std::vector<BYTE>(digest.begin(), digest.end())));
    };
    if (s.version) text("VERA", vera);
    text("SCEN", bodyBytes);
    // Digests have their own fixed order, which differs from that of the body. An extra chunk gets
    // one only if its tag is listed here, and a tag that occurs twice gets two.
    for (const char* tag : {"ELEM", "OBJ ", "SURF", "TXTR", "MAP ", "INFO"})
        for (const auto& [t, data] : body)
            if (t == tag) text(t, data);

    std::vector<BYTE> file;
    if (s.version) WedAppend(&file, WedChunk("VERA", vera));
    if (s.writeMd5) WedAppend(&file, WedChunk("MD5 ", md5));
    WedAppend(&file, WedChunk("SCEN", bodyBytes));
    if (s.bodyAtTop)
        for (const auto& [tag, data] : body) WedAppend(&file, WedChunk(tag, data));
    return file;
}

bool WriteWed(const std::string& linuxPath, const WedScene& scene, std::string* error) {
    const std::vector<BYTE> bytes = BuildWed(scene);
    platform::OutputFile out;
    // The bytes are complete before the output is opened, and a failed write returns without
    // Commit.
    if (!out.Open(linuxPath, error)) return false;
    if (!out.Write(bytes.data(), bytes.size())) {
        if (error != nullptr)
            *error = platform::OutputFailureText("write", linuxPath, out.WriteError());
        return false;
    }
    return out.Commit(error);
}

// Returns the offset of the tag, or npos. The search goes byte by byte rather than from chunk to
// chunk, so it also finds nested chunks. Digest entries carry the tags of the chunks they cover
// and come earlier in the file: to reach the SCEN chunk itself, start from behind its entry in the
// MD5 list.
size_t FindWedChunk(const std::vector<BYTE>& file, const std::string& tag, size_t from) {
    if (tag.size() != 4 || file.size() < 8) return std::string::npos;
    // A match needs room for the tag and the size after it.
    for (size_t i = from; i + 8 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, tag.data(), 4) == 0) return i;
    return std::string::npos;
}

}  // namespace kqtools

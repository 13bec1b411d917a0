// The binary and compressed forms of X files: the demo's figure, converted from its text form
// into binary (32- and 64-bit floats) and compressed text and binary, loads into the same frames,
// meshes, materials, bones and animations as the text (strings ended by 16- or 32-bit
// separators; compressed sizes with or without the header); compressed blocks share one deflate
// window; hand-made binary token records read as the format defines them; template declarations
// skipped in every form; broken binary and compressed files are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "d3d9_test_support.h"
#include "formats/demo_model.h"
#include "formats/x_binary_writer.h"
#include "formats/x_writer.h"
#include "platform/d3d9/d3dx_mesh.h"
#include "platform/d3d9/x_file_inflate.h"
#include "platform/d3d9/x_file_reader.h"
#include "x_test_allocator.h"

using namespace d3d9test;

namespace {

// Holds what one load produced and frees it. The destructor body resets the controller by hand
// because members are destroyed after the body runs: left to itself, the controller would still be
// alive while the frames it animates are destroyed. The frames go back through the same allocator
// that was passed to the load. The hr value starts as E_FAIL, so a form that was not loaded fails
// the S_OK check.
struct LoadedForm {
    TestAllocator allocator;
    D3DXFRAME* root = nullptr;
    ComPtr<ID3DXAnimationController> controller;
    HRESULT hr = E_FAIL;
    ~LoadedForm() {
        controller.Reset();
        if (root) D3DXFrameDestroy(root, &allocator);
    }
};

// Fills the caller's object in place rather than returning one, since its allocator must be the
// one that later destroys the frames. The length is passed along with the pointer because the
// binary and compressed forms contain zero bytes.
void LoadForm(IDirect3DDevice9* device, const std::string& bytes, LoadedForm* out) {
    out->hr = D3DXLoadMeshHierarchyFromXInMemory(bytes.data(), static_cast<DWORD>(bytes.size()),
                                                 D3DXMESH_MANAGED, device, &out->allocator, nullptr,
                                                 &out->root, out->controller.Put());
}

// Copies one buffer of a mesh so that two meshes can be compared byte for byte: part 0 is the
// vertices, 1 the indices, anything else the attributes.
std::vector<std::uint8_t> MeshBytes(ID3DXMesh* mesh, int part) {
    void* data = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t> out;
    if (part == 0) {
        mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
        size = static_cast<std::size_t>(mesh->GetNumVertices()) * mesh->GetNumBytesPerVertex();
    } else if (part == 1) {
        mesh->LockIndexBuffer(D3DLOCK_READONLY, &data);
        // Three indices per face, of 4 bytes with D3DXMESH_32BIT and 2 without: 10 faces give 60
        // bytes of 16-bit indices or 120 of 32-bit ones. The attribute buffer below holds one
        // DWORD per face, so 40 bytes.
        size = static_cast<std::size_t>(mesh->GetNumFaces()) * 3 *
               ((mesh->GetOptions() & D3DXMESH_32BIT) ? 4 : 2);
    } else {
        DWORD* attributes = nullptr;
        mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
        data = attributes;
        size = static_cast<std::size_t>(mesh->GetNumFaces()) * 4;
    }
    // The bytes are copied before the unlock, as the locked pointer may not be used after it.
    out.assign(static_cast<const std::uint8_t*>(data),
               static_cast<const std::uint8_t*>(data) + size);
    if (part == 0)
        mesh->UnlockVertexBuffer();
    else if (part == 1)
        mesh->UnlockIndexBuffer();
    else
        mesh->UnlockAttributeBuffer();
    return out;
}

// Makes a missing name comparable: building a std::string from a null pointer is undefined. A null
// name equals another null name but differs from an empty one.
std::string NameOf(LPCSTR name) {
    return name ? name : "(none)";
}

// Compares geometry, materials, adjacency and skin of two containers. An ASSERT that fails here
// returns from this function alone, so the frame walk that called it goes on to the next
// container. The scoped trace adds the frame's path to the failures reported meanwhile.
void ExpectSameContainer(D3DXMESHCONTAINER* a, D3DXMESHCONTAINER* b, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(NameOf(a->Name), NameOf(b->Name));
    ID3DXMesh* ma = a->MeshData.pMesh;
    ID3DXMesh* mb = b->MeshData.pMesh;
    // Counts, vertex format and options come first because MeshBytes derives its sizes from them;
    // past these checks, a difference in the bytes is one of content.
    ASSERT_EQ(ma->GetNumVertices(), mb->GetNumVertices());
    ASSERT_EQ(ma->GetNumFaces(), mb->GetNumFaces());
    ASSERT_EQ(ma->GetFVF(), mb->GetFVF());
    ASSERT_EQ(ma->GetOptions(), mb->GetOptions());
    for (int part = 0; part < 3; ++part)
        EXPECT_EQ(MeshBytes(ma, part), MeshBytes(mb, part)) << part;
    // The downcast holds because both containers were made by a TestAllocator, whose Container
    // carries the extra vectors compared below.
    const auto* ca = static_cast<TestAllocator::Container*>(a);
    const auto* cb = static_cast<TestAllocator::Container*>(b);
    ASSERT_EQ(ca->NumMaterials, cb->NumMaterials);
    // Just the MatD3D part is compared as raw bytes. That asks for identical bits in the colours,
    // so 0.0 against -0.0 would count as a difference.
    for (DWORD i = 0; i < ca->NumMaterials; ++i)
        EXPECT_EQ(
            std::memcmp(&ca->materials[i].MatD3D, &cb->materials[i].MatD3D, sizeof(D3DMATERIAL9)),
            0)
            << i;
    EXPECT_EQ(ca->textures, cb->textures);
    EXPECT_EQ(ca->adjacency, cb->adjacency);
    // Both containers have a skin or neither has one. With that settled, testing a alone is enough
    // for the early return.
    ASSERT_EQ(a->pSkinInfo != nullptr, b->pSkinInfo != nullptr);
    if (a->pSkinInfo == nullptr) return;
    ID3DXSkinInfo* sa = a->pSkinInfo;
    ID3DXSkinInfo* sb = b->pSkinInfo;
    ASSERT_EQ(sa->GetNumBones(), sb->GetNumBones());
    for (DWORD bone = 0; bone < sa->GetNumBones(); ++bone) {
        EXPECT_EQ(NameOf(sa->GetBoneName(bone)), NameOf(sb->GetBoneName(bone)));
        EXPECT_EQ(std::memcmp(sa->GetBoneOffsetMatrix(bone), sb->GetBoneOffsetMatrix(bone),
                              sizeof(D3DXMATRIX)),
                  0);
        const DWORD n = sa->GetNumBoneInfluences(bone);
        // The counts must agree before the vectors are filled: vb and wb are sized from the first
        // skin's n, and a larger count in the second would write past their ends.
        ASSERT_EQ(n, sb->GetNumBoneInfluences(bone));
        std::vector<DWORD> va(n), vb(n);
        std::vector<float> wa(n), wb(n);
        sa->GetBoneInfluence(bone, va.data(), wa.data());
        sb->GetBoneInfluence(bone, vb.data(), wb.data());
        EXPECT_EQ(va, vb);
        EXPECT_EQ(wa, wb);
    }
}

// Frames in the same tree with the same names and matrices, and the same mesh containers.
void ExpectSameFrames(D3DXFRAME* a, D3DXFRAME* b, const std::string& path, int* frames,
                      int* meshes) {
    // Walks two sibling chains in step until both have ended. If one is shorter, the ASSERT stops
    // the walk at that point, before the loop's step would read a sibling through a null pointer.
    for (; a != nullptr || b != nullptr; a = a->pFrameSibling, b = b->pFrameSibling) {
        ASSERT_TRUE(a != nullptr && b != nullptr) << "frame count differs under " << path;
        const std::string here = path + "/" + NameOf(a->Name);
        ASSERT_EQ(NameOf(a->Name), NameOf(b->Name)) << path;
        EXPECT_EQ(
            std::memcmp(&a->TransformationMatrix, &b->TransformationMatrix, sizeof(D3DXMATRIX)), 0)
            << here;
        // Counted for the caller, which checks the totals afterwards: two empty trees would
        // otherwise compare as equal without a single check having run.
        ++*frames;
        D3DXMESHCONTAINER* ca = a->pMeshContainer;
        D3DXMESHCONTAINER* cb = b->pMeshContainer;
        for (; ca != nullptr || cb != nullptr;
             ca = ca->pNextMeshContainer, cb = cb->pNextMeshContainer) {
            ASSERT_TRUE(ca != nullptr && cb != nullptr) << "mesh count differs in " << here;
            ExpectSameContainer(ca, cb, here);
            ++*meshes;
        }
        // Goes down one level with the extended path and the same counters. A failed ASSERT in the
        // child level ends that level, and this loop still goes on with the next sibling.
        ExpectSameFrames(a->pFrameFirstChild, b->pFrameFirstChild, here, frames, meshes);
    }
}

// Compares the animation sets by their names, periods and sampled poses, not by their stored keys,
// so what has to match is what playback would show.
void ExpectSameAnimations(ID3DXAnimationController* a, ID3DXAnimationController* b) {
    ASSERT_EQ(a->GetNumAnimationSets(), b->GetNumAnimationSets());
    for (UINT s = 0; s < a->GetNumAnimationSets(); ++s) {
        ComPtr<ID3DXAnimationSet> sa, sb;
        ASSERT_EQ(a->GetAnimationSet(s, sa.Put()), S_OK);
        ASSERT_EQ(b->GetAnimationSet(s, sb.Put()), S_OK);
        EXPECT_EQ(NameOf(sa->GetName()), NameOf(sb->GetName()));
        EXPECT_EQ(sa->GetPeriod(), sb->GetPeriod());
        ASSERT_EQ(sa->GetNumAnimations(), sb->GetNumAnimations());
        for (UINT i = 0; i < sa->GetNumAnimations(); ++i) {
            LPCSTR na = nullptr, nb = nullptr;
            sa->GetAnimationNameByIndex(i, &na);
            sb->GetAnimationNameByIndex(i, &nb);
            EXPECT_EQ(NameOf(na), NameOf(nb));
            // Times are mapped through GetPeriodicPosition first, so one that lies past a looping
            // set's period is folded back into it. The samples between round values make
            // interpolation between keys count as well as the keys. The results must match bit for
            // bit, without a tolerance.
            for (double t : {0.0, 0.13, 0.5, 0.77, 1.9}) {
                D3DXVECTOR3 s1, t1, s2, t2;
                D3DXQUATERNION r1, r2;
                sa->GetSRT(sa->GetPeriodicPosition(t), i, &s1, &r1, &t1);
                sb->GetSRT(sb->GetPeriodicPosition(t), i, &s2, &r2, &t2);
                EXPECT_EQ(std::memcmp(&s1, &s2, sizeof s1), 0);
                EXPECT_EQ(std::memcmp(&r1, &r2, sizeof r1), 0);
                EXPECT_EQ(std::memcmp(&t1, &t2, sizeof t1), 0);
            }
        }
    }
}

// Converts the text form. EXPECT is used because ASSERT needs a function returning void; after a
// failure the test runs on with whatever was written, and the converter's message is in the
// report.
std::string Binary(const std::string& text, int floatBits, int stringEndBytes = 2) {
    std::string out, error;
    EXPECT_TRUE(kqtools::XTextToBinary(text, floatBits, &out, &error, stringEndBytes)) << error;
    return out;
}

// The file with the size after its compressed header counting the inflated body alone.
std::string SizeOfBodyAlone(std::string compressed) {
    // The size is the 32-bit value at bytes 16 to 19, right after the 16-byte file header, and
    // normally counts that header too. Taking 16 off leaves the body: a stored 1016 becomes 1000.
    // The string is taken by value, so the caller's file keeps its own size.
    WriteLE32(compressed.data() + 16, ReadLE32(compressed.data() + 16) - 16);
    return compressed;
}

std::string Compressed(const std::string& file, std::size_t blockBytes) {
    std::string out, error;
    EXPECT_TRUE(kqtools::CompressXFile(file, blockBytes, &out, &error)) << error;
    return out;
}

// The text form is loaded once as the reference, and each other form is loaded and compared
// against it. The device is declared first and so outlives the loaded meshes, and each loaded form
// is freed at the end of its round while the reference stays.
TEST(XForms, DemoFigureLoadsTheSameFromEveryForm) {
    auto device = MakeDevice(64, 64);
    const std::string text = kqtools::WriteXText(kqtools::DemoFigureModel());
    LoadedForm reference;
    LoadForm(device.Get(), text, &reference);
    ASSERT_EQ(reference.hr, S_OK);
    ASSERT_TRUE(reference.controller);
    const std::string binary32 = Binary(text, 32);
    const struct {
        const char* what;
        std::string bytes;
        const char* format;
    } forms[] = {
        {"binary, 32-bit floats", binary32, "bin 0032"},
        {"binary, 64-bit floats", Binary(text, 64), "bin 0064"},
        {"binary, strings ended by 4 bytes", Binary(text, 32, 4), "bin 0032"},
        {"compressed text", Compressed(text, 4096), "tzip0032"},
        {"compressed binary", Compressed(binary32, 4096), "bzip0032"},
        {"compressed binary in small blocks", Compressed(binary32, 512), "bzip0032"},
        {"compressed text, size of the body alone", SizeOfBodyAlone(Compressed(text, 1024)),
         "tzip0032"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        // Bytes 8 to 15 of the header name the form and the float width. Checking them proves the
        // converter really made that form; a file left as text would load the same and pass
        // unnoticed.
        ASSERT_EQ(form.bytes.substr(8, 8), form.format);
        LoadedForm loaded;
        LoadForm(device.Get(), form.bytes, &loaded);
        ASSERT_EQ(loaded.hr, S_OK);
        int frames = 0, meshes = 0;
        ExpectSameFrames(reference.root, loaded.root, "", &frames, &meshes);
        // Lower bounds that show the comparison above had something to visit.
        EXPECT_GE(frames, 5);  // the figure's bones and camera
        EXPECT_GE(meshes, 1);
        ASSERT_TRUE(loaded.controller);
        ExpectSameAnimations(reference.controller.Get(), loaded.controller.Get());
    }
    // The binary form is the smaller one; compressed, both forms shrink further.
    EXPECT_LT(binary32.size(), text.size());
}

// Blocks smaller than the deflate window: a block's matches reach back into blocks well before
// the one just before it, which inflate as one history.
TEST(XForms, CompressedBlocksShareTheWholeWindow) {
    std::string body;
    // A fixed seed makes the data the same on each run. The multiplication wraps at 32 bits, and
    // the top byte is taken because the low bits of such a generator repeat after short periods.
    // Data like this hardly compresses by itself, so savings have to come from the repeats built
    // in below.
    std::uint32_t seed = 12345;
    auto random = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            s += static_cast<char>(seed >> 24);
        }
        return s;
    };
    const std::string a = random(3000), b = random(9000), c = random(14000);
    // The first 26000 bytes are new and the other 18000 repeat them. The second a and the piece of
    // b lie 26000 bytes after their sources, the third a 8000 after the second, and the piece of c
    // 24900 after its own. These distances are all inside deflate's 32768-byte window, yet longer
    // than a 4096-byte block.
    body = a + b + c + a + b.substr(0, 5000) + a + c.substr(100, 7000);
    const std::string file = "xof 0303bin 0032" + body;
    for (std::size_t blockBytes : {std::size_t{4096}, std::size_t{1024}}) {
        SCOPED_TRACE(blockBytes);
        const std::string compressed = Compressed(file, blockBytes);
        ASSERT_LT(compressed.size(), file.size() * 3 / 4);  // the repeats were found
        for (const std::string& form : {compressed, SizeOfBodyAlone(compressed)}) {
            std::vector<std::uint8_t> out;
            std::string why;
            // Both ways of counting the size must inflate to the same bytes. The 16-byte file
            // header is stepped over, so the input begins at the size field and the result is
            // compared with the body, not with the whole file.
            ASSERT_TRUE(platform::d3d9::xfile::InflateXBody(
                reinterpret_cast<const std::uint8_t*>(form.data()) + 16, form.size() - 16, &out,
                &why))
                << why;
            EXPECT_TRUE(out == std::vector<std::uint8_t>(body.begin(), body.end()));
        }
    }
}

// Template declarations as exporters write them (open "[...]", restricted "[Name <guid>, ...]",
// arrays) are skipped in the text form and in the binary form converted from it.
TEST(XForms, TemplateDeclarationsAreSkippedInEveryForm) {
    const std::string text =
        "xof 0303txt 0032\n"
        "template Frame {\n <3D82AB46-62DA-11CF-AB39-0020AF71E433>\n [...]\n}\n"
        "template Matrix4x4 {\n <F6F23F45-7686-11CF-8F52-0040333594A3>\n array FLOAT "
        "matrix[16];\n}\n"
        "template MeshMaterialList {\n <F6F23F42-7686-11CF-8F52-0040333594A3>\n DWORD nMaterials;\n"
        " DWORD nFaceIndexes;\n array DWORD faceIndexes[nFaceIndexes];\n"
        " [Material <3D82AB4D-62DA-11CF-AB39-0020AF71E433>]\n}\n"
        "Frame Root {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1;; }\n}\n";
    std::string binary, error;
    ASSERT_TRUE(kqtools::XTextToBinary(text, 32, &binary, &error)) << error;
    for (const std::string& file : {text, binary, Compressed(binary, 64)}) {
        platform::d3d9::xfile::XDocument doc;
        ASSERT_EQ(platform::d3d9::xfile::ReadXFile(file.data(), file.size(), &doc, &error),
                  platform::d3d9::xfile::XReadResult::kOk)
            << file.substr(8, 4) << ": " << error;
        // One object from a file with three templates and one frame shows that the declarations
        // left nothing behind.
        ASSERT_EQ(doc.objects.size(), 1u);
        EXPECT_EQ(doc.objects[0]->name, "Root");
        ASSERT_EQ(doc.objects[0]->members.size(), 1u);
        // The first twelve numbers are the matrix's upper three rows; index 12 begins the last
        // row, 4,5,6,1.
        EXPECT_EQ(doc.objects[0]->members[0].object->numbers[12], 4.0);
    }
}

// Binary token records written by hand.
class Tokens {
public:
    // Starts with the 16-byte file header, whose last four characters tell the reader the width of
    // the floats. The methods append a record and return the object, so records chain in file
    // order. Nothing checks that they form a valid file, which lets the tests also build broken
    // ones.
    explicit Tokens(const char* header = "xof 0303bin 0032") : bytes_(header) {}
    Tokens& Word(std::uint16_t v) { return Raw(&v, 2); }
    Tokens& Dword(std::uint32_t v) { return Raw(&v, 4); }
    // A 16-bit token, a 32-bit length and the characters, with no terminator: "n" becomes 01 00,
    // 01 00 00 00, 6E.
    Tokens& Name(const std::string& s) {
        Word(1).Dword(static_cast<std::uint32_t>(s.size()));
        bytes_ += s;
        return *this;
    }
    // endBytes: the separator that ends it as a 16- or a 32-bit token.
    Tokens& String(const std::string& s, int endBytes = 2, std::uint16_t separator = 20) {
        // Laid out like a name, but followed by a separator. Nothing in the record says whether
        // that separator takes 2 or 4 bytes, so the reader has to tell from what comes next. With
        // 4, the separator's value is followed by two zero bytes.
        Word(2).Dword(static_cast<std::uint32_t>(s.size()));
        bytes_ += s;
        return endBytes == 4 ? Dword(separator) : Word(separator);
    }
    Tokens& Integers(std::initializer_list<std::uint32_t> v) {
        Word(6).Dword(static_cast<std::uint32_t>(v.size()));
        for (std::uint32_t x : v) Dword(x);
        return *this;
    }
    Tokens& Floats(std::initializer_list<float> v) {
        Word(7).Dword(static_cast<std::uint32_t>(v.size()));
        for (float x : v) Raw(&x, 4);
        return *this;
    }
    // Uses the same token as Floats, as the width comes from the header alone. It therefore needs
    // a "0064" header: under "0032" a list of two would be read as 8 bytes and the other 8 taken
    // for tokens.
    Tokens& Doubles(std::initializer_list<double> v) {
        Word(7).Dword(static_cast<std::uint32_t>(v.size()));
        for (double x : v) Raw(&x, 8);
        return *this;
    }
    Tokens& Guid() {
        Word(5);
        bytes_.append(16, '\x5A');
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    Tokens& Raw(const void* p, std::size_t n) {
        bytes_.append(static_cast<const char*>(p), n);  // the test runs little-endian
        return *this;
    }
    std::string bytes_;
};

// template Thing { <guid> DWORD n; array FLOAT v[n]; [...] }
Tokens& OpenTemplate(Tokens& t) {
    // Appends the whole declaration, closing brace included, to the caller's tokens. The codes
    // follow the text form above: 31 is the template keyword, 10 and 11 the braces, 41 and 42 the
    // types, 52 the array, 14 and 15 the square brackets, 20 the semicolon, and 18 three times the
    // dots.
    t.Word(31).Name("Thing").Word(10).Guid();
    t.Word(41).Name("n").Word(20);
    t.Word(52).Word(42).Name("v").Word(14).Name("n").Word(15).Word(20);
    t.Word(14).Word(18).Word(18).Word(18).Word(15);
    return t.Word(11);
}

TEST(XForms, BinaryTokenRecordsReadAsTheFormatDefinesThem) {
    using platform::d3d9::xfile::XDocument;
    using platform::d3d9::xfile::XReadResult;
    Tokens t;
    OpenTemplate(t);
    // Thing First { <guid> 3 ints, 2 floats, "text", single integer 9, Inner { 1.5 } }
    t.Name("Thing")
        .Name("First")
        .Word(10)
        .Guid()
        .Integers({7, 0, 4000000000u})
        .Floats({0.5f, -2.25f});
    // The quotation marks go in unescaped, since the length and not a closing quote ends a binary
    // string.
    t.String("a \"quoted\" text").Word(3).Dword(9);
    t.Name("Inner").Word(10).Floats({1.5f}).Word(11).Word(11);
    // Other { { First } } with an empty list on the way.
    t.Name("Other").Word(10).Integers({}).Word(10).Name("First").Word(11).Word(11);
    XDocument doc;
    std::string error;
    ASSERT_EQ(platform::d3d9::xfile::ReadXFile(t.bytes().data(), t.bytes().size(), &doc, &error),
              XReadResult::kOk)
        << error;
    ASSERT_EQ(doc.objects.size(), 2u);
    const auto& first = *doc.objects[0];
    EXPECT_EQ(first.type, "Thing");
    EXPECT_EQ(first.name, "First");
    // Integer lists, float lists and the single integer end up in one list in file order, with the
    // 9 last although a string stands before it. 4000000000 does not fit a signed 32-bit integer,
    // so it shows that integers are read as unsigned. The floats are exact in binary and can be
    // compared with ==.
    EXPECT_EQ(first.numbers, (std::vector<double>{7, 0, 4000000000.0, 0.5, -2.25, 9}));
    EXPECT_EQ(first.strings, (std::vector<std::string>{"a \"quoted\" text"}));
    ASSERT_EQ(first.members.size(), 1u);
    EXPECT_EQ(first.members[0].object->numbers, (std::vector<double>{1.5}));
    ASSERT_EQ(doc.objects[1]->members.size(), 1u);
    // Compares addresses: the name in braces must resolve to the object already read, not to a
    // copy of it.
    EXPECT_EQ(doc.objects[1]->members[0].object, &first);

    // Strings ended by 32-bit separators, before a number, a string, a list and the close.
    Tokens wideEnds;
    // One file mixes both widths, as "four" ends with 2 bytes among strings ended by 4, so the
    // width has to be found string by string. The empty string must still give an entry of its
    // own.
    wideEnds.Name("Thing").Word(10).String("one", 4).Word(3).Dword(5).String("two", 4, 19);
    wideEnds.String("three", 4)
        .Integers({6})
        .String("", 4)
        .String("four")
        .String("five", 4)
        .Word(11);
    ASSERT_EQ(platform::d3d9::xfile::ReadXFile(wideEnds.bytes().data(), wideEnds.bytes().size(),
                                               &doc, &error),
              XReadResult::kOk)
        << error;
    EXPECT_EQ(doc.objects[0]->strings,
              (std::vector<std::string>{"one", "two", "three", "", "four", "five"}));
    EXPECT_EQ(doc.objects[0]->numbers, (std::vector<double>{5, 6}));

    // 64-bit floats under the header's "0064".
    Tokens wide("xof 0303bin 0064");
    // Neither value survives a detour through a 32-bit float: 0.1 would come back slightly
    // different and 1e300 is far beyond its range.
    wide.Name("Thing").Word(10).Doubles({0.1, 1e300}).Word(11);
    ASSERT_EQ(
        platform::d3d9::xfile::ReadXFile(wide.bytes().data(), wide.bytes().size(), &doc, &error),
        XReadResult::kOk)
        << error;
    EXPECT_EQ(doc.objects[0]->numbers, (std::vector<double>{0.1, 1e300}));
}

TEST(XForms, BrokenBinaryAndCompressedFilesAreRefusedWithTheReason) {
    using platform::d3d9::xfile::XDocument;
    using platform::d3d9::xfile::XReadResult;
    // Opens a Thing and leaves it open for the broken part to follow. The lambda returns a copy,
    // as its return type drops the reference; a reference to the parameter t would dangle.
    auto object = [](Tokens t) { return t.Name("Thing").Word(10); };
    std::string listPastTheEnd = object(Tokens()).bytes();
    // The list claims 16 integers, 64 bytes, and 12 follow. The explicit length 6 is needed
    // because the literal contains zero bytes, at the first of which the string would otherwise
    // end.
    listPastTheEnd += std::string("\x06\x00\x10\x00\x00\x00", 6) + std::string(12, '\0');
    std::string nameTooLong = Tokens().bytes() + std::string(
                                                     "\x01\x00\xFF\xFF\xFF\x7F"
                                                     "Thing",
                                                     11);
    std::string floatsPastTheEnd = object(Tokens("xof 0303bin 0064")).bytes();
    // Two 64-bit floats need 16 bytes and 12 follow. Read as 32-bit floats the list would fit, so
    // the refusal also depends on the header's width being used.
    floatsPastTheEnd += std::string("\x07\x00\x02\x00\x00\x00", 6) + std::string(12, '\0');
    Tokens notFinite = object(Tokens());
    notFinite.Floats({1.0f, std::numeric_limits<float>::infinity()}).Word(11);
    Tokens unknownToken = object(Tokens());
    unknownToken.Word(99).Word(11);
    Tokens stringWithoutEnd = object(Tokens());
    stringWithoutEnd.Word(2).Dword(1);
    std::string stringCut = stringWithoutEnd.bytes() + "x";
    Tokens unclosed = object(Tokens());
    unclosed.Integers({1, 2});
    Tokens unclosedAfterString = object(Tokens());
    // Here the string itself is complete with its 4-byte end and the file stops right after it, so
    // the reason must be the open object and not an unreadable token.
    unclosedAfterString.String("last", 4);
    const std::string text = kqtools::WriteXText(kqtools::DemoFigureModel());
    const std::string good = Compressed(text, 1024);
    auto changed = [&](std::size_t at, char to) {
        std::string s = good;
        s[at] = to;
        return s;
    };
    std::string sizeTooLarge = good;
    // Byte 19 is the highest byte of the little-endian size, so 0x10 there makes it at least
    // 0x10000000, which is 268435456.
    sizeTooLarge[19] = '\x10';  // 256 MiB and more
    auto sized = [&](int change) {
        std::string s = good;
        // A negative change works through unsigned wrap-around. The stored size is the body plus
        // 16, so -8 falls between the two accepted counts, and -17 is one below the body. A change
        // of -16 would be the accepted count of the body alone.
        WriteLE32(s.data() + 16, ReadLE32(good.data() + 16) + change);
        return s;
    };
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"integer list past the end", listPastTheEnd, "unreadable token"},
        {"name longer than the file", nameTooLong, "unreadable token"},
        {"64-bit float list past the end", floatsPastTheEnd, "unreadable token"},
        {"infinite float", notFinite.bytes(), "unreadable token"},
        {"unknown token", unknownToken.bytes(), "unreadable token"},
        {"string without its separator", stringCut, "unreadable token"},
        {"object not closed", unclosed.bytes(), "ends inside an object"},
        {"object not closed after a string", unclosedAfterString.bytes(), "ends inside an object"},
        {"compressed without its size", good.substr(0, 18), "without its size"},
        {"compressed block cut short", good.substr(0, good.size() - 1), "cut short"},
        {"block without CK", changed(24, 'X'), "CK mark"},
        {"broken deflate data", changed(26, static_cast<char>(good[26] ^ 0xFF)), "inflate"},
        {"size past the limit", sizeTooLarge, "too large"},
        {"size larger than the blocks", sized(1), "smaller than the file's size"},
        {"size between the body's and the file's", sized(-8), "does not give"},
        {"size one less than the body's", sized(-17), "larger than the file's size"},
        {"text under a binary header", text.substr(0, 8) + "bin " + text.substr(12),
         "unreadable token"},
    };
    // Document and message are new for each case, so a reason left by an earlier case cannot
    // satisfy the search. A refused file must also leave no objects, even where the error comes
    // after an object has been opened.
    for (const auto& c : cases) {
        XDocument doc;
        std::string error;
        EXPECT_EQ(platform::d3d9::xfile::ReadXFile(c.bytes.data(), c.bytes.size(), &doc, &error),
                  XReadResult::kMalformed)
            << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(doc.objects.empty()) << c.what;
    }
}

}  // namespace

// Scene files: chunk lists with odd sizes and repeated tags, the leading bytes of older versions,
// node links, empty subsets, MD5 texts and the limits a file must keep.
#include <cstring>
#include <functional>
#include <string>

#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "scene3d/chunk_list.h"
#include "scene3d/render_scene.h"
#include "scene3d_fixture.h"

namespace {

using namespace kqtools;
using s3dtest::Scene3dTest;

// Takes ints so that one list can mix tag letters and numbers; each value is cut to its low byte.
std::vector<BYTE> Bytes(std::initializer_list<int> list) {
    std::vector<BYTE> v;
    for (int b : list) v.push_back(static_cast<BYTE>(b));
    return v;
}

// Chunks of 3, 2 and 1 data bytes take 8 + 3 + 1 = 12, 8 + 2 = 10 and 8 + 1 + 1 = 10 bytes, so the
// nodes start at 0, 12 and 22. Find starts from the first node, while FindNext goes on from the
// node found last, which is how the second "AAAA" is reached.
TEST(ChunkList, OddSizesArePaddedAndTagsFoundInTurn) {
    std::vector<BYTE> block;
    for (const auto& c : {WedChunk("AAAA", Bytes({1, 2, 3})), WedChunk("BBBB", Bytes({4, 5})),
                          WedChunk("AAAA", Bytes({6}))})
        block.insert(block.end(), c.begin(), c.end());
    ASSERT_EQ(block.size(), 12u + 10u + 10u) << "pad bytes after the odd sizes";
    block.pop_back();  // the last pad may be missing at the end of a list

    // The block now has 31 bytes: the last chunk's 8 + 1 bytes end exactly there and only its pad
    // is gone.
    CMMChankCheck list;
    ASSERT_EQ(list.ParseMemory(block.data(), static_cast<DWORD>(block.size())), CHUNK_OK);
    ASSERT_EQ(list.Nodes().size(), 3u);
    EXPECT_EQ(list.Nodes()[1].offset, 12u);
    EXPECT_EQ(list.Nodes()[2].offset, 22u);
    EXPECT_EQ(list.Nodes()[0].length, 11u) << "size + 8, the pad not counted";

    const ChunkNode* first = list.Find(MakeChunkTag('A', 'A', 'A', 'A'));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->offset, 0u);
    const ChunkNode* second = list.FindNext(MakeChunkTag('A', 'A', 'A', 'A'));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->offset, 22u);
    EXPECT_EQ(list.Data(second)[0], 6);
    EXPECT_EQ(list.FindNext(MakeChunkTag('A', 'A', 'A', 'A')), nullptr);
    list.Find(MakeChunkTag('B', 'B', 'B', 'B'));
    EXPECT_EQ(list.FindNext(0)->offset, 22u) << "tag 0 matches any node";
}

TEST(ChunkList, SizesThatLeaveTheListAreRefused) {
    // The first size asks for 8 + 9 = 17 bytes in a block of 10. The second list starts with a
    // valid empty chunk of 8 bytes and leaves 2, too few for a header; the good first node is
    // dropped as well.
    for (const std::vector<BYTE>& block :
         {Bytes({'A', 'A', 'A', 'A', 9, 0, 0, 0, 1, 2}),         // size past the end
          Bytes({'A', 'A', 'A', 'A', 0, 0, 0, 0, 'B', 'B'})}) {  // half a header
        CMMChankCheck list;
        EXPECT_EQ(list.ParseMemory(block.data(), static_cast<DWORD>(block.size())), CHUNK_BAD_DATA);
        EXPECT_TRUE(list.IsEmpty());
    }
}

// The file holds 12 + 10 - 1 = 21 bytes, the last pad missing. The length of 100 acts as an upper
// bound: parsing ends with the file, here after complete chunk data.
TEST(ChunkList, TheEndOfTheFileEndsAFileList) {
    TestFolder folder;
    std::vector<BYTE> bytes = WedChunk("AAAA", Bytes({1, 2, 3}));
    const std::vector<BYTE> b = WedChunk("BBBB", Bytes({4}));
    bytes.insert(bytes.end(), b.begin(), b.end());
    bytes.pop_back();
    TestFolder::WriteFile(folder / "list.bin", bytes);
    HANDLE file = CreateFileA(platform::ToProgramPath(folder / "list.bin").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CMMChankList list;
    EXPECT_EQ(list.ParseFile(file, 100), CHUNK_OK) << "a length beyond the file";
    EXPECT_EQ(list.Nodes().size(), 2u);
    EXPECT_EQ(list.Seek(&list.Nodes()[1], 8), file);
    CloseHandle(file);
}

TEST(ChunkList, AFileListStartsAtTheFilePositionAndKeepsToItsLength) {
    TestFolder folder;
    std::vector<BYTE> bytes = Bytes({9, 9, 9, 9});  // not part of the list
    for (const auto& c : {WedChunk("AAAA", Bytes({1, 2, 3})), WedChunk("BBBB", Bytes({4, 5}))})
        bytes.insert(bytes.end(), c.begin(), c.end());
    TestFolder::WriteFile(folder / "list.bin", bytes);
    HANDLE file = CreateFileA(platform::ToProgramPath(folder / "list.bin").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CMMChankList list;
    // ParseFile takes the current file position as the start of the list, so the four bytes in
    // front must be skipped first.
    SetFilePointer(file, 4, nullptr, FILE_BEGIN);
    ASSERT_EQ(list.ParseFile(file, 22), CHUNK_OK);
    ASSERT_EQ(list.Nodes().size(), 2u);
    EXPECT_EQ(list.Nodes()[1].offset, 12u);
    EXPECT_EQ(list.Nodes()[1].length, 10u);
    // Node offsets count from the start of the list, not of the file, and the 8 skips the header:
    // the data lies at 4 + 12 + 8 = 24.
    ASSERT_EQ(list.Seek(list.Find(MakeChunkTag('B', 'B', 'B', 'B')), 8), file);
    BYTE data[2] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, data, 2, &got, nullptr));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(data[0], 4);
    EXPECT_EQ(data[1], 5);

    // One byte less and the second chunk leaves the list.
    SetFilePointer(file, 4, nullptr, FILE_BEGIN);
    // "BBBB" has an even size and thus no pad to lose, so at 21 bytes its data itself is cut. The
    // nodes of the earlier parse are dropped too.
    EXPECT_EQ(list.ParseFile(file, 21), CHUNK_BAD_DATA);
    EXPECT_TRUE(list.IsEmpty());
    CloseHandle(file);
}

TEST(ChunkList, ABlockIsReadWholeAndAnEmptyLastChunkCounts) {
    TestFolder folder;
    std::vector<BYTE> bytes = WedChunk("AAAA", Bytes({1, 2, 3}));
    const std::vector<BYTE> empty = WedChunk("BBBB", {});
    bytes.insert(bytes.end(), empty.begin(), empty.end());
    ASSERT_EQ(bytes.size(), 20u);
    TestFolder::WriteFile(folder / "block.bin", bytes);
    HANDLE file = CreateFileA(platform::ToProgramPath(folder / "block.bin").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CMMChankCheck check;
    // ReadChunk keeps the block in memory, so Data works on it, and it moves the file position to
    // 20, the end of the file, where the later ReadChunk starts.
    ASSERT_EQ(check.ReadChunk(file, 20), CHUNK_OK);
    ASSERT_EQ(check.Nodes().size(), 2u);
    EXPECT_EQ(check.Data(check.Find(MakeChunkTag('A', 'A', 'A', 'A')))[2], 3);
    const ChunkNode* last = check.FindNext(0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->offset, 12u);
    EXPECT_EQ(last->length, 8u);
    EXPECT_EQ(check.FindNext(0), nullptr) << "nothing after the last node";
    // At the end of the file nothing is read and nothing of the earlier list is kept.
    EXPECT_EQ(check.ReadChunk(file, 20), CHUNK_OK);
    EXPECT_TRUE(check.IsEmpty());

    // The position still stands at the end of the file, where ParseFile would not see the two
    // chunks, so it is put back before each parse.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    CMMChankList list;
    EXPECT_EQ(list.ParseFile(file, 20), CHUNK_OK);
    EXPECT_EQ(list.Nodes().size(), 2u);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(list.ParseFile(file, 19), CHUNK_BAD_DATA) << "seven bytes cannot hold a header";
    CloseHandle(file);

    // 14 bytes are the first chunk's 12 and 2 of the next header. A file may end between chunks,
    // but not inside a header.
    bytes.resize(14);  // the file ends inside the second header
    TestFolder::WriteFile(folder / "cut.bin", bytes);
    file = CreateFileA(platform::ToProgramPath(folder / "cut.bin").c_str(), GENERIC_READ,
                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(list.ParseFile(file, 40), CHUNK_BAD_DATA) << "a header cut by the end of the file";
    CloseHandle(file);
}

class SceneFile : public Scene3dTest {
protected:
    void SetUp() override {
        useController = false;
        Scene3dTest::SetUp();
    }
    // Writes the scene as "room.wed" and opens and reads it; the first failure is returned.
    HRESULT Load(const WedScene& scene) { return LoadBytes(BuildWed(scene)); }
    // ReadScene runs only after OpenFile succeeded, so the returned code may come from either
    // call; tests that must tell them apart make the calls themselves.
    HRESULT LoadBytes(const std::vector<BYTE>& bytes) {
        WriteArchive({{"room.wed", bytes}});
        HRESULT hr = render.OpenFile("o3d.arc", "room.wed");
        if (SUCCEEDED(hr)) hr = render.ReadScene();
        return hr;
    }
    HRESULT LoadChecked(const WedScene& scene) {
        HRESULT hr = Load(scene);
        if (SUCCEEDED(hr)) hr = render.ReadCheckedObjects();
        if (SUCCEEDED(hr)) hr = render.ReadCheckedTextureNames();
        if (SUCCEEDED(hr)) hr = render.ReadCheckedInfo();
        return hr;
    }
    // One object serves all loads of a test, so a later load also shows whether anything of an
    // earlier file is left over.
    CRenderScene render;
};

// No value for the version gives a file without its version chunk. The named point gives the tests
// something to find in the map, behind the leading bytes.
WedScene WithMap(std::optional<DWORD> version) {
    WedScene s = s3dtest::SmallScene();
    s.version = version;
    WedPoint p;
    p.name = "door";
    p.position = std::array<float, 3>{1, 2, 3};
    s.points = {p};
    return s;
}

TEST_F(SceneFile, OlderVersionsSkipTheLeadingBytesOfSceneAndMap) {
    for (std::optional<DWORD> version :
         {std::optional<DWORD>(), std::optional<DWORD>(0x10001), std::optional<DWORD>(0x10002),
          std::optional<DWORD>(0x20000)}) {
        SCOPED_TRACE(version ? *version : 0);
        // Skipping a wrong number of bytes would put the reader off the chunk borders, so finding
        // the materials and the point shows that scene and map were both entered at the right
        // place.
        ASSERT_EQ(LoadChecked(WithMap(version)), S_OK);
        EXPECT_EQ(render.GetData()->Materials().Count(), 2u);
        ASSERT_EQ(render.GetData()->Points().size(), 1u);
        EXPECT_EQ(render.GetData()->Points()[0].name, "door");
        EXPECT_EQ(render.GetData()->Points()[0].position[2], 3.0f);
    }
    // The order above opens a file without "VERA" after one of 0x10002 on the same scene: the
    // version of the earlier file is not kept.
    ASSERT_EQ(Load(WithMap(0x10002)), S_OK);
    EXPECT_EQ(Load(WithMap(std::nullopt)), S_OK);
}

TEST_F(SceneFile, NodesKeepAtMostEightLinks) {
    WedScene s = s3dtest::SmallScene();
    WedNode many, few;
    // A link is 12 bytes. The node claims 12 links, carries bytes for 10, numbered 0 to 119, and
    // keeps 8, so the last kept byte is 7 * 12 + 11 = 95.
    many.linkCount = 12;
    for (int i = 0; i < 10 * 12; ++i) many.lines.push_back(static_cast<BYTE>(i));
    // With the same 120 bytes but a count of 2, only bytes 0 to 23 are used: links[2][0] is 0 and
    // not 24.
    few.linkCount = 2;
    few.lines = many.lines;
    s.nodes = {many, few};
    ASSERT_EQ(Load(s), S_OK);
    const auto& nodes = render.GetData()->Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].LinkCount(), 8u);
    EXPECT_EQ(nodes[0].links[7][11], 7 * 12 + 11);
    EXPECT_EQ(nodes[1].LinkCount(), 2u);
    EXPECT_EQ(nodes[1].links[1][0], 12);
    EXPECT_EQ(nodes[1].links[2][0], 0) << "entries not filled stay zero";
}

TEST_F(SceneFile, AnEmptyIndexListMakesASubsetWithoutTriangles) {
    WedScene s = s3dtest::SmallScene();
    s.meshes[0].subsets[0].indices.clear();
    ASSERT_EQ(Load(s), S_OK);
    ASSERT_EQ(render.GetData()->Meshes()[0]->subsetCount, 1);
    EXPECT_EQ(render.GetData()->Meshes()[0]->subsets[0].triangles, 0u);
}

TEST_F(SceneFile, AFileWithoutMd5ParsesButDoesNotOpen) {
    WedScene s = s3dtest::SmallScene();
    s.writeMd5 = false;
    // OpenFile itself reports the missing text, after parsing. The data stays open although the
    // call failed, so IsOpen does not tell whether OpenFile succeeded.
    WriteArchive({{"room.wed", BuildWed(s)}});
    EXPECT_EQ(render.OpenFile("o3d.arc", "room.wed"), E_FAIL);
    EXPECT_NE(std::strstr(render.GetLastErrorText(), KQ_CP932("MD5 が保存されていません")),
              nullptr);
    EXPECT_TRUE(render.GetData()->IsOpen()) << "the chunks were read";
    EXPECT_FALSE(render.GetData()->HasMd5());
}

TEST_F(SceneFile, AChangedObjectByteFailsOnlyTheCheckedObjects) {
    std::vector<BYTE> bytes = BuildWed(s3dtest::SmallScene());
    const size_t objs = FindWedChunk(bytes, "OBJS");
    ASSERT_NE(objs, std::string::npos);
    // One flipped bit leaves the sizes intact, so the chunk still parses and only its hash
    // differs. The 8 passes over the chunk header.
    bytes[objs + 8 + 4 + 3 + 1] ^= 0x01;  // after the name "box": the priority
    ASSERT_EQ(LoadBytes(bytes), S_OK) << "the unchecked read takes the object as it is";
    // This call compares the hash, which ReadScene does not. The mesh count stays at 2 because the
    // second read replaces the meshes instead of adding to them. Texture names and info are
    // checked on their own, so they still pass.
    EXPECT_EQ(render.ReadCheckedObjects(), E_FAIL);
    EXPECT_EQ(render.GetData()->Materials().Count(), 2u) << "materials were read again";
    EXPECT_EQ(render.GetData()->Meshes().size(), 2u) << "meshes were read again";
    EXPECT_EQ(render.ReadCheckedTextureNames(), S_OK);
    EXPECT_EQ(render.ReadCheckedInfo(), S_OK);
}

TEST_F(SceneFile, OddChunksAreFoundAfterTheirPadAndHashedWithoutIt) {
    WedScene s = s3dtest::SmallScene();
    s.writeInfo = false;
    // With 175 data bytes PROJ takes 8 + 175 + 1 = 184 bytes; without the pad INFO holds 183,
    // again an odd size. The inner pad may be missing because PROJ ends its list, but the outer
    // one must be skipped to reach the next chunk.
    std::vector<BYTE> proj(175, 0);
    float fov = 30;
    std::memcpy(proj.data(), &fov, 4);
    std::vector<BYTE> info = WedChunk("PROJ", proj);
    info.pop_back();  // 183 bytes: INFO is odd and takes a pad byte
    s.extraBody = {{"INFO", info}};
    ASSERT_EQ(LoadChecked(s), S_OK)
        << "the chunks after the odd one are found, and its text matches";
    EXPECT_TRUE(render.GetData()->HasProjection());
    EXPECT_EQ(render.GetData()->Materials().Count(), 2u);
}

TEST_F(SceneFile, BodyChunksMayStandBesideTheScene) {
    WedScene s = s3dtest::SmallScene();
    // The body chunks then lie next to "SCEN" instead of inside it, and the checked reads must
    // find them there too.
    s.bodyAtTop = true;
    ASSERT_EQ(LoadChecked(s), S_OK);
    EXPECT_EQ(render.GetData()->Objects().size(), 2u);
}

// One broken file: change edits a fresh small scene, stage is the last call to make, and expected
// is the code of the call that ended the chain.
struct Limit {
    const char* what;
    std::function<void(WedScene&)> change;
    HRESULT expected;
    int stage;  // 0 OpenFile, 1 ReadScene, 2 ReadCheckedObjects
};

TEST_F(SceneFile, FilesThatBreakTheLimitsAreRefused) {
    // The overrides write a count or size that contradicts the content; the other changes alter
    // the content itself. Six bytes are one triangle of three two-byte indices, so four indices
    // give 8 bytes and are refused. The short MD5 text matters only to the checked read, hence its
    // own code and stage 2.
    const Limit limits[] = {
        {"more meshes than ELEM counts", [](WedScene& s) { s.meshCountOverride = 1; }, E_BAD_RECORD,
         1},
        {"more objects than OBJ counts", [](WedScene& s) { s.objectCountOverride = 1; },
         E_BAD_RECORD, 1},
        {"more INDX than the subset count",
         [](WedScene& s) { s.meshes[0].subsetCountOverride = 0; }, E_BAD_RECORD, 1},
        {"index bytes not a multiple of 6",
         [](WedScene& s) { s.meshes[0].subsets[0].indices.resize(4); }, E_BAD_RECORD, 1},
        {"index bytes past the chunk",
         [](WedScene& s) { s.meshes[0].subsets[0].indexBytesOverride = 600; }, E_BAD_RECORD, 1},
        {"a vertex size of 0", [](WedScene& s) { s.meshes[0].fvf = 0; }, E_BAD_RECORD, 1},
        {"a material name of 256 bytes", [](WedScene& s) { s.materials[0].name.assign(256, 'm'); },
         E_BAD_RECORD, 1},
        {"a mesh name of 260 bytes", [](WedScene& s) { s.meshes[0].name.assign(260, 'm'); },
         E_BAD_RECORD, 1},
        {"a texture name of 512 bytes", [](WedScene& s) { s.textures[0].assign(512, 't'); },
         E_BAD_RECORD, 1},
        {"an MD5 text of 16 bytes", [](WedScene& s) { s.shortMd5 = {"SURF"}; }, E_FAIL, 2},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.what);
        WedScene s = s3dtest::SmallScene();
        limit.change(s);
        WriteArchive({{"room.wed", BuildWed(s)}});
        HRESULT hr = render.OpenFile("o3d.arc", "room.wed");
        if (limit.stage >= 1 && SUCCEEDED(hr)) hr = render.ReadScene();
        if (limit.stage >= 2 && SUCCEEDED(hr)) hr = render.ReadCheckedObjects();
        EXPECT_EQ(hr, limit.expected);
    }
    // A chunk size that leaves the file, and one that leaves its parent chunk.
    std::vector<BYTE> bytes = BuildWed(s3dtest::SmallScene());
    const size_t scen = FindWedChunk(bytes, "SCEN");
    // The size is in bytes 4 to 7, lowest first. Byte 6 at 0x40 makes it at least 0x400000, about
    // 4 MB. Further down, byte 5 at 0x10 makes it at least 0x1000 = 4096, enough to leave the
    // parent of "MTRL".
    bytes[scen + 6] = 0x40;
    EXPECT_EQ(LoadBytes(bytes), E_BAD_RECORD);
    bytes = BuildWed(s3dtest::SmallScene());
    const size_t mtrl = FindWedChunk(bytes, "MTRL");
    bytes[mtrl + 5] = 0x10;
    EXPECT_EQ(LoadBytes(bytes), E_BAD_RECORD);
}

TEST_F(SceneFile, ALooseFileInTheDataFolderTakesTheMembersPlace) {
    // The folder is the archive name without its extension, "o3d" for "o3d.arc". This test writes
    // no archive, so the reads must come from this file.
    TestFolder::WriteFile(folder / "o3d/room.wed", BuildWed(s3dtest::SmallScene()));
    ASSERT_EQ(render.OpenFile("o3d.arc", "room.wed"), S_OK) << "no archive at all";
    ASSERT_EQ(render.ReadScene(), S_OK);
    ASSERT_EQ(render.ReadCheckedObjects(), S_OK);
    EXPECT_EQ(render.GetData()->Objects().size(), 2u);
    EXPECT_STREQ(render.GetMemberPath(), "o3d\\room.wed");
}

}  // namespace

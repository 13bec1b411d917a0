/*
 * Turns an open scene file into materials, texture names, meshes, objects, map points and nodes,
 * and camera and view records. Open indexes the chunk headers and reads the version and the digest
 * texts; FindBodyChunk then brings one chunk into memory, and a loader walks it with nested chunk
 * lists and a ChunkCursor. LoadBody runs its loaders in order of dependence and ends in
 * LinkObjects, which ties objects to meshes and builds the draw list, while LoadBaseData reads MAP
 * and INFO. Malformed records set badData_, which outlives Close, so the owner can tell bad data
 * from other failures.
 */
#include "scene3d/scene_data.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/report.h"
#include "data/md5.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"

namespace {

// The log formats begin with the loader's name and a 32-bit address, so the Log calls pass these
// two first, ahead of the values of the single line.
const char* const kLogStart = KQ_CP932("%s - [0x%08X] 実行開始");
const char* const kLogSeek = KQ_CP932("%s - [0x%08X] チャンクのメモリシークに失敗");
const char* const kLogNoMaterial =
    KQ_CP932("%s - [0x%08X] ロードするマテリアルがありません。処理はスキップされました。");
const char* const kLogNoTexture =
    KQ_CP932("%s - [0x%08X] ロードするテクスチャがありません。処理はスキップされました。");
const char* const kLogNoElement =
    KQ_CP932("%s - [0x%08X] ロードするエレメントがありません。処理はスキップされました。");
const char* const kLogNoObject =
    KQ_CP932("%s - [0x%08X] ロードするオブジェクトがありません。処理はスキップされました。");
const char* const kLogLoadMaterial =
    KQ_CP932("%s - [0x%08X] - マテリアルのロードを開始。 ロード対象 = %d");
const char* const kLogLoadTexture =
    KQ_CP932("%s - [0x%08X] - テクスチャのロードを開始。 ロード対象 = %d");
const char* const kLogLoadElement =
    KQ_CP932("%s - [0x%08X] - エレメントのロードを開始。 ロード対象 = %d");
const char* const kLogParse = KQ_CP932("%s - [0x%08X] - チャンクの解析に失敗");
const char* const kLogParseSub = KQ_CP932("%s - [0x%08X] - サブチャンクの解析に失敗");
const char* const kLogElementMemory = KQ_CP932("%s - [0x%08X] - エレメントメモリの確保に失敗");
const char* const kLogObjectMemory = KQ_CP932("%s - [0x%08X] エレメントメモリの確保に失敗");
const char* const kLogMaterial = "%s - [0x%08X] - [%2d/%2d] %s - ( img1 = %s ) / ( img2 = %s )";
const char* const kLogTexture = "%s - [0x%08X] - [%2d/%2d] %s";
const char* const kLogMesh =
    "%s - [0x%08X] - [%2d/%2d] %s - FVF = 0x%08X, VertexNum = %d, Subset = %d, ";
const char* const kLogSubset = "%s - [0x%08X] - [%2d/%2d] - IndexNum = %d, %s";
const char* const kLogObject =
    "%s - [0x%08X] - [%2d/%2d] %s - Prio. %d, Pos (%7.2f, %7.2f, %7.2f), Rot (%7.2f, %7.2f, "
    "%7.2f), scale (%7.2f, "
    "%7.2f, %7.2f)";
const char* const kLogEndMaterial =
    KQ_CP932("%s - [0x%08X] - マテリアルのロードを完了しました。 ロード対象 = %d");
const char* const kLogEndTexture =
    KQ_CP932("%s - [0x%08X] - テクスチャのロードを完了しました。 ロード対象 = %d");
const char* const kLogEndElement =
    KQ_CP932("%s - [0x%08X] - エレメントのロードを完了しました。 ロード対象 = %d");

constexpr const char* kLoadMaterial = "CRenderObjectScene::LoadMaterial";
constexpr const char* kLoadTexture = "CRenderObjectScene::LoadTexture";
constexpr const char* kLoadElement = "CRenderObjectScene::LoadElement";
constexpr const char* kLoadObject = "CRenderObjectScene::LoadObject";

// Indexed by the same numbers that callers give to CheckMd5, so the order here must match the MD5_
// constants; a swapped pair would compare a chunk with another chunk's digest.
constexpr DWORD kMd5Tags[MD5_COUNT] = {TAG_VERA, TAG_SCEN, TAG_ELEM, TAG_OBJ,
                                       TAG_SURF, TAG_TXTR, TAG_MAP,  TAG_INFO};

// The formats print this with %08X, which takes 32 bits, so the pointer is cut to its low half
// where pointers are wider. It is a label for the log and must not be turned back into a pointer.
DWORD TableAddress(const void* table) {
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(table));
}

// A counted name of at most limit bytes.
bool ReadName(ChunkCursor& c, DWORD limit, std::string* out) {
    // The layout is a u32 length, then that many bytes without a terminator. A length above limit
    // or beyond the data fails with out unchanged, though the length field has been taken by then;
    // callers give up on the record in that case.
    DWORD length = 0;
    if (!c.U32(&length) || length > limit || length > c.Left()) return false;
    out->assign(reinterpret_cast<const char*>(c.Here()), length);
    return c.Skip(length);
}

bool ReadColour(ChunkCursor& c, D3DCOLORVALUE* v) {
    return c.F32(&v->r) && c.F32(&v->g) && c.F32(&v->b) && c.F32(&v->a);
}

bool ReadCommands(const BYTE* data, DWORD size, std::vector<SceneCommand>* out) {
    ChunkCursor c(data, size);
    DWORD count = 0;
    // Dividing the bytes left, instead of multiplying count, keeps a huge count from overflowing
    // the test. It also bounds the resize below, and it is why the reads in the loop go without
    // checks.
    if (!c.U32(&count) || count > c.Left() / SCENE_COMMAND_SIZE) return false;
    out->resize(count);
    for (SceneCommand& cmd : *out) {
        DWORD index = 0;
        c.U32(&index);
        cmd.index = index;
        c.F32(&cmd.durationMs);
        c.I32(&cmd.arg[0]);
        c.I32(&cmd.arg[1]);
        for (float& v : cmd.value) c.F32(&v);
    }
    return true;
}

// Copies at most `capacity` bytes of a sub-chunk into a zeroed block.
void FillBlock(BYTE* block, DWORD capacity, const BYTE* data, DWORD size) {
    // A longer sub-chunk is cut at capacity. A shorter one leaves the rest of the block as it was,
    // which is why the callers start from zeroed memory.
    std::memcpy(block, data, std::min(capacity, size));
}

}  // namespace

DWORD SceneNode::LinkCount() const {
    // The link count is stored in the status block itself, as a little-endian u32 at byte 12.
    // LoadNodes lowers it there when it exceeds the room for links.
    return ReadLE32(status + 12);
}

CRenderObjectScene::CRenderObjectScene() = default;

CRenderObjectScene::~CRenderObjectScene() {
    // Objects go first, and the draw list with them, because they point to the meshes.
    ClearObjects();
    ClearMeshes();
}

// The text is built from the arguments after count; index and count go to the sink as numbers of
// their own, for showing progress. Without a sink nothing is formatted, and texts beyond 1023
// bytes are cut.
void CRenderObjectScene::Log(int level, const char* fmt, const void*, int index, int count, ...) {
    if (log_ == nullptr) return;
    char text[1024];
    va_list args;
    va_start(args, count);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    log_(level, text, index, count);
}

// Marks the data as bad and reports what was refused. It returns false in each case, so a loader
// can leave with "return Refuse(...)".
bool CRenderObjectScene::Refuse(const char* what) {
    badData_ = true;
    ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, "scene file refused : %s", what);
    return false;
}

// ---- opening ----

void CRenderObjectScene::Close() {
    // Forgets the handle without closing it, since it belongs to whoever called Open. badData_ is
    // left alone on purpose: Open calls this on its failure paths, and the caller asks for the
    // mark afterwards.
    file_ = INVALID_HANDLE_VALUE;
    length_ = 0;
    start_ = 0;
    hasMd5_ = false;
    std::memset(md5Present_, 0, sizeof md5Present_);
    std::memset(md5Text_, 0, sizeof md5Text_);
    top_.Clear();
    body_.Clear();
}

bool CRenderObjectScene::ReadMd5Texts() {
    std::memset(md5Present_, 0, sizeof md5Present_);
    std::memset(md5Text_, 0, sizeof md5Text_);
    const ChunkNode* md5 = top_.Find(TAG_MD5);
    hasMd5_ = md5 != nullptr;
    // A file without digests can still be opened; hasMd5_ records the fact and CheckMd5 then
    // answers false.
    if (md5 == nullptr) return true;
    // ParseFile starts at the file's current position, so the file has to stand on the chunk's
    // data, 8 bytes past its header, before the texts are listed.
    if (top_.Seek(md5, 8) == INVALID_HANDLE_VALUE) return false;
    CMMChankList texts;
    if (texts.ParseFile(file_, md5->DataSize()) != CHUNK_OK) {
        if (texts.GetLastError() == E_BAD_RECORD) badData_ = true;
        return false;
    }
    // The texts' chunk list lies inside the "MD5 " chunk: its base is the chunk's data.
    const DWORD base = top_.GetBase() + md5->offset + 8;
    for (int i = 0; i < MD5_COUNT; ++i) {
        const ChunkNode* text = texts.Find(kMd5Tags[i]);
        if (text == nullptr) continue;
        // A text that is too short is reported and left out, without failing the open. CheckMd5
        // will answer false for that chunk.
        if (text->DataSize() < 32) {
            ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, "MD5 text %d : %u bytes", i,
                          text->DataSize());
            continue;
        }
        // With base 120 and a text node at offset 40, the digits start at 120 + 40 + 8 = 168.
        if (SetFilePointer(file_, static_cast<LONG>(base + text->offset + 8), nullptr,
                           FILE_BEGIN) == INVALID_SET_FILE_POINTER)
            break;
        DWORD got = 0;
        if (!ReadFile(file_, md5Text_[i], 32, &got, nullptr) || got == 0) break;
        // The file stores 32 hex digits without a terminator; GetMd5Text prints the text with %s
        // and needs one.
        md5Text_[i][32] = '\0';
        md5Present_[i] = 1;
    }
    return true;
}

// Reads from the file's current position, which need not be 0 for a member inside an archive. Each
// failure goes through Close, so a failed call never leaves a half-open scene.
bool CRenderObjectScene::Open(HANDLE file, DWORD length) {
    file_ = file;
    length_ = length;
    // A file without a VERA chunk counts as version 0.
    version_ = 0;
    const DWORD start = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (start == INVALID_SET_FILE_POINTER) {
        Close();
        return false;
    }
    start_ = start;
    const int parsed = top_.ParseFile(file, length);
    if (parsed != CHUNK_OK) {
        if (parsed == CHUNK_BAD_DATA) badData_ = true;
        Close();
        return false;
    }
    if (const ChunkNode* vera = top_.Find(TAG_VERA)) {
        BYTE bytes[4];
        DWORD got = 0;
        if (vera->DataSize() < 4 || top_.Seek(vera, 8) == INVALID_HANDLE_VALUE ||
            !ReadFile(file, bytes, 4, &got, nullptr) || got != 4) {
            if (vera->DataSize() < 4) Refuse("VERA of fewer than 4 bytes");
            Close();
            return false;
        }
        version_ = ReadLE32(bytes);
    }
    if (!ReadMd5Texts()) {
        Close();
        return false;
    }
    const ChunkNode* scen = top_.Find(TAG_SCEN);
    if (scen == nullptr) {
        Close();
        return false;
    }
    // Files below SCENE_VERSION_NO_SKIP have extra bytes in front of the chunks inside SCEN. The
    // version must be known by now, because parsing those bytes as chunk headers would give a
    // wrong list.
    DWORD skip = version_ < SCENE_VERSION_NO_SKIP ? SCENE_SKIPPED_BYTES : 0;
    if (scen->DataSize() < skip) {
        Refuse("SCEN shorter than its leading bytes");
        Close();
        return false;
    }
    // The extra 8 steps over the SCEN header, so the offsets in body_ count from the first nested
    // chunk. The length passed to ParseFile shrinks by the same skip, which keeps the list inside
    // SCEN.
    if (top_.Seek(scen, 8 + skip) == INVALID_HANDLE_VALUE) {
        Close();
        return false;
    }
    const int body = body_.ParseFile(file, scen->DataSize() - skip);
    if (body != CHUNK_OK) {
        if (body == CHUNK_BAD_DATA) badData_ = true;
        Close();
        return false;
    }
    return true;
}

// Looks for the tag at the top level first, then inside SCEN, and reads the match into chunk. True
// means that the tag exists, not that its data arrived: after a failed read the list is empty, and
// the loader or CheckMd5 fails on it.
bool CRenderObjectScene::FindBodyChunk(CMMChankCheck& chunk, DWORD tag) {
    chunk.Clear();
    if (!IsOpen()) return false;
    CMMChankList* list = &top_;
    const ChunkNode* node = top_.Find(tag);
    if (node == nullptr) {
        list = &body_;
        node = body_.Find(tag);
    }
    if (node == nullptr) return false;
    if (list->Seek(node, 0) == INVALID_HANDLE_VALUE) return false;
    // The file is placed on the header and the length includes it, so chunk becomes a list of one
    // node, the chunk itself. With 101 data bytes, 109 are read and the pad byte is not.
    if (chunk.ReadChunk(file_, node->length) == CHUNK_BAD_DATA) badData_ = true;
    return true;
}

bool CRenderObjectScene::GetMd5Text(int index, char* buffer, DWORD size) const {
    if (index < 0 || index >= MD5_COUNT || buffer == nullptr || size == 0 ||
        md5Present_[index] == 0)
        return false;
    std::snprintf(buffer, size, "%s", md5Text_[index]);
    return true;
}

// Fails when there is nothing to compare with: no MD5 chunk, no text for this index, or an empty
// chunk list.
bool CRenderObjectScene::CheckMd5(int index, const CMMChankCheck& chunk) const {
    if (!hasMd5_ || index < 0 || index >= MD5_COUNT || md5Present_[index] == 0) return false;
    const ChunkNode* node = chunk.First();
    if (node == nullptr) return false;
    BYTE digest[16];
    char hex[33];
    // The digest covers the chunk's data without its 8-byte header.
    if (!MD5Digest(chunk.Data(node), node->DataSize(), digest) || !MD5ToHex(hex, digest))
        return false;
    // Compares the characters as they are, so the stored digits must have the letter case that
    // MD5ToHex writes.
    return std::memcmp(hex, md5Text_[index], 32) == 0;
}

// ---- loaders ----

bool CRenderObjectScene::BodyData(CMMChankCheck& chunk, DWORD tag, const char* loader,
                                  const void* table, const BYTE** data, DWORD* size) {
    // Fails when FindBodyChunk found the tag but could not read the chunk. This is logged but not
    // marked as bad data, because the fault may lie in the reading.
    const ChunkNode* node = chunk.Find(tag);
    if (node == nullptr) {
        Log(2, kLogSeek, table, 0, 0, loader, TableAddress(table));
        return false;
    }
    *data = chunk.Data(node);
    *size = node->DataSize();
    return true;
}

// SURF holds a u32 count and then a run of MTRL chunks. The count decides only whether there is
// anything to load and what the log shows; the number of materials follows from the chunks.
bool CRenderObjectScene::LoadMaterial(CMMChankCheck& chunk) {
    const void* table = &materials_;
    Log(0, kLogStart, table, 0, 0, kLoadMaterial, TableAddress(table));
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!BodyData(chunk, TAG_SURF, kLoadMaterial, table, &data, &size)) return false;
    ChunkCursor c(data, size);
    DWORD count = 0;
    if (!c.U32(&count)) return Refuse("SURF without its count");
    if (count == 0) {
        Log(2, kLogNoMaterial, table, 0, 0, kLoadMaterial, TableAddress(table));
        return true;
    }
    CMMChankCheck list;
    // The cursor stands behind the count, so the nested list begins at data byte 4.
    const int parsed = list.ParseMemory(c.Here(), c.Left());
    if (parsed != CHUNK_OK) {
        Log(2, kLogParseSub, table, 0, 0, kLoadMaterial, TableAddress(table));
        if (parsed == CHUNK_BAD_DATA) badData_ = true;
        return false;
    }
    Log(1, kLogLoadMaterial, table, 0, static_cast<int>(count), kLoadMaterial, TableAddress(table),
        count);
    int n = 0;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_MTRL) continue;
        ChunkCursor m(list.Data(&node), node.DataSize());
        SceneMaterial material;
        DWORD flags = 0;
        D3DMATERIAL9& d = material.material;
        // The fields must be read in exactly this order, since the record has no tags of its own.
        // The || chain stops at the first read that fails, and bytes after the second texture name
        // are ignored.
        if (!ReadName(m, SCENE_MATERIAL_NAME_MAX, &material.name) || !m.U32(&flags) ||
            !ReadColour(m, &d.Diffuse) || !ReadColour(m, &d.Ambient) ||
            !ReadColour(m, &d.Specular) || !ReadColour(m, &d.Emissive) || !m.F32(&d.Power) ||
            !ReadName(m, SCENE_NAME_MAX, &material.textureName[0]) ||
            !ReadName(m, SCENE_NAME_MAX, &material.textureName[1]))
            return Refuse("MTRL");
        material.flags = flags;
        // An empty name means that the slot has no texture; RestorTexture passes over it.
        for (int t = 0; t < 2; ++t) material.hasTexture[t] = !material.textureName[t].empty();
        Log(1, kLogMaterial, table, n, static_cast<int>(count), kLoadMaterial, TableAddress(table),
            n + 1, static_cast<int>(count), material.name.c_str(),
            material.hasTexture[0] ? material.textureName[0].c_str() : "NULL",
            material.hasTexture[1] ? material.textureName[1].c_str() : "NULL");
        try {
            // Moving empties the local material, so the log line above has to come first.
            materials_.Add(std::move(material));
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++n;
    }
    Log(2, kLogEndMaterial, table, 0, static_cast<int>(count), kLoadMaterial, TableAddress(table),
        count);
    return true;
}

// Same layout as SURF, with IMG chunks. The whole data of an IMG chunk is the name, so its length
// comes from the chunk size and no terminator is needed.
bool CRenderObjectScene::LoadTexture(CMMChankCheck& chunk) {
    const void* table = &textureNames_;
    Log(0, kLogStart, table, 0, 0, kLoadTexture, TableAddress(table));
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!BodyData(chunk, TAG_TXTR, kLoadTexture, table, &data, &size)) return false;
    ChunkCursor c(data, size);
    DWORD count = 0;
    if (!c.U32(&count)) return Refuse("TXTR without its count");
    if (count == 0) {
        Log(2, kLogNoTexture, table, 0, 0, kLoadTexture, TableAddress(table));
        return true;
    }
    CMMChankCheck list;
    const int parsed = list.ParseMemory(c.Here(), c.Left());
    if (parsed != CHUNK_OK) {
        Log(2, kLogParse, table, 0, 0, kLoadTexture, TableAddress(table));
        if (parsed == CHUNK_BAD_DATA) badData_ = true;
        return false;
    }
    Log(1, kLogLoadTexture, table, 0, static_cast<int>(count), kLoadTexture, TableAddress(table),
        count);
    int n = 0;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_IMG) continue;
        // Tested before the string is built, so an oversized chunk costs no allocation.
        if (node.DataSize() > SCENE_TEXTURE_NAME_MAX) return Refuse("IMG name too long");
        const std::string name(reinterpret_cast<const char*>(list.Data(&node)), node.DataSize());
        Log(1, kLogTexture, table, n, static_cast<int>(count), kLoadTexture, TableAddress(table),
            n + 1, static_cast<int>(count), name.c_str());
        if (!textureNames_.Add(name)) return false;
        ++n;
    }
    Log(2, kLogEndTexture, table, 0, static_cast<int>(count), kLoadTexture, TableAddress(table),
        count);
    return true;
}

// Gives the SCPT chunks to the target's channels in file order. Chunks with other tags take no
// channel, and those beyond the last channel are ignored. An empty list is a success, since
// programs are optional.
template <class Target>
bool CRenderObjectScene::LoadPrograms(const BYTE* data, DWORD length, DWORD channels,
                                      Target* target, DWORD subset) {
    if (length == 0) return true;
    CMMChankCheck list;
    const int parsed = list.ParseMemory(data, length);
    if (parsed == CHUNK_BAD_DATA) return Refuse("command program list");
    if (parsed != CHUNK_OK) return true;
    DWORD channel = 0;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_SCPT) continue;
        if (channel >= channels) break;
        std::vector<SceneCommand> commands;
        if (!ReadCommands(list.Data(&node), node.DataSize(), &commands)) return Refuse("SCPT");
        // An empty program still uses up its channel: SCPT chunks with 0 and 5 commands leave
        // channel 0 unset and load channel 1.
        if (!commands.empty()) {
            bool set = false;
            // A mesh keeps programs per subset and takes the subset number as well; for an object
            // the subset argument has no meaning and is dropped.
            if constexpr (std::is_same_v<Target, CRenderElementEx>)
                set = target->SetProgram(subset, channel, static_cast<DWORD>(commands.size()),
                                         commands.data());
            else
                set = target->SetProgram(channel, static_cast<DWORD>(commands.size()),
                                         commands.data());
            if (!set) return false;
        }
        ++channel;
    }
    return true;
}

// 1 loaded, 0 no subset list (the mesh keeps no subsets), -1 refused.
int CRenderObjectScene::LoadSubsets(IDirect3DDevice9* device, const BYTE* data, DWORD length,
                                    CRenderElementEx* mesh) {
    if (length == 0) return 0;
    CMMChankCheck list;
    const int parsed = list.ParseMemory(data, length);
    // Refuse returns a bool, so the comma operator supplies the -1 that this method answers with.
    if (parsed == CHUNK_BAD_DATA) return Refuse("INDX list"), -1;
    if (parsed != CHUNK_OK) return 0;
    DWORD s = 0;
    const int total = mesh->subsetCount;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_INDX) continue;
        // Tested before the index is used: subsets were allocated by Setup from the count in the
        // MESH record. Fewer INDX chunks than that are accepted.
        if (s >= static_cast<DWORD>(mesh->subsetCount))
            return Refuse("more INDX than the subset count"), -1;
        ChunkCursor c(list.Data(&node), node.DataSize());
        std::string material;
        DWORD bytes = 0;
        if (!ReadName(c, SCENE_MATERIAL_NAME_MAX, &material) || !c.U32(&bytes) || bytes > c.Left())
            return Refuse("INDX"), -1;
        // A triangle takes three 16-bit indices, 6 bytes. 36 bytes give 18 indices and 6
        // triangles.
        if (bytes % 6 != 0) return Refuse("index bytes not a multiple of 6"), -1;
        std::vector<WORD> indices(bytes / 2);
        for (WORD& index : indices) {
            BYTE two[2];
            // Cannot fail, because bytes was checked against what is left. The loop also moves the
            // cursor to the end of the indices, where the subset's programs begin.
            c.Bytes(two, 2);
            index = ReadLE16(two);
        }
        const DWORD triangles = bytes / 6;
        // The materials are looked up while the subset is set, so SURF has to be loaded before
        // ELEM.
        if (!mesh->SetSubset(device, s, triangles, indices.empty() ? nullptr : indices.data(),
                             material, &materials_))
            return 0;
        Log(1, kLogSubset, mesh, static_cast<int>(s), total, kLoadElement, TableAddress(mesh),
            static_cast<int>(s) + 1, total, triangles,
            material.empty() ? "default" : material.c_str());
        // What follows the indices is a chunk list with up to two programs for this subset.
        if (!LoadPrograms(c.Here(), c.Left(), 2, mesh, s)) return -1;
        ++s;
    }
    return 1;
}

// ELEM holds a u32 count and then MESH chunks. Unlike with materials the count matters here: that
// many meshes are created in advance and filled in file order.
bool CRenderObjectScene::LoadElement(IDirect3DDevice9* device, CMMChankCheck& chunk) {
    const void* table = &meshes_;
    Log(0, kLogStart, table, 0, 0, kLoadElement, TableAddress(table));
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!BodyData(chunk, TAG_ELEM, kLoadElement, table, &data, &size)) return false;
    // Goes through ClearMeshes rather than meshes_.clear(), so objects that are still loaded lose
    // their mesh pointers too.
    ClearMeshes();
    ChunkCursor c(data, size);
    DWORD count = 0;
    if (!c.U32(&count)) return Refuse("ELEM without its count");
    if (count == 0) {
        Log(2, kLogNoElement, table, 0, 0, kLoadElement, TableAddress(table));
        return true;
    }
    // A rough bound: a chunk takes at least 8 bytes, so a true count is far below the size. It
    // keeps a wrong count from asking for a huge allocation.
    if (count > size) return Refuse("ELEM count beyond its data");
    CMMChankCheck list;
    const int parsed = list.ParseMemory(c.Here(), c.Left());
    if (parsed != CHUNK_OK) {
        Log(2, kLogParse, table, 0, 0, kLoadElement, TableAddress(table));
        if (parsed == CHUNK_BAD_DATA) badData_ = true;
        return false;
    }
    try {
        meshes_.resize(count);
        // Each mesh has its own allocation, so the pointers that LinkObjects hands out do not
        // depend on the vector's storage.
        for (auto& mesh : meshes_) mesh = std::make_unique<CRenderElementEx>();
    } catch (const std::bad_alloc&) {
        meshes_.clear();
        Log(2, kLogElementMemory, table, 0, 0, kLoadElement, TableAddress(table));
        return false;
    }
    Log(1, kLogLoadElement, table, 0, static_cast<int>(count), kLoadElement, TableAddress(table),
        count);
    DWORD n = 0;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_MESH) continue;
        // Too many MESH chunks are refused because no element exists for them. With too few, the
        // remaining meshes stay without a name and LinkObjects passes them over.
        if (n >= count) return Refuse("more MESH than the ELEM count");
        const BYTE* meshData = list.Data(&node);
        if (meshData == nullptr) return false;
        ChunkCursor m(meshData, node.DataSize());
        std::string name;
        DWORD fvf = 0, vertexBytes = 0, subsets = 0;
        if (!ReadName(m, SCENE_NAME_MAX, &name) || !m.U32(&fvf) || !m.U32(&vertexBytes) ||
            vertexBytes > m.Left())
            return Refuse("MESH");
        // The vertex size is not stored; it follows from the format flags. Position, normal and
        // one pair of texture coordinates make 12 + 12 + 8 = 32 bytes. A size of 0 is refused
        // because it divides below.
        const DWORD vertexSize = D3DXGetFVFVertexSize(fvf);
        if (vertexSize == 0) return Refuse("MESH vertex size 0");
        const BYTE* vertices = m.Here();
        // Cannot fail after the check against Left(). The pointer to the vertices was taken before
        // the cursor moves past them.
        m.Skip(vertexBytes);
        // Bounded by the chunk size for the same reason as the mesh count, before Setup makes room
        // for the subsets.
        if (!m.U32(&subsets) || subsets > node.DataSize()) return Refuse("MESH subset count");
        CRenderElementEx* mesh = meshes_[n].get();
        mesh->SetName(name.data(), static_cast<DWORD>(name.size()));
        if (!mesh->Setup(static_cast<LONG>(subsets), fvf, D3DFMT_INDEX16)) {
            Log(2, kLogElementMemory, table, 0, 0, kLoadElement, TableAddress(table));
            return false;
        }
        // Whole vertices only: 100 bytes at 32 each give 3, and the last 4 bytes are not used.
        const DWORD vertexCount = vertexBytes / vertexSize;
        // Without a device no vertex data is passed on, yet the parsing continues, so names,
        // subsets and programs are still loaded.
        if (!mesh->SetVertices(device, vertexCount, device != nullptr ? vertices : nullptr))
            return false;
        Log(1, kLogMesh, table, static_cast<int>(n), static_cast<int>(count), kLoadElement,
            TableAddress(table), static_cast<int>(n) + 1, static_cast<int>(count), name.c_str(),
            fvf, vertexCount, subsets);
        // Only -1 stops the load; 0 leaves the mesh in place and goes on with the next one.
        if (LoadSubsets(device, m.Here(), m.Left(), mesh) < 0) return false;
        ++n;
    }
    Log(2, kLogEndElement, table, 0, static_cast<int>(count), kLoadElement, TableAddress(table),
        count);
    return true;
}

bool CRenderObjectScene::LoadObject(CMMChankCheck& chunk) {
    const void* table = &objects_;
    Log(0, kLogStart, table, 0, 0, kLoadObject, TableAddress(table));
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!BodyData(chunk, TAG_OBJ, kLoadObject, table, &data, &size)) return false;
    // Also drops the draw list, which holds pointers to the old objects. LinkObjects has to run
    // afterwards, or there is nothing to draw.
    ClearObjects();
    ChunkCursor c(data, size);
    DWORD count = 0;
    if (!c.U32(&count)) return Refuse("OBJ without its count");
    if (count == 0) {
        Log(2, kLogNoObject, table, 0, 0, kLoadObject, TableAddress(table));
        return true;
    }
    // The same rough bound as for meshes, ahead of the allocation.
    if (count > size) return Refuse("OBJ count beyond its data");
    CMMChankCheck list;
    const int parsed = list.ParseMemory(c.Here(), c.Left());
    if (parsed != CHUNK_OK) {
        Log(2, kLogParse, table, 0, 0, kLoadObject, TableAddress(table));
        if (parsed == CHUNK_BAD_DATA) badData_ = true;
        return false;
    }
    try {
        objects_.resize(count);
        for (auto& object : objects_) object = std::make_unique<CRenderObject>();
    } catch (const std::bad_alloc&) {
        objects_.clear();
        Log(2, kLogObjectMemory, table, 0, 0, kLoadObject, TableAddress(table));
        return false;
    }
    DWORD n = 0;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_OBJS) continue;
        if (n >= count) return Refuse("more OBJS than the OBJ count");
        ChunkCursor o(list.Data(&node), node.DataSize());
        CRenderObject* object = objects_[n].get();
        DWORD flags = 0;
        bool ok =
            ReadName(o, SCENE_NAME_MAX, &object->name) && o.I32(&object->priority) && o.U32(&flags);
        // Nine floats follow the flags: position, rotation and scale, three each. After the first
        // failed read, ok keeps the rest from being tried.
        float values[9] = {};
        for (float& v : values) ok = ok && o.F32(&v);
        if (!ok) return Refuse("OBJS");
        object->flags = flags;
        for (int i = 0; i < 3; ++i) {
            // The stored pose is kept twice, as the current one and as the initial one, so the two
            // start out equal.
            object->current.position[i] = object->initial.position[i] = values[i];
            object->current.rotation[i] = object->initial.rotation[i] = values[3 + i];
            object->current.scale[i] = object->initial.scale[i] = values[6 + i];
        }
        Log(1, kLogObject, table, static_cast<int>(n), static_cast<int>(count), kLoadObject,
            TableAddress(table), static_cast<int>(n) + 1, static_cast<int>(count),
            object->name.c_str(), object->priority, values[0], values[1], values[2], values[3],
            values[4], values[5], values[6], values[7], values[8]);
        // The rest of the record is a chunk list with up to three programs for the object.
        if (!LoadPrograms(o.Here(), o.Left(), 3, object, 0)) return false;
        ++n;
    }
    return true;
}

// Matches each object to a mesh by name and rebuilds the draw list. With no objects or no meshes
// it succeeds and leaves no list.
bool CRenderObjectScene::LinkObjects() {
    drawList_.reset();
    if (objects_.empty() || meshes_.empty()) return true;
    drawList_.reset(new (std::nothrow) CSceneDrawList);
    if (!drawList_) return false;
    for (auto& object : objects_) {
        object->mesh = nullptr;
        if (object->name.empty()) continue;
        // The first mesh with the same name wins, and several objects may share one mesh. An
        // object without a match keeps a null mesh and still goes into the list.
        for (auto& mesh : meshes_)
            if (!mesh->name.empty() && mesh->name == object->name) {
                object->mesh = mesh.get();
                break;
            }
    }
    try {
        for (auto& object : objects_) drawList_->Add(object.get());
        // Sorted once, after the last Add.
        drawList_->Sort();
    } catch (const std::bad_alloc&) {
        // An incomplete list is thrown away, so Draw finds either the full list or none.
        drawList_.reset();
        return false;
    }
    return true;
}

void CRenderObjectScene::ClearObjects() {
    // The list holds raw pointers to the objects, so it has to go before they do.
    drawList_.reset();
    objects_.clear();
}

void CRenderObjectScene::ClearMeshes() {
    // Objects do not own their mesh; clearing the pointers first keeps them from pointing to freed
    // meshes. The draw list may stay, as it refers to the objects.
    for (auto& object : objects_) object->mesh = nullptr;
    meshes_.clear();
}

void CRenderObjectScene::ClearInfo() {
    cameras_.clear();
    projectionPresent_ = false;
    std::memset(projection_, 0, sizeof projection_);
}

// Has two modes: an invalid handle means the file already open, while a real handle is opened here
// and is refused when a file is open already.
bool CRenderObjectScene::LoadBody(IDirect3DDevice9* device, HANDLE file, DWORD length) {
    if (file == INVALID_HANDLE_VALUE) {
        if (!IsOpen()) return false;
    } else {
        if (IsOpen() || !Open(file, length)) return false;
    }
    ClearObjects();
    ClearMeshes();
    materials_.Clear();
    textureNames_.Clear();
    CMMChankCheck chunk;
    // A missing chunk is skipped; only one that is present and fails to load ends the call.
    // Materials come before meshes, because the subsets look them up.
    if (FindBodyChunk(chunk, TAG_SURF) && !LoadMaterial(chunk)) return false;
    if (FindBodyChunk(chunk, TAG_TXTR) && !LoadTexture(chunk)) return false;
    if (FindBodyChunk(chunk, TAG_ELEM) && !LoadElement(device, chunk)) return false;
    // Without meshes the OBJ chunk is not read at all, which leaves the scene with no objects and
    // no draw list.
    if (meshes_.empty()) return true;
    if (FindBodyChunk(chunk, TAG_OBJ) && !LoadObject(chunk)) return false;
    return LinkObjects();
}

bool CRenderObjectScene::LoadPoints(CMMChankCheck& list) {
    size_t count = 0;
    for (const ChunkNode& node : list.Nodes())
        if (node.tag == TAG_PONT) ++count;
    try {
        // Counted beforehand so that the points are allocated once and start out zeroed, as
        // FillBlock expects.
        points_.assign(count, {});
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t n = 0;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_PONT) continue;
        CMMChankCheck subs;
        const int parsed = subs.ParseMemory(list.Data(&node), node.DataSize());
        if (parsed != CHUNK_OK) {
            if (parsed == CHUNK_BAD_DATA) badData_ = true;
            return false;
        }
        ScenePoint& p = points_[n++];
        for (const ChunkNode& sub : subs.Nodes()) {
            const BYTE* d = subs.Data(&sub);
            const DWORD size = sub.DataSize();
            if (sub.tag == TAG_NAME) {
                p.name.assign(reinterpret_cast<const char*>(d), size);
                // Cuts the name at its first zero byte, because the data may carry a terminator
                // and padding. "ABC" followed by zeros gives a nameSize of 4, terminator included;
                // an empty name gives 0.
                p.name = p.name.c_str();
                p.nameSize = p.name.empty() ? 0 : static_cast<DWORD>(p.name.size()) + 1;
            } else if (sub.tag == TAG_STAT) {
                FillBlock(p.status, sizeof p.status, d, size);
            } else if (sub.tag == TAG_PRM1) {
                FillBlock(p.param1, sizeof p.param1, d, size);
            } else if (sub.tag == TAG_PRM2) {
                FillBlock(p.param2, sizeof p.param2, d, size);
            } else if (sub.tag == TAG_POS) {
                // Goes through a zeroed block, so a short POS still sets the whole position: 8
                // bytes give x and y, and z becomes 0.
                BYTE block[12] = {};
                FillBlock(block, sizeof block, d, size);
                std::memcpy(p.position, block, sizeof block);
            }
        }
    }
    return true;
}

bool CRenderObjectScene::LoadNodes(CMMChankCheck& list) {
    size_t count = 0;
    for (const ChunkNode& node : list.Nodes())
        if (node.tag == TAG_NODE) ++count;
    try {
        nodes_.assign(count, {});
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t n = 0;
    for (const ChunkNode& node : list.Nodes()) {
        if (node.tag != TAG_NODE) continue;
        CMMChankCheck subs;
        const int parsed = subs.ParseMemory(list.Data(&node), node.DataSize());
        if (parsed != CHUNK_OK) {
            if (parsed == CHUNK_BAD_DATA) badData_ = true;
            return false;
        }
        SceneNode& out = nodes_[n++];
        // STAT has to be copied before LINE is read, whatever their order in the file, because it
        // holds the link count.
        const ChunkNode* stat = subs.Find(TAG_STAT);
        if (stat != nullptr)
            FillBlock(out.status, sizeof out.status, subs.Data(stat), stat->DataSize());
        const ChunkNode* line = subs.Find(TAG_LINE);
        if (line != nullptr) {
            const DWORD announced = out.LinkCount();
            // Takes the smaller of the stated count and the 12-byte entries present: 3 stated with
            // 60 bytes of LINE (5 entries) copies 3, that is 36 bytes.
            DWORD entries = std::min<DWORD>(announced, line->DataSize() / 12);
            if (entries > 8) {
                // At most 8 links are kept, and the count in the status block is lowered to match,
                // so LinkCount does not lead readers past them. 10 stated and present become 8,
                // and 96 bytes are copied.
                entries = 8;
                const DWORD eight = 8;
                std::memcpy(out.status + 12, &eight, 4);
            }
            std::memcpy(out.links, subs.Data(line), static_cast<size_t>(entries) * 12);
        }
    }
    return true;
}

bool CRenderObjectScene::LoadInfo(CMMChankCheck& list) {
    projectionPresent_ = true;
    // Zeroed first, so fields that a short PROJ chunk does not reach read as 0.
    std::memset(projection_, 0, sizeof projection_);
    if (const ChunkNode* proj = list.Find(TAG_PROJ))
        FillBlock(projection_, sizeof projection_, list.Data(proj), proj->DataSize());
    size_t count = 0;
    for (const ChunkNode& node : list.Nodes())
        if (node.tag == TAG_CAM) ++count;
    try {
        cameras_.clear();
        cameras_.reserve(count);
        for (const ChunkNode& node : list.Nodes()) {
            if (node.tag != TAG_CAM) continue;
            ChunkCursor c(list.Data(&node), node.DataSize());
            SceneCameraKey key;
            bool ok = ReadName(c, SCENE_NAME_MAX, &key.name);
            for (float& v : key.first) ok = ok && c.F32(&v);
            // A camera record is 40 bytes, and dividing keeps a huge count from overflowing: 100
            // bytes left allow 2 records. The test also makes the pointer arithmetic below stay
            // inside the chunk.
            ok = ok && c.U32(&key.firstCount) && key.firstCount <= c.Left() / 40;
            if (ok) {
                key.firstRecords.assign(c.Here(), c.Here() + key.firstCount * 40);
                c.Skip(key.firstCount * 40);
            }
            for (float& v : key.second) ok = ok && c.F32(&v);
            ok = ok && c.U32(&key.secondCount) && key.secondCount <= c.Left() / 40;
            // The fields of both halves are checked together here. A refused camera ends the load,
            // and those read before it stay until ClearInfo.
            if (!ok) return Refuse("CAM");
            key.secondRecords.assign(c.Here(), c.Here() + key.secondCount * 40);
            cameras_.push_back(std::move(key));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Takes the handle in the same two modes as LoadBody. Nodes, points and view data are emptied
// first, so a file without MAP or INFO leaves none from the scene before.
bool CRenderObjectScene::LoadBaseData(HANDLE file, DWORD length) {
    if (file == INVALID_HANDLE_VALUE) {
        if (!IsOpen()) return false;
    } else {
        if (IsOpen() || !Open(file, length)) return false;
    }
    nodes_.clear();
    points_.clear();
    ClearInfo();
    CMMChankCheck chunk;
    if (FindBodyChunk(chunk, TAG_MAP)) {
        const ChunkNode* node = chunk.First();
        // The same leading bytes as in SCEN precede the list inside MAP in older files. A chunk
        // that holds no more than these has no list and is passed over.
        const DWORD skip = version_ < SCENE_VERSION_NO_SKIP ? SCENE_SKIPPED_BYTES : 0;
        if (node != nullptr && node->DataSize() > skip) {
            CMMChankCheck list;
            const int parsed = list.ParseMemory(chunk.Data(node) + skip, node->DataSize() - skip);
            if (parsed == CHUNK_BAD_DATA) return Refuse("MAP list");
            // Points and nodes lie in one list; each loader picks out its own tag.
            if (parsed == CHUNK_OK && (!LoadPoints(list) || !LoadNodes(list))) return false;
        }
    }
    if (FindBodyChunk(chunk, TAG_INFO)) {
        const ChunkNode* node = chunk.First();
        if (node != nullptr && node->DataSize() > 0) {
            CMMChankCheck list;
            const int parsed = list.ParseMemory(chunk.Data(node), node->DataSize());
            if (parsed == CHUNK_BAD_DATA) return Refuse("INFO list");
            if (parsed == CHUNK_OK && !LoadInfo(list)) return false;
        }
    }
    return true;
}

void CRenderObjectScene::GetViewInfo(SceneViewInfo* out) const {
    if (out == nullptr) return;
    // Without view data the caller gets fixed defaults: fog off with a range of 500 to 2500, and
    // no bloom. This is also the state after ClearInfo.
    if (!projectionPresent_) {
        *out = {};
        out->view[0] = 75.0f;
        out->view[1] = 40.0f;
        out->view[2] = 600.0f;
        out->view[3] = 1500.0f;
        out->fogOn = 0;
        out->fogColour = 0xFFFFFFFFu;
        out->fogStart = 500.0f;
        out->fogEnd = 2500.0f;
        out->further = 0xFF000000u;
        out->bloomOn = 0;
        out->values[0] = 4;
        out->values[1] = 255;
        out->values[2] = 0;
        return;
    }
    const BYTE* p = projection_;
    // Bytes 0 to 11 hold field of view, near and far plane, which the scene reads for itself; the
    // view values start at 12 and end before the fog switch at 28.
    for (int i = 0; i < 4; ++i) std::memcpy(&out->view[i], p + 12 + 4 * i, 4);
    out->fogOn = ReadLE32(p + 28);
    out->fogColour = ReadLE32(p + 32);
    std::memcpy(&out->fogStart, p + 36, 4);
    std::memcpy(&out->fogEnd, p + 40, 4);
    out->further = ReadLE32(p + 44);
    out->bloomOn = ReadLE32(p + 48) != 0 ? 1 : 0;
    // Three little-endian 16-bit values at 52, 54 and 56, widened to DWORD; the bytes FF 00 give
    // 255.
    for (int i = 0; i < 3; ++i)
        out->values[i] = static_cast<DWORD>(p[52 + 2 * i] | (p[53 + 2 * i] << 8));
}

// The archive add-in: applies an archive patch (addin_formats.h) to an installed single-file
// archive. The archive is read whole through the game's archive reader, changed in memory and
// written back through a temporary file renamed into place, so a failure leaves it as it was.
#include <cstring>
#include <string>
#include <vector>

#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "patcher/addin/addin_file.h"
#include "patcher/addin/addin_formats.h"
#include "platform/kernel/win32.h"

namespace {

using namespace patcher::addin;

// For a removal, dataWord and data keep their defaults.
struct Operation {
    std::uint8_t kind = 0;
    std::string name;
    DWORD dataWord = 0;
    std::vector<BYTE> data;
};

// Decodes the whole patch before anything is applied. On false, ops may already hold earlier
// operations, so the caller must discard it.
bool ParsePatch(const std::vector<std::uint8_t>& bytes, std::vector<Operation>* ops) {
    if (bytes.size() < VARC_PATCH_HEADER_SIZE ||
        std::memcmp(bytes.data(), kVarcPatchMagic, 8) != 0) {
        return false;
    }
    const std::uint32_t count = ReadLE32(bytes.data() + 8);
    std::size_t at = VARC_PATCH_HEADER_SIZE;
    const std::size_t end = bytes.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        // at never exceeds end, so end - at cannot wrap. Comparing the remaining bytes also avoids
        // overflow that adding a stored size to at could cause.
        if (end - at < 3) return false;
        Operation op;
        op.kind = bytes[at];
        const std::uint16_t nameLength = ReadLE16(bytes.data() + at + 1);
        at += 3;
        if (op.kind != VARC_PATCH_PUT && op.kind != VARC_PATCH_REMOVE) return false;
        if (nameLength == 0 || nameLength > VARC_PATCH_MAX_NAME || end - at < nameLength) {
            return false;
        }
        op.name.assign(reinterpret_cast<const char*>(bytes.data() + at), nameLength);
        // SameName compares up to the first zero byte, so a name containing one would match on its
        // front part alone.
        if (op.name.find('\0') != std::string::npos) return false;
        at += nameLength;
        if (op.kind == VARC_PATCH_PUT) {
            if (end - at < 8) return false;
            op.dataWord = ReadLE32(bytes.data() + at);
            const std::uint32_t size = ReadLE32(bytes.data() + at + 4);
            at += 8;
            if (end - at < size) return false;
            op.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
        }
        ops->push_back(std::move(op));
    }
    // Bytes left after the last operation make the patch invalid.
    return at == end;
}

// Loads the members in index order, each with its name, time, data word and contents, so those
// left alone can be written back with the same values. One failure rejects the whole read.
bool ReadMembers(const char* archive, std::vector<varc::ArchiveMember>* members) {
    DWORD version = 0;
    VarcArchiveInfo info{};
    if (VarcGetInfo(archive, &version, &info) != VARC_OK) return false;
    for (DWORD i = 0; i < info.count; ++i) {
        HANDLE file = INVALID_HANDLE_VALUE;
        VarcContentDesc desc{};
        if (VarcOpenContent(&file, archive, i, nullptr, &desc) != VARC_OK) return false;
        varc::ArchiveMember m;
        m.name = desc.name;
        m.time = desc.time;
        m.dataWord = desc.dataWord;
        m.data.resize(desc.size);
        DWORD got = 0;
        // An empty member needs no read, and a short read counts as failure. The handle is closed
        // before the result is tested, so the early return does not leak it.
        const BOOL ok =
            desc.size == 0 ||
            (ReadFile(file, m.data.data(), desc.size, &got, nullptr) && got == desc.size);
        CloseHandle(file);
        if (!ok) return false;
        members->push_back(std::move(m));
    }
    return true;
}

// The length -1 makes both names zero-terminated. A failed comparison returns 0, which counts as
// different.
bool SameName(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
}

}  // namespace

// Checks the request, parses the patch, then loads the archive and edits the member list in
// memory. The archive is written only after every operation has succeeded, so the earlier returns
// need no undo.
extern "C" __attribute__((visibility("default"))) int kq_ordinal_1(VarcModifyRequest* request) {
    if (request == nullptr || request->destination == nullptr || request->source == nullptr) {
        return ADDIN_BAD_ARGUMENT;
    }
    std::vector<std::uint8_t> patchBytes;
    if (!ReadWholeFile(platform::MapPath(request->source), &patchBytes, VARC_MAX_DATA_SIZE)) {
        return ADDIN_SOURCE_UNREADABLE;
    }
    std::vector<Operation> ops;
    if (!ParsePatch(patchBytes, &ops)) return ADDIN_SOURCE_DAMAGED;
    patchBytes.clear();

    DWORD version = 0;
    VarcArchiveInfo info{};
    if (VarcGetInfo(request->destination, &version, &info) != VARC_OK) {
        return ADDIN_TARGET_UNREADABLE;
    }
    if ((info.flags & VARC_KIND_MASK) != VARC_KIND_SINGLE) return ADDIN_TARGET_UNSUPPORTED;
    std::vector<varc::ArchiveMember> members;
    if (!ReadMembers(request->destination, &members)) return ADDIN_TARGET_UNREADABLE;

    // Taken once, so all members put by this patch carry the same time.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Operations run in order, and each sees the results of those before it. A put over an
    // existing name keeps its position in the list, while a remove followed by a put of that name
    // moves it to the end.
    for (Operation& op : ops) {
        auto found = members.end();
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (SameName(it->name, op.name)) {
                found = it;
                break;
            }
        }
        if (op.kind == VARC_PATCH_REMOVE) {
            if (found == members.end()) return ADDIN_MEMBER_MISSING;
            members.erase(found);
            continue;
        }
        // A replacement takes over the patch's spelling of the name, which may differ in case from
        // the old one.
        varc::ArchiveMember m;
        m.name = op.name;
        m.data = std::move(op.data);
        m.dataWord = op.dataWord;
        m.time = now;
        if (found != members.end()) {
            *found = std::move(m);
        } else {
            members.push_back(std::move(m));
        }
    }
    std::string error;
    if (varc::WriteSingleArchive(platform::MapPath(request->destination), members, &error) !=
        VARC_OK) {
        return ADDIN_WRITE_FAILED;
    }
    return ADDIN_OK;
}

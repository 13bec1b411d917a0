/*
 * Turns the members of an archive into files under a folder. ExtractArchive converts the Linux
 * path once, asks for the member count, then takes the members in index order: read the bytes,
 * check the name, create the parent folders, write. The first failure ends the run, and files
 * written before it stay in place. The two reading functions expect the converted path, so a
 * direct caller goes through ArchiveProgramPath first.
 */
#include "formats/archive_extract.h"

#include <filesystem>

#include "data/file.h"
#include "formats/paf_writer.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"

namespace kqtools {

namespace {

// A member name as a relative Linux path; false for names that would leave the folder.
bool SafeRelativePath(const std::string& name, std::string* out) {
    std::string path;
    // Separators are found in the CP932 form: a trail byte may be 0x5C.
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A two-byte character is copied whole, so its second byte is not tested as a separator:
        // 0x83 0x5C stays one character although 0x5C alone is a backslash. A lead byte at the
        // very end has no partner and is kept as a plain byte.
        if (platform::IsCp932LeadByte(c) && i + 1 < name.size()) {
            part += name[i];
            part += name[++i];
            continue;
        }
        if (c == '\\' || c == '/') {
            parts.push_back(part);
            part.clear();
            continue;
        }
        part += name[i];
    }
    // The last part is pushed even when empty: "a\" gives "a" and "", which the loop below
    // refuses, as it does an empty name or a leading separator.
    parts.push_back(part);
    for (const std::string& p : parts) {
        if (p.empty() || p == "." || p == ".." || p.find(':') != std::string::npos) return false;
        if (!path.empty()) path += '/';
        path += platform::Cp932ToUtf8(p);
    }
    *out = path;
    return true;
}

bool Failed(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

std::string ArchiveProgramPath(const std::string& linuxPath) {
    std::string absolute = std::filesystem::absolute(linuxPath).lexically_normal().string();
    return platform::ToProgramPath(absolute);
}

DWORD ArchiveMemberCount(const std::string& archive, DWORD* count) {
    VarcArchiveInfo info{};
    DWORD code = VarcGetInfo(archive.c_str(), nullptr, &info);
    if (code == VARC_OK) *count = info.count;
    return code;
}

DWORD ReadArchiveMember(const std::string& archive, DWORD i, VarcContentDesc* desc,
                        std::vector<BYTE>* bytes) {
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = VarcOpenContent(&h, archive.c_str(), i, nullptr, desc);
    if (code != VARC_OK) return code;
    CPartialFile file;
    // The result is held until the handle is closed, so that success and failure both close it.
    HRESULT hr = file.Open(h, desc->size);
    CloseHandle(h);
    bytes->resize(desc->size);
    // An empty member skips the read and succeeds as soon as the open did.
    if (FAILED(hr) || (desc->size != 0 && FAILED(file.Read(bytes->data(), desc->size))))
        return VARC_READ_FAILED;
    return VARC_OK;
}

std::string ArchiveFailureText(const std::string& text, DWORD code) {
    return text + " (code " + std::to_string(code) + ": " +
           platform::Cp932ToUtf8(VarcResultText(code)) + ")";
}

bool ExtractArchive(const std::string& archive, const std::string& folder, DWORD* count,
                    std::string* error) {
    const std::string path = ArchiveProgramPath(archive);
    *count = 0;
    DWORD members = 0;
    DWORD code = ArchiveMemberCount(path, &members);
    if (code != VARC_OK) return Failed(error, ArchiveFailureText("cannot read " + archive, code));
    for (DWORD i = 0; i < members; ++i) {
        VarcContentDesc d{};
        std::vector<BYTE> bytes;
        code = ReadArchiveMember(path, i, &d, &bytes);
        if (code != VARC_OK)
            return Failed(error, ArchiveFailureText("member " + std::to_string(i), code));
        std::string rel;
        if (!SafeRelativePath(d.name, &rel))
            return Failed(error,
                          "member name would leave the folder: " + platform::Cp932ToUtf8(d.name));
        const std::filesystem::path target = std::filesystem::path(folder) / rel;
        std::error_code ec;
        // With an error code the call does not throw. The code is not looked at: the result of the
        // write below decides.
        std::filesystem::create_directories(target.parent_path(), ec);
        if (!WriteBytesFile(target.string(), bytes, error)) return false;
        ++*count;
    }
    return true;
}

}  // namespace kqtools

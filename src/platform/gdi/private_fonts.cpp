// Private fonts: a TrueType file (of any name) is read whole into memory, each of its faces is
// opened from those bytes, and every family name of each face, in every language, becomes a name
// of that face. The bytes stay with the faces, so a font made from a face outlives the removal of
// its file; only new fonts no longer find the name.
#include "platform/gdi/private_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/font_face.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path_map.h"

namespace platform::gdi::detail {

namespace {

// A collection with more faces than this has the rest ignored.
constexpr FT_Long kMaxFacesPerFile = 64;

struct PrivateFile {
    std::string linuxPath;
    int registrations = 0;
    std::vector<std::pair<std::string, std::shared_ptr<FontFace>>> names;  // CP932 name, face
    int faceCount = 0;
};

std::vector<PrivateFile>& Files() {
    static std::vector<PrivateFile> files;
    return files;
}

// One name record as code page 932; false when its encoding is not one we read or the name has
// no code page 932 form.
bool DecodeName(const FT_SfntName& n, std::string* out) {
    const bool utf16 = n.platform_id == TT_PLATFORM_APPLE_UNICODE ||
                       (n.platform_id == TT_PLATFORM_MICROSOFT &&
                        (n.encoding_id == TT_MS_ID_SYMBOL_CS ||
                         n.encoding_id == TT_MS_ID_UNICODE_CS || n.encoding_id == TT_MS_ID_UCS_4));
    if (utf16) {
        std::u16string text;
        for (FT_UInt i = 0; i + 1 < n.string_len; i += 2)
            text.push_back(static_cast<char16_t>((n.string[i] << 8) | n.string[i + 1]));
        return !text.empty() && Utf16ToCp932(text, out);
    }
    if (n.platform_id == TT_PLATFORM_MACINTOSH &&
        (n.encoding_id == TT_MAC_ID_ROMAN || n.encoding_id == TT_MAC_ID_JAPANESE)) {
        std::string text(reinterpret_cast<const char*>(n.string), n.string_len);
        if (text.empty()) return false;
        // Roman names are read as ASCII only; Japanese ones are code page 932 already.
        if (n.encoding_id == TT_MAC_ID_ROMAN)
            for (char c : text)
                if (static_cast<unsigned char>(c) >= 0x80) return false;
        std::string utf8;
        if (!Cp932ToUtf8Strict(text, &utf8)) return false;
        *out = std::move(text);
        return true;
    }
    return false;
}

// The family names of a face (CP932), each once, FreeType's own name when the file has none.
std::vector<std::string> FamilyNames(FT_Face face) {
    std::vector<std::string> names;
    auto add = [&names](std::string name) {
        if (name.empty() || name.find('\0') != std::string::npos) return;
        for (const std::string& n : names)
            if (n == name) return;
        names.push_back(std::move(name));
    };
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n{};
        if (FT_Get_Sfnt_Name(face, i, &n) != 0) continue;
        if (n.name_id != TT_NAME_ID_FONT_FAMILY && n.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY)
            continue;
        std::string name;
        if (DecodeName(n, &name)) add(std::move(name));
    }
    if (names.empty() && face->family_name) {
        std::string name;
        if (Utf8ToCp932(face->family_name, &name)) add(std::move(name));
    }
    return names;
}

// The whole file; false with the Win32 error.
bool ReadWhole(const std::string& linuxPath, std::vector<std::uint8_t>* bytes, DWORD* error) {
    std::FILE* f = std::fopen(linuxPath.c_str(), "rb");
    if (!f) {
        *error = errno == ENOENT    ? ERROR_FILE_NOT_FOUND
                 : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                    : ERROR_ACCESS_DENIED;
        return false;
    }
    std::uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) *error = ERROR_READ_FAULT;
    return ok;
}

std::string LinuxPathOf(LPCSTR path) {
    return MapPath(path);
}

int AddFile(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string linuxPath = LinuxPathOf(path);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    for (PrivateFile& file : Files())
        if (file.linuxPath == linuxPath) {
            ++file.registrations;
            return file.faceCount;
        }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    DWORD error = 0;
    if (!ReadWhole(linuxPath, bytes.get(), &error)) {
        SetLastError(error);
        return 0;
    }
    PrivateFile file;
    file.linuxPath = linuxPath;
    file.registrations = 1;
    std::shared_ptr<const std::vector<std::uint8_t>> shared = std::move(bytes);
    FT_Long faces = 1;
    for (FT_Long index = 0; index < faces && index < kMaxFacesPerFile; ++index) {
        std::shared_ptr<FontFace> face = FontFace::FromMemory(shared, static_cast<int>(index));
        if (!face) {
            if (index == 0) break;
            continue;
        }
        if (index == 0) faces = face->ft()->num_faces;
        ++file.faceCount;
        for (std::string& name : FamilyNames(face->ft()))
            file.names.emplace_back(std::move(name), face);
    }
    if (file.faceCount == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    const int count = file.faceCount;
    Files().push_back(std::move(file));
    return count;
}

}  // namespace

std::shared_ptr<FontFace> FindPrivateFace(std::string_view cp932Name) {
    if (cp932Name.empty()) return nullptr;
    auto& files = Files();
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        for (const auto& [name, face] : file->names)
            if (name == cp932Name) return face;
    return nullptr;
}

void RegisterGdiExports() {
    static const bool registered = [] {
        RegisterBuiltInExport("gdi32", "AddFontResourceExA",
                              reinterpret_cast<FARPROC>(&AddFontResourceExA));
        RegisterBuiltInExport("gdi32", "AddFontResourceA",
                              reinterpret_cast<FARPROC>(&AddFontResourceA));
        RegisterBuiltInExport("gdi32", "RemoveFontResourceA",
                              reinterpret_cast<FARPROC>(&RemoveFontResourceA));
        return true;
    }();
    (void)registered;
}

namespace {
// The exports are there before the program's first look-up.
const bool g_exportsRegistered = (RegisterGdiExports(), true);
}  // namespace

}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

int AddFontResourceExA(LPCSTR path, DWORD flags, PVOID reserved) {
    if (reserved != nullptr || (flags & ~static_cast<DWORD>(FR_PRIVATE | FR_NOT_ENUM)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return AddFile(path);
}

int AddFontResourceA(LPCSTR path) {
    return AddFile(path);
}

BOOL RemoveFontResourceA(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string linuxPath = LinuxPathOf(path);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto& files = Files();
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->linuxPath == linuxPath) {
            if (--it->registrations == 0) files.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

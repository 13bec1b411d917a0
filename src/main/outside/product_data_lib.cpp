// Stand-in of the product data library: the product's identity (the program's own defaults),
// its install folders and the names the program asks for, exported by ordinal, and its
// resources: the boot-configuration dialog's picture and the window icon.
//
// The install folder and the HD data folder come from the registry stand-in
// (HKEY_CURRENT_USER\Software\VelkCorp\kq7735, values "Install" and "Data") when they are set
// there; otherwise the program's folder and the "data" folder beside the program.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/folders.h"
#include "platform/kernel/module.h"
#include "platform/kernel/registry.h"

namespace {

std::string g_install;
std::string g_hdData;
std::string g_cdData;

std::string WithSeparator(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

std::string ReadRegistryText(const char* valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VelkCorp\\kq7735", 0, KEY_READ, &key) != 0)
        return {};
    char buffer[512] = {};
    DWORD size = sizeof(buffer) - 1;
    DWORD type = 0;
    std::string text;
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            0 &&
        type == REG_SZ) {
        buffer[sizeof(buffer) - 1] = '\0';
        text = buffer;
    }
    RegCloseKey(key);
    return text;
}

void ResolveFolders() {
    if (!g_install.empty()) return;
    char exe[520] = {};
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    std::string folder(exe, n);
    size_t cut = folder.find_last_of("\\/");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    g_install = ReadRegistryText("Install");
    g_install = g_install.empty() ? folder : WithSeparator(g_install);
    g_hdData = ReadRegistryText("Data");
    g_hdData = g_hdData.empty() ? folder + "data\\" : WithSeparator(g_hdData);
    // The voices ship with the data, so the disc folder is the HD data folder.
    g_cdData = g_hdData;
}

}  // namespace

#define KQ_EXPORT extern "C" __attribute__((visibility("default")))

KQ_EXPORT void kq_ordinal_1() {}

KQ_EXPORT void kq_ordinal_2(const char** windowTitle, const char** instanceName,
                            const char** saveSubPath, const char** localSaveFolder,
                            const char** systemFile, const char** globalFile, DWORD* reserved) {
    // The program's own defaults are the product's identity: nothing is replaced.
    (void)windowTitle;
    (void)instanceName;
    (void)saveSubPath;
    (void)localSaveFolder;
    (void)systemFile;
    (void)globalFile;
    if (reserved != nullptr) *reserved = 0;
}

KQ_EXPORT void kq_ordinal_3() {}

KQ_EXPORT void kq_ordinal_4(DWORD, DWORD* a, DWORD* b, DWORD* c, DWORD, DWORD) {
    if (a != nullptr) *a = 0;
    if (b != nullptr) *b = 0;
    if (c != nullptr) *c = 0;
}

KQ_EXPORT void kq_ordinal_5(const char** install, const char** hdData, const char** third,
                            const char** cdData) {
    ResolveFolders();
    if (install != nullptr) *install = g_install.c_str();
    if (hdData != nullptr) *hdData = g_hdData.c_str();
    if (third != nullptr) *third = "";
    if (cdData != nullptr) *cdData = g_cdData.c_str();
}

KQ_EXPORT void kq_ordinal_6() {}

KQ_EXPORT void kq_ordinal_7(const char** baseName) {
    if (baseName != nullptr) *baseName = "kq7735";
}

KQ_EXPORT void kq_ordinal_8(const char** subFolder, DWORD) {
    if (subFolder != nullptr) *subFolder = "\\Velk\\kq7735\\";
}

KQ_EXPORT const char* kq_ordinal_9(DWORD, DWORD) {
    return "Variable.vdb";
}

namespace {

// Icon 1, the window's icon: 32 x 32 pixels, 0xAARRGGBB as little-endian words. A deep blue tile
// with a light frame and an amber disc, drawn once.
const std::vector<BYTE>& ProductIcon() {
    static const std::vector<BYTE> pixels = [] {
        constexpr int kSide = 32;
        std::vector<BYTE> out(kSide * kSide * 4);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                std::uint32_t argb = 0xFF1C2E6Au;  // the tile
                if (x < 2 || y < 2 || x >= kSide - 2 || y >= kSide - 2) argb = 0xFFE8ECF4u;
                const int dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;
                if (dx * dx + dy * dy <= 18 * 18) argb = 0xFFF2A33Au;  // the disc
                BYTE* p = &out[(static_cast<size_t>(y) * kSide + x) * 4];
                p[0] = static_cast<BYTE>(argb);
                p[1] = static_cast<BYTE>(argb >> 8);
                p[2] = static_cast<BYTE>(argb >> 16);
                p[3] = static_cast<BYTE>(argb >> 24);
            }
        }
        return out;
    }();
    return pixels;
}

// Bitmap 101, the picture of the boot-configuration dialog: 320 x 80, the game's banner (drawn
// by the demo's make_boot_banner, which says how its bytes are laid out).
const std::vector<BYTE>& SplashBitmap() {
    static const BYTE kBanner[] = {
#include "boot_banner.inc"
    };
    static const std::vector<BYTE> bytes(std::begin(kBanner), std::end(kBanner));
    return bytes;
}

}  // namespace

// The library's resources (module.h): bitmap 101 and icon 1.
KQ_EXPORT int KqModuleResource(unsigned type, unsigned id, const void** data, unsigned* size) {
    if (data == nullptr || size == nullptr) return 0;
    const std::vector<BYTE>* bytes = nullptr;
    if (type == KQ_RESOURCE_ICON && id == 1) bytes = &ProductIcon();
    if (type == KQ_RESOURCE_BITMAP && id == 101) bytes = &SplashBitmap();
    if (bytes == nullptr) return 0;
    *data = bytes->data();
    *size = static_cast<unsigned>(bytes->size());
    return 1;
}

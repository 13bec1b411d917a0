// The unmasking add-in: turns a masked file (".Kloak", addin_formats.h) back into its plain
// contents at the destination, written through a temporary file renamed into place, so a
// failure leaves the destination as it was.
#include <cstring>
#include <string>
#include <vector>

#include "patcher/addin/addin_file.h"
#include "patcher/addin/addin_formats.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/win32.h"

namespace {

using namespace patcher::addin;

bool LinuxPathOf(const WCHAR* path, std::string* out) {
    if (path == nullptr || *path == 0) return false;
    *out = platform::MapPathUtf8(platform::Utf16ToUtf8(path));
    return !out->empty();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Decode(const WCHAR* destination,
                                                             const WCHAR* source) {
    std::string dst, src;
    if (!LinuxPathOf(destination, &dst) || !LinuxPathOf(source, &src)) return ADDIN_BAD_ARGUMENT;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(src, &bytes, 0x80000000ull + KLOAK_HEADER_SIZE)) {
        return ADDIN_SOURCE_UNREADABLE;
    }
    if (bytes.size() < KLOAK_HEADER_SIZE || std::memcmp(bytes.data(), kKloakMagic, 8) != 0) {
        return ADDIN_SOURCE_DAMAGED;
    }
    const std::uint32_t seed = ReadLE32(bytes.data() + 8);
    const std::uint32_t size = ReadLE32(bytes.data() + 12);
    const std::uint32_t checksum = ReadLE32(bytes.data() + 16);
    if (bytes.size() - KLOAK_HEADER_SIZE != size) return ADDIN_SOURCE_DAMAGED;
    std::uint8_t* plain = bytes.data() + KLOAK_HEADER_SIZE;
    KloakApplyMask(seed, plain, size);
    if (KloakChecksum(plain, size) != checksum) return ADDIN_SOURCE_DAMAGED;
    platform::OutputFile out;
    std::string error;
    if (!out.Open(dst, &error) || !out.Write(plain, size) || !out.Commit(&error)) {
        return ADDIN_WRITE_FAILED;
    }
    return ADDIN_OK;
}

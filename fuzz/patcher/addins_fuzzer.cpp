// The two add-ins over arbitrary bytes. The first byte chooses the add-in and which guards of
// the input are made good before the add-in reads it: bit 0 the archive add-in (else the
// unmasking add-in), bit 1 the masked file's size field, bit 2 its checksum. Whatever the add-in
// answers, a failure leaves the destination as it was and a success leaves a readable result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/fuzz_folder.h"
#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "patcher/addin/addin_file.h"
#include "patcher/addin/addin_formats.h"
#include "platform/kernel/cp932.h"

extern "C" int kq_ordinal_1(patcher::addin::VarcModifyRequest* request);
extern "C" int Decode(const WCHAR* destination, const WCHAR* source);

namespace {

using namespace patcher::addin;

std::vector<std::uint8_t> ReadAll(const std::string& linuxPath) {
    std::vector<std::uint8_t> bytes;
    ReadWholeFile(linuxPath, &bytes, 1 << 24);
    return bytes;
}

void ArchivePatch(const FuzzFolder& folder, const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> archive = [&folder] {
        std::vector<varc::ArchiveMember> members(3);
        members[0].name = "a.txt";
        members[0].data = {'a', 'b', 'c'};
        members[1].name = "sub\\b.bin";
        members[1].data = {1, 2, 3, 4, 5};
        members[2].name = "\x95\x5C.txt";  // a name whose second byte is 0x5C
        std::string error;
        varc::WriteSingleArchive(folder.Linux("made.arc"), members, &error);
        return ReadAll(folder.Linux("made.arc"));
    }();
    const std::string destination = folder.Write("a.arc", archive.data(), archive.size());
    const std::string source = folder.Write("a.vmp", data, size);
    VarcModifyRequest request{};
    request.destination = destination.c_str();
    request.source = source.c_str();
    const int result = kq_ordinal_1(&request);
    if (result < 0) {
        if (ReadAll(folder.Linux("a.arc")) != archive) std::abort();
        return;
    }
    DWORD version = 0;
    VarcArchiveInfo info{};
    if (VarcGetInfo(destination.c_str(), &version, &info) != VARC_OK) std::abort();
}

void MaskedFile(const FuzzFolder& folder, BYTE flags, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= KLOAK_HEADER_SIZE) {
        std::uint8_t* body = bytes.data() + KLOAK_HEADER_SIZE;
        const std::uint32_t bodySize = static_cast<std::uint32_t>(bytes.size() - KLOAK_HEADER_SIZE);
        if (flags & 2) WriteLE32(bytes.data() + 12, bodySize);
        if (flags & 4) {
            std::vector<std::uint8_t> plain(body, body + bodySize);
            KloakApplyMask(ReadLE32(bytes.data() + 8), plain.data(), plain.size());
            WriteLE32(bytes.data() + 16, KloakChecksum(plain.data(), plain.size()));
        }
    }
    static const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    const std::string destination = folder.Write("out.txt", before.data(), before.size());
    const std::string source = folder.Write("in.Kloak", bytes.data(), bytes.size());
    const std::u16string wideDestination = platform::Cp932ToUtf16(destination);
    const std::u16string wideSource = platform::Cp932ToUtf16(source);
    const int result = Decode(wideDestination.c_str(), wideSource.c_str());
    const std::vector<std::uint8_t> after = ReadAll(folder.Linux("out.txt"));
    if (result < 0) {
        if (after != before) std::abort();
        return;
    }
    // Unmasked, the body is the destination's new contents.
    std::vector<std::uint8_t> plain(bytes.begin() + KLOAK_HEADER_SIZE, bytes.end());
    KloakApplyMask(ReadLE32(bytes.data() + 8), plain.data(), plain.size());
    if (after != plain) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    static FuzzFolder folder;
    if (data[0] & 1) {
        ArchivePatch(folder, data + 1, size - 1);
    } else {
        MaskedFile(folder, data[0], data + 1, size - 1);
    }
    return 0;
}

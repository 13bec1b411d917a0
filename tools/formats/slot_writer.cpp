/*
 * Assembles a save slot file front to back in one growing buffer. Checksums cover bytes already
 * written, so the order of the steps matters: the first header's end offset is known only after
 * the thumbnails, and its CRC must follow that patch. The MD5 comes last because it covers
 * everything before it.
 */
#include "formats/slot_writer.h"

#include <cstring>

#include "core/crc.h"
#include "data/md5.h"
#include "formats/gaf4_writer.h"

namespace kqtools {
namespace {

class Bytes {
public:
    void Raw(const void* data, size_t n) {
        const BYTE* p = static_cast<const BYTE*>(data);
        out.insert(out.end(), p, p + n);
    }
    void U8(BYTE v) { Raw(&v, 1); }
    void U32(DWORD v) {
        BYTE b[4];
        WriteLE32(b, v);
        Raw(b, 4);
    }
    // A fixed-width field padded with zeros; a longer text is cut at width bytes, and one that
    // fills the field has no terminator.
    void Text(const std::string& text, size_t width) {
        std::vector<BYTE> field(width, 0);
        std::memcpy(field.data(), text.data(), std::min(text.size(), width));
        Raw(field.data(), width);
    }
    // The CRC of [from, end) appended high byte first.
    void Crc(size_t from) {
        const WORD crc =
            CalcCRC16(out.data() + from, static_cast<DWORD>(out.size() - from), nullptr);
        U8(static_cast<BYTE>(crc >> 8));
        U8(static_cast<BYTE>(crc & 0xFF));
    }
    std::vector<BYTE> out;
};

std::vector<BYTE> Thumbnail(UINT width, UINT height) {
    RgbaImage image{width, height, std::vector<BYTE>(static_cast<size_t>(width) * height * 4)};
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            BYTE* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            // Dividing by the width keeps the value below 255: at width 128 the last column gives
            // 127 * 255 / 128 = 253.
            p[0] = static_cast<BYTE>(x * 255 / width);
            p[1] = static_cast<BYTE>(y * 255 / height);
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    return EncodePng(image);
}

}  // namespace

std::vector<BYTE> BuildSlotFile(const SlotFileContent& content) {
    Bytes b;
    b.Raw("VELKkq7735", 10);
    b.Raw("LOCL", 4);
    b.U32(content.formatVersion);
    b.U32(content.dataVersion);
    b.U32(0);  // the preview end, patched below
    b.U8(0);
    b.U8(0);
    b.Raw("HDR_", 4);
    b.Raw("\0\0\0\0\0\0\0\0", 8);
    b.U32(content.saveTime.dwLowDateTime);
    b.U32(content.saveTime.dwHighDateTime);
    b.U32(static_cast<DWORD>(content.playTime));
    b.U32(static_cast<DWORD>(content.playTime >> 32));
    b.U8(content.scriptValue);
    b.U32(content.progress);
    b.Text(content.caption, 36);
    b.Text(content.comment, 64);
    b.U32(content.color);
    // Offset 28 is the start of "HDR_": 10 bytes of signature and an 18-byte first header come
    // before it.
    b.Crc(28);
    for (const std::vector<BYTE>& png : {Thumbnail(128, 72), Thumbnail(512, 288)}) {
        b.U32(static_cast<DWORD>(png.size()));
        b.Raw(png.data(), png.size());
    }
    const DWORD previewEnd = static_cast<DWORD>(b.out.size());
    // Offset 22 is the placeholder: 10 + 4 + 4 + 4. The CRC below covers the 16 bytes from 10 to
    // 25, this value included, and fills the two bytes at 26.
    WriteLE32(&b.out[22], previewEnd);
    const WORD crc = CalcCRC16(&b.out[10], 16, nullptr);
    b.out[26] = static_cast<BYTE>(crc >> 8);
    b.out[27] = static_cast<BYTE>(crc & 0xFF);
    // The 6 bytes are this offset itself and its CRC, so the value points to the first scene
    // chunk.
    b.U32(previewEnd + 6);
    b.Crc(previewEnd);
    b.Raw(content.sceneChunks.data(), content.sceneChunks.size());
    BYTE digest[16];
    MD5Digest(b.out.data(), static_cast<DWORD>(b.out.size()), digest);
    b.Raw(digest, 16);
    return b.out;
}

}  // namespace kqtools

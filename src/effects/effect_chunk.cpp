/*
 * Frames a block of bytes for a save file as tag, body and a two-byte checksum, and accepts it
 * back only if tag and checksum agree. No length is stored, so the reader must ask for the size
 * the writer used.
 */
#include "effects/effect_chunk.h"

#include <cstring>
#include <vector>

#include "core/report.h"
#include "data/file.h"

namespace effects {

HRESULT WriteChunk(IRWFile* file, const char tag[4], const BYTE* body, DWORD size) {
    WORD crc = 0;
    HRESULT hr = file->WriteCRC(tag, 4, &crc);
    if (SUCCEEDED(hr)) hr = file->WriteCRC(body, size, &crc);
    if (SUCCEEDED(hr)) {
        // High byte first, so 0x1234 is stored as 12 34; the plain Write keeps these bytes out of
        // the running CRC.
        const BYTE trail[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
        hr = file->Write(trail, 2);
    }
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT ReadChunk(IRFile* file, const char tag[4], BYTE* body, DWORD size) {
    WORD crc = 0;
    char got[4];
    HRESULT hr = file->ReadCRC(got, 4, &crc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (std::memcmp(got, tag, 4) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    std::vector<BYTE> data(size + 2);
    hr = file->ReadCRC(data.data(), size + 2, &crc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Running the CRC on over its own stored bytes brings it to zero when tag and body are
    // unchanged.
    if (crc != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    std::memcpy(body, data.data(), size);
    return S_OK;
}

}  // namespace effects

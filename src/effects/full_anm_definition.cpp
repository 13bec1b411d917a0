/*
 * Reads a picture sequence from a record file and maps image ids to background files.
 * LoadFullAnmDefinition fetches the archive member and passes it to ParseFullAnmDefinition, which
 * walks the records to check their order and take their offsets, then reads the values as one
 * stream. The list lengths are derived from the gaps between offsets.
 */
#include "effects/full_anm_definition.h"

#include <cstdio>

#include "core/report.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"

namespace {

// Steps the cursor over one expected record; its data offset, or false.
bool ExpectRecord(CCdReader31* cursor, DWORD id, DWORD wrapped, DWORD* offset) {
    if (cursor->GetCurrentEntry() == nullptr || cursor->GetRecordId() != id) return false;
    *offset = cursor->GetIndexWord(1);
    // Next must return 0 between records and 1 after the end mark, when the cursor is back at the
    // first record.
    return cursor->Next() == wrapped;
}

}  // namespace

HRESULT ParseFullAnmDefinition(const CCdReader3Factor* reader, FullAnmDefinition* out) {
    CCdReader31 cursor;
    cursor.Attach(reader);
    DWORD at1 = 0, at2 = 0, at3 = 0, at0 = 0;
    if (!ExpectRecord(&cursor, 1, 0, &at1) || !ExpectRecord(&cursor, 2, 0, &at2) ||
        !ExpectRecord(&cursor, 3, 0, &at3) || !ExpectRecord(&cursor, 0, 1, &at0))
        return E_BAD_RECORD;
    // The records follow one another inside the data; the stream is read from record 1 on.
    const DWORD pool = reader->GetDataPoolSize();
    // Ascending offsets keep the unsigned subtractions from wrapping. The 12 bytes are the layout,
    // delay and sound number.
    if (at1 > at2 || at2 > at3 || at3 > at0 || at0 > pool || at2 - at1 < 12) return E_BAD_RECORD;
    const DWORD imageCount = (at3 - at2) / 4;
    const DWORD frameCount = (at0 - at3) / 12;
    if (imageCount < 1 || frameCount < 1) return E_BAD_RECORD;
    // Two images and three frames need 12 + 8 + 36 = 56 bytes from at1. The sum is 64-bit, so
    // large counts cannot wrap it.
    if (static_cast<unsigned long long>(at1) + 12 + imageCount * 4ull + frameCount * 12ull > pool)
        return E_BAD_RECORD;

    if (!cursor.SeekRecordData()) return E_BAD_RECORD;  // back at record 1
    // Filled locally so that *out stays untouched when a later check fails.
    FullAnmDefinition def;
    def.layout = cursor.ReadU32();
    if (def.layout >= 2) return E_BAD_RECORD;
    def.seDelay = cursor.ReadU32();
    def.seNumber = cursor.ReadU32();
    def.imageIds.resize(imageCount);
    for (DWORD& id : def.imageIds) id = cursor.ReadU32();
    def.frames.resize(frameCount);
    for (FullAnmFrame& f : def.frames) {
        f.frame = cursor.ReadU32();
        f.hold = cursor.ReadU32();
        f.step = cursor.ReadU32();
        // With layout 1 and two images, frames 0 to 5 pass and 6 / 3 = 2 is refused.
        if (f.frame / def.FramesPerImage() >= imageCount) return E_BAD_RECORD;
    }
    *out = std::move(def);
    return S_OK;
}

HRESULT LoadFullAnmDefinition(INT animId, FullAnmDefinition* out) {
    char name[64];
    std::snprintf(name, sizeof(name), "Anm%03d.cd3", animId);
    CCdReader3Factor reader;
    HRESULT hr = LoadCd3FromArchive(&reader, name, "kq7730.bin");
    if (SUCCEEDED(hr)) hr = ParseFullAnmDefinition(&reader, out);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

void FullAnmImageFile(DWORD imageId, char (&file)[260], INT* index) {
    // Id 512 gives n = 511, image 511 of file 0; id 513 gives image 0 of file 1.
    const INT n = static_cast<INT>(imageId) - 1;
    std::snprintf(file, sizeof(file), "%sbg%04d.4ag", "", n / 512);
    *index = n % 512;
}

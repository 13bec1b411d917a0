// The sprites' section of the save data (declared in sprite_manager.h).
#include <cstring>
#include <memory>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/report.h"
#include "games/sprite_manager.h"

namespace {

// 32767, so the count fits the 16-bit field it is cast to.
constexpr DWORD kSpriteSaveMaxCount = 0x7FFF;

// Writes the low byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void SpriteSavePutU32(CAttachFileCRC* out, DWORD v) {
    const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
    out->Write(b, 4);
}
void SpriteSavePutU16(CAttachFileCRC* out, WORD v) {
    const BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    out->Write(b, 2);
}
// Stores the float's bit pattern, so the value comes back exactly: 1.0f is 0x3F800000 and is
// written as 00 00 80 3F.
void SpriteSavePutFloat(CAttachFileCRC* out, float f) {
    DWORD v = 0;
    std::memcpy(&v, &f, 4);
    SpriteSavePutU32(out, v);
}
DWORD SpriteSaveGetU32(CAttachFileCRC* in) {
    BYTE b[4];
    in->Read(b, 4);
    return ReadLE32(b);
}
WORD SpriteSaveGetU16(CAttachFileCRC* in) {
    BYTE b[2];
    in->Read(b, 2);
    return ReadLE16(b);
}
float SpriteSaveGetFloat(CAttachFileCRC* in) {
    const DWORD v = SpriteSaveGetU32(in);
    float f = 0;
    std::memcpy(&f, &v, 4);
    return f;
}

// False for a name too long to be one.
bool SpriteSaveGetName(CAttachFileCRC* in, char (&out)[16]) {
    // At most 15 characters are taken, and the array is zeroed first, so the name always ends in a
    // zero byte. A longer length is refused before any of its characters is read.
    BYTE length = 0;
    in->Read(&length, 1);
    if (length > sizeof out - 1) return false;
    std::memset(out, 0, sizeof out);
    if (length != 0) in->Read(out, length);
    return true;
}

// Writes a length byte and the characters without a terminator: "abc" becomes 03 61 62 63, and an
// empty name is the single byte 0.
HRESULT SpriteSavePutName(CAttachFileCRC* out, const char* name) {
    const size_t length = std::strlen(name);
    if (length > 255) return E_DISK_FULL;
    const BYTE b = static_cast<BYTE>(length);
    out->Write(&b, 1);
    if (length != 0) out->Write(name, static_cast<DWORD>(length));
    return S_OK;
}

// The position's shiftX and shiftY are not recorded; RestoreSprites7734 sets them to zero.
SSprite7734Record RecordOf(const TWork_CSprite7734& w) {
    SSprite7734Record r;
    r.drawPriority = w.drawPriority;
    std::memcpy(r.name, w.name, sizeof r.name);
    std::memcpy(r.sequenceName, w.sequenceName, sizeof r.sequenceName);
    r.x = w.at.x;
    r.y = w.at.y;
    r.originX = w.at.originX;
    r.originY = w.at.originY;
    r.scaleX = w.at.scaleX;
    r.scaleY = w.at.scaleY;
    r.rotation = w.at.rotation;
    r.alpha = static_cast<WORD>(w.alpha);
    r.voiceNumber = w.voice.VoiceNumber();
    return r;
}

}  // namespace

// The records are gathered before anything is written, so the count matches the sprites whose work
// was found and not the size of the map.
HRESULT SaveSprites7734(CTaskInfo* manager, HANDLE file) {
    std::vector<SSprite7734Record> records;
    if (TWork_CSprite7734Mg* mg = GetSprite7734Mg(manager)) {
        for (auto& [name, task] : mg->sprites)
            if (TWork_CSprite7734* w = GetSprite7734(task)) records.push_back(RecordOf(*w));
    }
    if (records.size() > kSpriteSaveMaxCount)
        return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    // This checksum takes in only the two count bytes, since each record goes through a
    // CAttachFileCRC of its own on the same file. It is still written last, behind all the
    // records, and the loader must read it there.
    CAttachFileCRC out(file);
    try {
        SpriteSavePutU16(&out, static_cast<WORD>(records.size()));
        for (const SSprite7734Record& r : records) {
            CAttachFileCRC rec(file);
            SpriteSavePutU32(&rec, r.drawPriority);
            HRESULT hr = SpriteSavePutName(&rec, r.name);
            if (SUCCEEDED(hr)) hr = SpriteSavePutName(&rec, r.sequenceName);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            for (float f : {r.x, r.y, r.originX, r.originY, r.scaleX, r.scaleY, r.rotation})
                SpriteSavePutFloat(&rec, f);
            SpriteSavePutU16(&rec, r.alpha);
            SpriteSavePutU32(&rec, r.voiceNumber);
            rec.WriteCRC();
        }
        out.WriteCRC();
    } catch (long thrown) {
        // Errors thrown as long carry an HRESULT and are turned into this function's result.
        return ReportHResult(static_cast<HRESULT>(thrown), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Must read the fields in exactly the order SaveSprites7734 writes them, with one CAttachFileCRC
// per record and one for the count.
HRESULT LoadSprites7734(HANDLE file) {
    CAttachFileCRC in(file);
    try {
        const WORD count = SpriteSaveGetU16(&in);
        auto saved = std::make_unique<CGW_Sprite7734Mg>();
        saved->records.resize(count);
        // The first record of the file ends in the last slot.
        for (DWORD i = count; i-- > 0;) {
            // With three records i runs 2, 1, 0. It is also the number a failure reports, so the
            // file's first record is reported as 2. Since the save is in name order, the restore
            // makes the last name first.
            SSprite7734Record& r = saved->records[i];
            CAttachFileCRC rec(file);
            r.drawPriority = SpriteSaveGetU32(&rec);
            if (!SpriteSaveGetName(&rec, r.name) || !SpriteSaveGetName(&rec, r.sequenceName))
                return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i, i);
            for (float* f : {&r.x, &r.y, &r.originX, &r.originY, &r.scaleX, &r.scaleY, &r.rotation})
                *f = SpriteSaveGetFloat(&rec);
            r.alpha = SpriteSaveGetU16(&rec);
            r.voiceNumber = SpriteSaveGetU32(&rec);
            if (!rec.ReadCRC())
                return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i, i);
        }
        // The set counts only once the whole section has checked.
        if (!in.ReadCRC()) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        // An empty section is a success and puts nothing into the table.
        if (count == 0) return S_OK;
        // An earlier set still waiting under the same id is dropped to make room for this one.
        delete GlobalWorkTable::Erase(CGW_Sprite7734Mg::kId);
        // Until the insertion succeeds the unique_ptr owns the set, so a failure here frees it.
        if (!GlobalWorkTable::Insert(saved.get()))
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        saved.release();  // the table owns it now
    } catch (long thrown) {
        return ReportHResult(static_cast<HRESULT>(thrown), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

#include "movie/movie_texture_record.h"

#include <cstring>
#include <memory>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/report.h"

namespace {

const char kRecordParamError[] = "error : param=0x%08X, (0n%d)";

DWORD ReadU32(CAttachFileCRC* in) {
    BYTE b[4];
    in->Read(b, 4);
    return ReadLE32(b);
}

void WriteU32(CAttachFileCRC* out, DWORD v) {
    BYTE b[4];
    WriteLE32(b, v);
    out->Write(b, 4);
}

// One slot; false when its name does not fit.
bool ReadSlot(CAttachFileCRC* in, MovieTextureRecord* record) {
    BYTE tag = 0;
    in->Read(&tag, 1);
    *record = MovieTextureRecord{};
    if (tag != kMovieTexturePlaying) return true;
    record->drawPriority = ReadU32(in);
    record->extraDrawPriority = ReadU32(in);
    BYTE bytes[4];
    in->Read(bytes, 4);
    record->notStopping = bytes[0];
    record->loop = bytes[1];
    record->extraDraw = bytes[2];
    record->targetAlpha = bytes[3];
    const DWORD length = ReadU32(in);
    if (length > kMovieTextureNameMax) {
        *record = MovieTextureRecord{};
        return false;
    }
    if (length != 0) in->Read(record->name, length);
    record->name[length] = '\0';
    record->thumbnailBgNo = ReadU32(in);
    return true;
}

}  // namespace

void WriteMovieTextureSlot(CAttachFileCRC* out, const MovieTextureRecord* record) {
    const BYTE tag = record != nullptr ? kMovieTexturePlaying : kMovieTextureEmpty;
    out->Write(&tag, 1);
    if (record == nullptr) return;
    WriteU32(out, record->drawPriority);
    WriteU32(out, record->extraDrawPriority);
    const BYTE bytes[4] = {1, record->loop, record->extraDraw, record->targetAlpha};
    out->Write(bytes, 4);
    const DWORD length = static_cast<DWORD>(strnlen(record->name, kMovieTextureNameMax));
    WriteU32(out, length);
    if (length != 0) out->Write(record->name, length);
    WriteU32(out, record->thumbnailBgNo);
}

HRESULT LoadMovieTextures(int count, HANDLE file) {
    CAttachFileCRC in(file);
    try {
        const DWORD saved = ReadU32(&in);
        if (static_cast<LONG>(saved) > 0) {
            auto record = std::make_unique<CGW_MovieTexture>();
            const int slots =
                count < 0 ? 0 : (count > kMovieTextureSlots ? kMovieTextureSlots : count);
            for (int i = 0; i < slots; ++i) {
                if (!ReadSlot(&in, &record->records[i]))
                    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kRecordParamError,
                                         i, i);
            }
            // A record left from an earlier load is replaced, never kept stale.
            delete GlobalWorkTable::Erase(CGW_MovieTexture::kKind);
            if (!GlobalWorkTable::Insert(record.get()))
                return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
            record.release();  // the table owns it now
        }
        if (!in.ReadCRC()) {
            const WORD crc = in.GetCRC();
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kRecordParamError, crc,
                                 crc);
        }
    } catch (long thrown) {
        return ReportHResult(static_cast<HRESULT>(thrown), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

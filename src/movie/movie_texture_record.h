// The saved state of the scene's two movie textures: the block written into the adventure save
// and the record kept in the global-work table between loading it and re-creating the movies.
#pragma once

#include "core/task_work.h"
#include "platform/kernel/win_types.h"

// Longest movie name a movie texture keeps.
constexpr DWORD kMovieTextureNameMax = 24;
constexpr int kMovieTextureSlots = 2;

// Tags of a saved slot: a playing movie with its fields, or an empty or stopping one.
constexpr BYTE kMovieTexturePlaying = 'm';
constexpr BYTE kMovieTextureEmpty = 'M';

struct MovieTextureRecord {
    DWORD drawPriority = 0;
    DWORD extraDrawPriority = 0;
    BYTE notStopping = 0;
    BYTE loop = 0;
    BYTE extraDraw = 0;
    BYTE targetAlpha = 0;
    char name[kMovieTextureNameMax + 1] = {};  // empty: nothing to re-create
    DWORD thumbnailBgNo = 0;
};

class CGW_MovieTexture : public IGlobalWork {
public:
    static constexpr DWORD kKind = 7;
    const char* GetName() override { return "CGW_MovieTexture"; }
    DWORD GetId() const override { return kKind; }

    MovieTextureRecord records[kMovieTextureSlots];
};

// Writes one slot: "M" alone for a null record, else "m" and the fields.
void WriteMovieTextureSlot(class CAttachFileCRC* out, const MovieTextureRecord* record);

// Reads the block at the file's position. With a positive saved count the records (as many as
// `count`, at most two) go into a new kind-7 record of the global-work table, replacing one left
// from an earlier load. A name longer than 24 characters or a bad CRC gives 0x8007049C; a short
// file gives the read's failure.
HRESULT LoadMovieTextures(int count, HANDLE file);

// What the save/load screen shows of one slot: whether its file exists, is protected or was found
// broken, a copy of its header, its two thumbnails (system-memory textures) and the caption text
// laid out in a text field. Descriptions are built lazily, one a frame.
#pragma once

#include <memory>

#include "graphics/texture.h"
#include "platform/kernel/win_types.h"
#include "save/slot_header.h"
#include "text/text_field.h"
#include "text/text_field_char_render.h"

struct SSaveLoadLayout;

constexpr DWORD SLOT_CAPTION_TEXT_BYTES = 500;

class CSaveDataInfo {
public:
    CSaveDataInfo() = default;
    virtual ~CSaveDataInfo();
    CSaveDataInfo(const CSaveDataInfo&) = delete;
    CSaveDataInfo& operator=(const CSaveDataInfo&) = delete;

    // Frees the thumbnails, the caption field and its glyph page.
    void Release();
    // Frees the caption field and its glyph page only.
    void ReleaseCaption();

    BYTE exists = 0;   // the slot file was read successfully
    BYTE toBuild = 1;  // must be built again before it is shown
    BYTE broken = 1;   // failed its check on loading: shown empty until the screen reopens
    BYTE protect = 0;  // the slot file is read-only
    BYTE captionMade = 0;
    CSlotHeader header;
    std::unique_ptr<CSTexture> small;
    std::unique_ptr<CSTexture> large;  // only with large previews on
    // The glyph page outlives the caption field that draws from it.
    CTextFieldCharTextureBuffer glyphs;
    CTextField caption;
};

// The side of a square texture that holds width x height: the smallest power of two not below
// the larger of the two.
UINT ThumbnailTextureSide(LONG width, LONG height);

// The format of the thumbnail textures: the display format where textures can have it.
D3DFORMAT ThumbnailTextureFormat();

// The caption of slot n (1-based) into out (SLOT_CAPTION_TEXT_BYTES + 1 bytes): "No.nn - " and
// either the save time, play time, caption and comment of header or "no data" and the line for
// starting from the beginning.
void FormatSlotCaption(char* out, DWORD n, const CSlotHeader* header);

// Makes the description's caption field anew (at slot position slot mod 5 of the
// layout) and its glyph page, and its thumbnail textures (the large one only with large on; a
// texture of the right size from an earlier build is kept and overwritten).
HRESULT PrepareSlotDescription(CSaveDataInfo* info, const SSaveLoadLayout& layout, DWORD slot,
                               bool large);
// Reads slot (0-based) from its file into the description when it is marked to be built: a
// missing or unopenable file counts as no data; a file whose preview cannot be read is reported
// as broken and counts as no data; the caption is laid out with the header's colour (white for
// no data). A description marked broken is not read.
HRESULT BuildSlotDescription(CSaveDataInfo* info, const SSaveLoadLayout& layout, DWORD slot,
                             bool large);

// A save slot file: the preview (container header, "LOCL" with the preview end, "HDR_" with the
// slot header, two thumbnails of 128 x 72 and 512 x 288 pixels as GAF4 images (bare PNG in slots
// of earlier builds), each behind its u32 length),
// the scene-start record (u32 offset and CRC), the scene chunks the running game part writes, and
// the MD5 digest of every byte before it.
//
//   0 "VELK" "kq7735" | 10 "LOCL" u32 format, u32 data version, u32 preview end, CRC
//   28 "HDR_" reserved 8, FILETIME, u64 play ms, u8 script value, u32 progress, caption 36,
//   comment 64, u32 colour, CRC | 167 u32 L1, GAF4 | u32 L2, GAF4 | P: u32 scene start, CRC |
//   P + 6 [the companion record "CMPN", slots 1-103] | scene start: scene chunks | MD5 (16)
//
// A player's slot (1-103) keeps between the scene-start record and its scene chunks what its
// companions were copied from (save/companion_record.h); the scene start passes over it.
//
// The scene chunks are written by whichever task answers the save request (RequestSceneSave, task
// message 13 to the default root). The one that answers is the adventure part
// (src/adventure/adventure_part.cpp), through WriteAdventureState
// (src/adventure/adventure_state.cpp), which writes, in this order: the adventure's "ADVs" chunk;
// the scene parameters; the multi-screen record; the message window's text pack; the local script
// variables; the interpreter's chunk; the text history; the scene objects' 'AdvM' section; the
// sound manager's 'AdvM' section; the sound stack's 'ASSk' chunk; the sprites' section (only while
// sprites are active); the two movie-texture blocks; the movie-mosaic block; the running scene
// effect's own record (for effects that keep one); the effect records "VIBB", "SHAK", "FCSL",
// "SMTH" and the 3D object's "AdWO" (each only while its effect is active); and the list of sound
// handles. ReadAdventureState reads them back in the same order.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

class CRWFile;
class CSSurface;
struct CSlotHeader;
struct CompanionRecord;

constexpr DWORD SLOT_FORMAT_VERSION = 0x10100;
constexpr DWORD SLOT_OLD_FORMAT_VERSION = 0x10000;
constexpr DWORD SLOT_DATA_VERSION = 0x10000;
constexpr UINT SLOT_SMALL_THUMB_WIDTH = 128;
constexpr UINT SLOT_SMALL_THUMB_HEIGHT = 72;
constexpr UINT SLOT_LARGE_THUMB_WIDTH = 512;
constexpr UINT SLOT_LARGE_THUMB_HEIGHT = 288;
// Offsets of the fixed part.
constexpr DWORD SLOT_PREVIEW_END_OFFSET = 22;
constexpr DWORD SLOT_HEADER_CHUNK_OFFSET = 28;
constexpr DWORD SLOT_THUMBNAILS_OFFSET = 167;

// Slot n of the running title: the slot header's save time becomes now, and the file is written
// by WriteSlotFile, for a player's slot (1-103) with the record of the files its companions are
// copied from next. n = 0 is refused (logged, E_INVALIDARG) and nothing is written. Memory that
// runs out anywhere in the write, the game part's chunks included, is a failed write
// (E_OUTOFMEMORY, or the system's error 8): nothing is thrown, and slot n stays as it was.
HRESULT WriteSlot(DWORD n, CSSurface* smallThumb, CSSurface* largeThumb);
// Writes a temporary file of its own beside path (an output file), hashes it from there, flushes
// it and renames it over path.
// A failure deletes only the temporary: the slot that was there stays whole. With companions,
// their record goes between the scene-start record and the scene chunks.
HRESULT WriteSlotFile(const char* path, const CSlotHeader& header, CSSurface* smallThumb,
                      CSSurface* largeThumb, const CompanionRecord* companions = nullptr);
// The part up to the scene-start record on an open read/write file.
HRESULT WriteSlotPreview(HANDLE file, const CSlotHeader& header, bool withThumbs,
                         CSSurface* smallThumb, CSSurface* largeThumb);
// Sends message 13 with the file to the task controller's message target, which writes the
// scene chunks at the file position. No controller: 0x80040203; no target: 0x80040202.
HRESULT RequestSceneSave(HANDLE file);
// The file a message-13 record carries.
HANDLE SceneSaveFile(std::uintptr_t requestValue);

// Reads the preview at the file position into header (only when everything checks) and the
// preview end into *previewEnd (optional). With withThumbs the thumbnails are decoded into the
// two surfaces (created at their sizes); without, they are skipped by their lengths.
HRESULT ReadSlotPreview(HANDLE file, CSlotHeader* header, bool withThumbs, CSSurface* smallThumb,
                        CSSurface* largeThumb, DWORD* previewEnd);
// The preview with thumbnails and the scene-start record of the file at path.
HRESULT ReadSlotPreviewFile(const char* path, CSlotHeader* header, CSSurface* smallThumb,
                            CSSurface* largeThumb);
// Slot n's preview without thumbnails into the slot header of the play. n = 0: E_INVALIDARG.
HRESULT LoadSlotHeader(DWORD n);
// Opens path for reading into file, checks the preview and the scene-start record, and leaves
// the file at the first scene chunk. The slot header of the play is not touched.
HRESULT OpenSlotForLoad(const char* path, CRWFile* file);
// The companion record of the slot at path: *found is false for a slot without one (one of an
// earlier build, or not a player's slot). A slot that cannot be read, or a broken record, fails.
HRESULT ReadSlotCompanionRecord(const char* path, CompanionRecord* record, bool* found);
// The digest of the whole file, then its preview. A file under 16 bytes, a digest that differs
// or a broken preview: 0x8007049C.
HRESULT VerifySlotFile(const char* path);

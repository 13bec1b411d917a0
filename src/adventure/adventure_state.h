// The adventure's part of a save file: the "ADVs" chunk (flags, effect and 3D object blocks),
// then the chunks of the other areas in one fixed order, then the list of sounds held by script
// variables. WriteAdventureState and ReadAdventureState keep that order; the objects and the
// sounds read go into the work's staging managers, which the start-up chain applies.
#pragma once

#include "adventure/adventure_work.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

constexpr DWORD ADVS_VERSION = 1;
constexpr DWORD ADVS_SIZE = 571;  // tag to CRC

// The chunk's bytes from the work (CRC included).
void PackAdvsChunk(const CTWork_Adventure& adv, BYTE out[ADVS_SIZE]);
// Reads the chunk's fields into the work: another tag, another version or a CRC that does not
// check give 0x80040205 and leave the work as it was. A name without its NUL is cut to 260
// characters and logged.
HRESULT UnpackAdvsChunk(const BYTE in[ADVS_SIZE], CTWork_Adventure* adv);

// The list of sounds held by variables: u32 count, {u32 sound number, u32 variable index} each,
// CRC-16 high byte first.
HRESULT WriteSoundHandleList(CTWork_Adventure* adv, HANDLE file);
// Reads the list into soundHandles, opening each numbered sound again from "K%04d.bin" of the
// data folder (when there is a sound device) and storing its handle in the variable. A count
// larger than the bytes left, or a CRC that does not check, empties the table: 0x8007049C.
HRESULT ReadSoundHandleList(CTWork_Adventure* adv, HANDLE file);

// Everything in order; the first failure is reported and returned.
HRESULT WriteAdventureState(CTWork_Adventure* adv, HANDLE file);
HRESULT ReadAdventureState(CTWork_Adventure* adv, HANDLE file);

}  // namespace AdvPart

// The staff roll table: roll numbers to their image ranges and definitions, and image numbers to
// the image slots of a roll. The game ships no rolls: the table stays empty, so every roll start
// fails at the lookup. Tests fill it through SetStaffRollTableForTest.
#pragma once

#include "games/staffroll/staff_roll_types.h"

// rollNumber is 1-based; on success it becomes the 0-based index and params the roll's record
// with the shared range. E_INVALIDARG (rollNumber unchanged) for a number outside the table.
HRESULT GetStaffRollParams(DWORD* rollNumber, StaffRollParams* params);
// The definition of roll `index` (0-based); null with "error" outside the table.
const StaffRollDef* GetStaffRollDef(DWORD index);

// Image slots of a roll: range 1, then the shared range, then the four extra images.
// G = StaffImageSlotCount(); an image in neither range maps to the invalid slot G + 1.
DWORD StaffImageSlotCount();
DWORD StaffRollImageCount(const StaffRollParams& params);
DWORD MapStaffImage(const StaffRollParams& params, LONG image);
DWORD StaffExtraSlot(const StaffRollParams& params, DWORD k);
// Layer image numbers: negative counts from the first image of range 1 (-1 is the first),
// 0..G+1 is no image, above G + 1 the extra images.
DWORD StaffLayerSlot(const StaffRollParams& params, LONG image);
LONG GetExtraImage(const StaffRollParams& params, DWORD k);

HRESULT StaffResourcesInit();
void StaffResourcesExit();

// Installs a roll table (not owned; records stay the caller's) with the shared range and the
// layer slot bound G. A null table with count 0 empties it again.
void SetStaffRollTableForTest(const StaffRollRecord* records, DWORD count, LONG sharedFirst,
                              LONG sharedLast, DWORD slotBound);

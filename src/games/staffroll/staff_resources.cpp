/*
 * Looks up staff roll records and maps image numbers to slots. A roll's slots are laid out as its
 * own image range, then the range shared by all rolls, then the extra images; the mapping
 * functions all rely on that layout. The table, its count and the shared range are file-level
 * state set together by SetStaffRollTableForTest, and with a count of 0 every lookup is refused.
 */
#include "games/staffroll/staff_resources.h"

#include "core/report.h"

namespace {
// Empty from start to exit in the shipped game.
const StaffRollRecord* g_staffRollTable = nullptr;
DWORD g_staffRollCount = 0;
DWORD g_staffImageSlots = 0;
LONG g_staffSharedFirst = 0;
LONG g_staffSharedLast = 0;

// Both ends are inclusive, so this is one less than the number of images: 10..14 gives 4. An image
// below first wraps to a huge value, which lets one comparison check both ends.
DWORD RangeSpan(LONG first, LONG last) {
    return static_cast<DWORD>(last) - static_cast<DWORD>(first);
}
}  // namespace

// On success *rollNumber is changed from 1-based to the 0-based index that GetStaffRollDef takes;
// a refused call leaves it alone.
HRESULT GetStaffRollParams(DWORD* rollNumber, StaffRollParams* params) {
    if (rollNumber == nullptr || params == nullptr) return E_INVALIDARG;
    const DWORD index = *rollNumber - 1;  // roll 0 wraps and is refused with the rest
    if (index >= g_staffRollCount) return E_INVALIDARG;
    *rollNumber = index;
    const StaffRollRecord& r = g_staffRollTable[index];
    params->firstImage = r.firstImage;
    params->lastImage = r.lastImage;
    for (DWORD k = 0; k < kStaffExtraImages; ++k) params->extraImages[k] = r.extraImages[k];
    params->roll = r.roll;
    params->firstSharedImage = g_staffSharedFirst;
    params->lastSharedImage = g_staffSharedLast;
    return S_OK;
}

const StaffRollDef* GetStaffRollDef(DWORD index) {
    if (index >= g_staffRollCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return g_staffRollTable[index].roll;
}

DWORD StaffImageSlotCount() {
    return g_staffImageSlots;
}

// Two of the 6 make up for the spans being one short each; the other four are the slots from
// StaffExtraSlot(p, 0) on.
DWORD StaffRollImageCount(const StaffRollParams& p) {
    return RangeSpan(p.firstImage, p.lastImage) + RangeSpan(p.firstSharedImage, p.lastSharedImage) +
           6;
}

// With own images 10..14 and shared 50..52, image 12 maps to slot 2 and image 51 to 1 + 4 + 1 = 6.
// An image in neither range gives g_staffImageSlots + 1.
DWORD MapStaffImage(const StaffRollParams& p, LONG image) {
    const DWORD r1 = RangeSpan(p.firstImage, p.lastImage);
    if (RangeSpan(p.firstImage, image) <= r1) return RangeSpan(p.firstImage, image);
    if (RangeSpan(p.firstSharedImage, image) <= RangeSpan(p.firstSharedImage, p.lastSharedImage))
        return RangeSpan(p.firstSharedImage, image) + r1 + 1;
    return g_staffImageSlots + 1;
}

// Continues after both ranges: in the same example they fill slots 0..7, and extra image 0 gets
// slot 8.
DWORD StaffExtraSlot(const StaffRollParams& p, DWORD k) {
    return RangeSpan(p.firstSharedImage, p.lastSharedImage) + 2 +
           RangeSpan(p.firstImage, p.lastImage) + k;
}

// Negative numbers count through the roll's own images from -1, so -3 with firstImage 10 is image
// 12. Others name extra images starting at g_staffImageSlots + 2; anything lower gives the same
// value as an unmapped image.
DWORD StaffLayerSlot(const StaffRollParams& p, LONG image) {
    if (image < 0) return MapStaffImage(p, p.firstImage + (-image - 1));
    const DWORD n = static_cast<DWORD>(image);
    if (n <= g_staffImageSlots + 1) return g_staffImageSlots + 1;
    return StaffExtraSlot(p, n - g_staffImageSlots - 2);
}

LONG GetExtraImage(const StaffRollParams& p, DWORD k) {
    return k < kStaffExtraImages ? p.extraImages[k] : -1;
}

HRESULT StaffResourcesInit() {
    return 0;
}

void StaffResourcesExit() {
    // Nothing of the table is owned here: an installed table belongs to whoever installed it.
    g_staffRollTable = nullptr;
    // The zero count is what stops the lookups before they touch the null table.
    g_staffRollCount = 0;
}

void SetStaffRollTableForTest(const StaffRollRecord* records, DWORD count, LONG sharedFirst,
                              LONG sharedLast, DWORD slotBound) {
    g_staffRollTable = records;
    g_staffRollCount = records != nullptr ? count : 0;
    g_staffSharedFirst = sharedFirst;
    g_staffSharedLast = sharedLast;
    g_staffImageSlots = slotBound;
}

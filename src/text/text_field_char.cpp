/*
 * Gives a laid-out character its final colour and works out where a run of ruby starts and how far
 * apart its characters sit. Render and UpdateAttributes both copy the attributes, pass the body
 * colour through ResolveColour and hand the copy to the base image, so the caller's struct is not
 * changed. The unresolved colour from UpdateAttributes stays in defaultColour, which lets a colour
 * id be changed or cleared later.
 */
#include "text/text_field_char.h"

#include "core/report.h"
#include "text/text_field.h"

// The colour procedure is asked only when an id is set and the character has an owning field. A
// result of 0xFFFFFFFF, whether passed in or answered, gives defaultColour.
DWORD CTextFieldChar::ResolveColour(DWORD colour) const {
    DWORD c = colour;
    if (colourId != -1 && context != nullptr && context->owner != nullptr)
        c = context->owner->CallColourProc(static_cast<DWORD>(colourId));
    if (c == 0xFFFFFFFF) c = defaultColour;
    return c;
}

bool CTextFieldChar::GetAttributes(SCharAttrAndColour* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    CTextCharaImage::GetAttributes(&out->attrs);
    out->defaultColour = defaultColour;
    return true;
}

bool CTextFieldChar::Render(HFONT font, const TEXTMETRICA* metrics, const SCharAttr* attrs) {
    if (attrs == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    SCharAttr a = *attrs;
    a.bodyColour = ResolveColour(a.bodyColour);
    if (!CTextCharaImage::Render(font, metrics, &a)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

bool CTextFieldChar::UpdateAttributes(const SCharAttr* attrs, bool* rebuilt) {
    SCharAttr a{};
    if (attrs != nullptr) {
        a = *attrs;
        // Saved before it is resolved, because a later call with null attributes starts from this
        // value.
        defaultColour = attrs->bodyColour;
    } else {
        SCharAttrAndColour current{};
        if (!GetAttributes(&current)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        a = current.attrs;
        // The image holds the colour resolved last time; resolving again from the default
        // colour lets a character whose colour id was cleared go back to its own colour.
        a.bodyColour = defaultColour;
    }
    a.bodyColour = ResolveColour(a.bodyColour);
    bool r = false;
    if (!ApplyAttributes(&a, &r)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (rebuilt != nullptr) *rebuilt = r;
    return true;
}

bool CTextFieldChar::GetImageRect(RECT* r) const {
    if (r == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return CTextCharaImage::GetImageRect(r);
}

// With baseSpan 48, rubySize 30, three characters and shift 8, mode 3 spreads the spare 18: step
// 18 * 256 / 3 = 1536 (6 pixels) and start 768 (3 pixels), half a step before the first character.
void SpreadRuby(DWORD mode, INT baseSpan, INT rubySize, DWORD rubyCount, DWORD shift,
                LONGLONG* start, LONGLONG* step) {
    LONGLONG s = 0, t = 0;
    const LONGLONG d = static_cast<LONGLONG>(baseSpan) - rubySize;
    // Shifts of negative values as multiplications, which is what the shift means.
    const LONGLONG one = static_cast<LONGLONG>(1) << shift;
    const LONGLONG half = shift > 0 ? static_cast<LONGLONG>(1) << (shift - 1) : 0;
    if (rubyCount != 0) {
        switch (mode) {
            case 0:
                break;
            case 1:
                s = d * half;
                break;
            case 2:
                s = d * one;
                break;
            case 3:
                if (baseSpan >= rubySize) {
                    t = d * one / static_cast<LONGLONG>(rubyCount);
                    s = t >> 1;
                } else {
                    // A run wider than its base has nothing to spread, so it is centred: the start
                    // goes negative and the step stays 0.
                    s = d * half;
                }
                break;
            default:
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                break;
        }
    }
    if (start != nullptr) *start = s;
    if (step != nullptr) *step = t;
}

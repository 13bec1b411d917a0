/*
 * Copies a form's fields one by one into a frame definition without range checks, so negative size
 * limits arrive unchanged; a null definition is ignored.
 */
#include "text/rc_frame_def.h"

void SetFrameDefFromRcForm(PolyFrameDef* def, const SRcInfoItemForm& form) {
    if (def == nullptr) return;
    def->left = form.left;
    def->right = form.right;
    def->top = form.top;
    def->bottom = form.bottom;
    def->hCenter = form.hCenter;
    def->vCenter = form.vCenter;
    // Parts are matched by index alone, so both arrays must use the same order.
    static_assert(kFramePartCount == 9);
    for (int i = 0; i < kFramePartCount; ++i)
        def->parts[i] = SkinFramePart{form.parts[i].srcX, form.parts[i].srcY, form.parts[i].sizing};
    def->minSize = PolySize{form.minWidth, form.minHeight};
    def->maxSize = PolySize{form.maxWidth, form.maxHeight};
    def->insetLeft = form.insetLeft;
    def->insetTop = form.insetTop;
    def->insetRight = form.insetRight;
    def->insetBottom = form.insetBottom;
}

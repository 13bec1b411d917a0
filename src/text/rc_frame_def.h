// A window frame definition from the 41-value UI item form of a layout record.
#pragma once

#include "text/poly_window.h"
#include "ui/rc_info_form.h"

// Fills the margins, the nine parts, the size limits and the insets; the status table and the
// image stay as they are (the user of the definition sets them).
void SetFrameDefFromRcForm(PolyFrameDef* def, const SRcInfoItemForm& form);

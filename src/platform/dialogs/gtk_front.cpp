// The GTK 3 front: shows the dialog model as GTK widgets.
#include "platform/dialogs/dialog_internal.h"

namespace platform::dialogs::detail {

std::unique_ptr<FrontView> MakeToolkitFront() { return nullptr; }

}  // namespace platform::dialogs::detail

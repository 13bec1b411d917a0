// The application's long-lived objects, defined in one place in the order they are constructed;
// they are destroyed in the reverse order at exit, before the core's (core/global_objects).
// Constructing them does nothing but set fields: the start sets them up and the shut-down
// releases them.
#include "app/main_window.h"
#include "app/product_data.h"
#include "graphics/qor_4ag_index_list.h"

CDatapath g_Datapath;
CMouseWheel g_MouseWheel;
CQor4agIndexList g_Qor4agIndexList;

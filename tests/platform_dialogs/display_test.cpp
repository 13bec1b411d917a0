// The dialogs shown with GTK (needs a display; skipped without one).
#include <gtest/gtest.h>

TEST(DialogDisplayTest, Placeholder) { GTEST_SKIP() << "toolkit front not built yet"; }

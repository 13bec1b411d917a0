// Compiled on its own by CTest: with no case defined it must compile; each case must not.
#include "platform/kernel/cp932_literal.h"

#if defined(KQ_PROBE_UNMAPPED)
// The euro sign has no CP932 form.
const char* kText = KQ_CP932("価格は 100€ です");
#elif defined(KQ_PROBE_OUTSIDE_BMP)
const char* kText = KQ_CP932("絵文字 😀");
#elif defined(KQ_PROBE_BAD_UTF8)
const char* kText = KQ_CP932("壊れた \xE3\x81 文字");
#else
const char* kText = KQ_CP932("ソ表能十〜");
#endif

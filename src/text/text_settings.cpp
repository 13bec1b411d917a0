/*
 * Answers each query with a constant; both name getters go through one helper and ignore their
 * last argument.
 */
#include "text/text_settings.h"

namespace text_settings {

namespace {

// False, with nothing written, when there is no room even for the terminator.
bool EmptyName(char* out, UINT size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    return true;
}

}  // namespace

bool IsInterfaceAnimation() {
    return true;
}
DWORD GetAutoWaitPerChar() {
    return 0;
}
DWORD GetAutoWaitBase() {
    return 0;
}
bool GetGlobalName1(char* out, UINT size, bool) {
    return EmptyName(out, size);
}
bool GetGlobalName2(char* out, UINT size, bool) {
    return EmptyName(out, size);
}

}  // namespace text_settings

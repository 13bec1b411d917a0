/*
 * Empties a bit array, on request or at destruction; repeating it changes nothing.
 */
#include "data/bit_switch_fixed.h"

CBitSwitch::~CBitSwitch() {
    Release();
}

void CBitSwitch::Release() {
    words.reset();
    counters[0] = counters[1] = counters[2] = 0;
}

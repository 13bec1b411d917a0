/*
 * Moves and frees the two GlobalAlloc blocks a scenario block owns; a move leaves its source with
 * nulls and zeros, so each block is freed once.
 */
#include "data/scenario_container.h"

#include <utility>

// The members already hold null and zero from their initialisers, so the Release inside the
// assignment finds nothing to free.
CScenarioData::CScenarioData(CScenarioData&& other) noexcept {
    *this = std::move(other);
}

CScenarioData& CScenarioData::operator=(CScenarioData&& other) noexcept {
    if (this == &other) return *this;
    Release();
    first = std::exchange(other.first, nullptr);
    firstSize = std::exchange(other.firstSize, 0);
    second = std::exchange(other.second, nullptr);
    secondSize = std::exchange(other.secondSize, 0);
    for (int i = 0; i < 2; ++i) counters[i] = std::exchange(other.counters[i], 0);
    return *this;
}

void CScenarioData::Release() {
    if (first != nullptr) GlobalFree(first);
    if (second != nullptr) GlobalFree(second);
    first = second = nullptr;
    firstSize = secondSize = 0;
    counters[0] = counters[1] = 0;
}

void CScenario::Reset() {
    words[0] = 0;
    words[1] = 0;
    words[2] = 0xFFFFFFFFu;
    words[3] = 0;
}

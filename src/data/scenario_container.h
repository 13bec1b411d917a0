// A container of scenario blocks (CScenario) and the block (CScenarioData): two pieces of memory
// from GlobalAlloc, freed with GlobalFree when the block goes. Nothing in the programs makes
// either: only their own tests reach them.
#pragma once

#include <vector>

#include "platform/kernel/file_api.h"
#include "platform/kernel/win_types.h"

class CScenarioData {
public:
    CScenarioData() = default;
    virtual ~CScenarioData() { Release(); }
    CScenarioData(const CScenarioData&) = delete;
    CScenarioData& operator=(const CScenarioData&) = delete;
    // The blocks go with the move; the source is left empty.
    CScenarioData(CScenarioData&& other) noexcept;
    CScenarioData& operator=(CScenarioData&& other) noexcept;

    // Frees both blocks and zeroes their sizes and the counters.
    void Release();

    // Each block is owned from the moment it is stored here (from GlobalAlloc).
    HGLOBAL first = nullptr;
    DWORD firstSize = 0;
    HGLOBAL second = nullptr;
    DWORD secondSize = 0;
    DWORD counters[2] = {};
};

class CScenario {
public:
    CScenario() { Reset(); }
    virtual ~CScenario() = default;
    CScenario(const CScenario&) = delete;
    CScenario& operator=(const CScenario&) = delete;

    // Sets the four words to 0, 0, 0xFFFFFFFF and 0; the blocks stay.
    void Reset();

    std::vector<CScenarioData> blocks;
    DWORD words[4] = {};
};

// A set of 32-bit script variables: a value array addressed by index and a name table that maps
// each declared name to its index (several names may share one cell). The program keeps two: the
// global variables (20 cells, in the global save) and the local (scenario) variables (300 cells, in
// every save slot). Script arguments address them by number: below 0x8000 the global set, from
// 0x8000 on the local set at number - 0x8000.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/kernel/win_types.h"

// The one-byte mask of the names stored in an 'SVAR' chunk.
constexpr BYTE SVAR_NAME_MASK = 0x4E;
constexpr DWORD SVAR_TAG = 0x52415653;  // "SVAR"

class CScenarioVariable {
public:
    CScenarioVariable() = default;
    virtual ~CScenarioVariable();
    CScenarioVariable(const CScenarioVariable&) = delete;
    CScenarioVariable& operator=(const CScenarioVariable&) = delete;

    // count 1 .. 0x10000000 zeroed cells and an empty name table.
    HRESULT Create(DWORD count);
    void Release();
    void ZeroValues();
    DWORD GetCount() const { return count_; }
    DWORD* GetValues() { return values_.get(); }
    bool HasNameTable() const { return nameTable_ != nullptr; }

    // The cell, or null (reported) for an index at or above the count.
    DWORD* GetVariablePtr(DWORD index);
    // The index, or 0xFFFFFFFF (reported).
    DWORD GetIndexByName(const char* name);
    DWORD* GetVariablePtrByName(const char* name);
    HRESULT AddName(const char* name, DWORD index);

    // The 'SVAR' chunk at the file's current position; size (optional) gets the bytes written or
    // read.
    HRESULT WriteSaveChunk(HANDLE file, DWORD* size);
    HRESULT ReadSaveChunk(HANDLE file, DWORD* size);

private:
    struct ByteLess {
        bool operator()(const std::string& a, const std::string& b) const { return a < b; }
    };
    std::unique_ptr<std::map<std::string, DWORD, ByteLess>> nameTable_;
    std::unique_ptr<DWORD[]> values_;
    DWORD count_ = 0;
};

// TRUE when the skip flag is set or the tray's skip mode is on.
bool IsSkipRequested();
// A hook at the game parts' turning points ("RecollectStart", "ToTitle", ...); does nothing.
void NotifyScenarioEvent(const char* event, DWORD value);

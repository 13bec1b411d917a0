// The script argument accessor: every script-command handler reads its numbered arguments
// through a CParamCtrl3 built on the scenario work's CParamAccess3, which turns argument entries
// of the loaded script into typed items, resolves variable references through the two variable
// tables bound to it, and keeps the parameter stacks of the scenario calls in progress (saved with
// the game as a masked, CRC-guarded block).
//
// Argument codes and the items they give (type in brackets): 2 the entry itself [1], 3 data in
// the pool [2], 4 a literal [3], 5 a text [4], 6 a variable [5], 7 a reference to an argument of
// the call in progress [6], 8 a copy of a text argument of the call in progress, 9 a literal with
// a cell of its own [7].
//
// What comes from a script is checked: an unknown code, a reference to an argument that does not
// exist, a text argument without data, or a variable index outside its table gives no item or no
// cell, never an access outside what was loaded or bound.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "data/cd3_reader.h"
#include "platform/kernel/win_types.h"

// The one-byte mask of the parameter-stack save block.
constexpr BYTE PARAM_SAVE_MASK = 0x3D;

enum : DWORD {
    PARAM_ENTRY = 1,     // the argument entry itself (address of its aux word)
    PARAM_DATA = 2,      // data in the pool
    PARAM_NUMBER = 3,    // a literal
    PARAM_TEXT = 4,      // a text
    PARAM_VARIABLE = 5,  // a variable index
    PARAM_STACKED = 6,   // an argument of the call in progress, by index
    PARAM_CELL = 7,      // a literal with a cell of its own
};

// One argument item.
struct SParamStackFactor {
    DWORD type = 0;
    DWORD value = 0;                // types 3, 5, 6, 7
    const BYTE* address = nullptr;  // types 1 and 2: inside the loaded script
    std::string text;               // type 4
};

// The items of one argument list.
struct SParamStack {
    std::vector<SParamStackFactor> items;
    DWORD Count() const { return static_cast<DWORD>(items.size()); }
};

class CParamAccess3 {
public:
    CParamAccess3();
    virtual ~CParamAccess3();
    CParamAccess3(const CParamAccess3&) = delete;
    CParamAccess3& operator=(const CParamAccess3&) = delete;

    void Reset();
    // The two variable tables: index x is second[x - boundary] when x >= boundary, else first[x];
    // indexes outside a table's count designate no cell.
    void Bind(DWORD* firstTable, DWORD firstCount, LONG boundary, DWORD* secondTable,
              DWORD secondCount);
    void AttachScript(const CCdReader3Factor* primary, const CCdReader3Factor* secondary);

    DWORD Next();
    DWORD GetPosition() const { return primary_.GetPosition(); }
    void SetPosition(DWORD offset);
    BOOL SeekName(int k, const char* name);
    WORD GetEntryWord(DWORD i) const { return primary_.GetEntryWord(i); }
    CCdReader31& GetCursor() { return primary_; }

    // Reads the n argument entries behind the current entry into a stack (*stack, owned by the
    // caller), one of the spare stacks when there is one. S_OK; E_OUTOFMEMORY; 0x8007049C for an
    // argument the script cannot hold.
    HRESULT ParamSetup(SParamStack** stack, LONG n);
    // Takes back a stack of ParamSetup for reuse (null does nothing): the commands' argument
    // lists then cost no allocation once the interpreter has run a while.
    void RecycleParamStack(SParamStack* stack);
    DWORD GetParamValue(DWORD i, const SParamStack* stack) const;
    // Type 4: the text; types 1 and 2: the address in the script; others: the item's value word.
    const void* GetParamData(DWORD i, const SParamStack* stack) const;
    // The cell an item designates, resolving stacked references from list position p (0 the
    // newest stack); null when there is none.
    DWORD* ResolveVariablePtr(DWORD p, const SParamStackFactor* item);
    static void FreeParamStack(SParamStack* stack);

    // The argument list of the current (command) entry becomes the newest stack.
    HRESULT PushArguments();
    void PopParamStack();
    void ClearParamStacks();
    DWORD GetStackCount() const { return static_cast<DWORD>(stacks_.size()); }
    // The stack at list position p (0 the newest), or null.
    const SParamStack* GetStack(DWORD p) const;

    HRESULT WriteSavedata(HANDLE file);
    HRESULT ReadSavedata(HANDLE file);

private:
    DWORD* Cell(DWORD index) const;
    DWORD ValueOf(DWORD p, const SParamStackFactor& item) const;

    CCdReader31 primary_;
    DWORD secondaryPresent_ = 0;
    CCdReader31 secondary_;
    std::list<std::unique_ptr<SParamStack>> stacks_;   // newest first
    std::vector<std::unique_ptr<SParamStack>> spare_;  // recycled, their storage kept
    DWORD* first_ = nullptr;
    DWORD firstCount_ = 0;
    DWORD* second_ = nullptr;
    DWORD secondCount_ = 0;
    LONG boundary_ = -1;
};

class CParamCtrl3 {
public:
    explicit CParamCtrl3(CParamAccess3* access) : access_(access) {}
    virtual ~CParamCtrl3();
    CParamCtrl3(const CParamCtrl3&) = delete;
    CParamCtrl3& operator=(const CParamCtrl3&) = delete;

    // Fetches the next n arguments; the cursor then stands on the last argument entry read.
    HRESULT Setup(DWORD n);
    DWORD GetCount() const;
    // Argument i (0-based); an index not fetched gives 0 / null.
    DWORD GetType(DWORD i) const;
    DWORD GetValue(DWORD i) const;
    const char* GetString(DWORD i) const;
    DWORD* GetVariablePtr(DWORD i) const;

private:
    SParamStack* stack_ = nullptr;
    CParamAccess3* access_;
};

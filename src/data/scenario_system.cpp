/*
 * Reads the variable database into a table of records sorted by id, creates the global and local
 * variable sets and looks names up across both. InitScenarioSystem has to succeed before a look-up
 * can rely on the declared names; ReleaseScenarioSystem drops both sets and the table together.
 * The database name is read during set-up, so a change has to come before it.
 */
#include "data/scenario_system.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "core/report.h"
#include "data/file_utils.h"
#include "data/global_variables.h"
#include "data/scenario_texts.h"
#include "data/scenario_variable.h"
#include "data/variable_db.h"

namespace {

std::string g_databaseName = "Variable.vdb";
std::unique_ptr<VariableRecord[]> g_records;
DWORD g_recordCount = 0;

}  // namespace

void SetVariableDatabaseName(const char* name) {
    g_databaseName = name != nullptr ? name : "";
}

// The pointer is into g_databaseName and goes stale at the next SetVariableDatabaseName.
const char* GetVariableDatabaseName() {
    return g_databaseName.c_str();
}

CScenarioVariable* GetLocalVariables() {
    static CScenarioVariable locals;
    return &locals;
}

const VariableRecord* GetVariableRecordTable(DWORD* count) {
    if (count != nullptr) *count = g_recordCount;
    return g_records.get();
}

HRESULT InitScenarioSystem() {
    CSelaVariableDataBase db;
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, SCENARIO_ARCHIVE, GetVariableDatabaseName(), nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ReadVariableDatabase(&reader, &db);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    reader.Close();

    DWORD globals = 0, locals = 0, total = 0;
    VariableRecord record;
    for (bool more = db.GetFirst(&record); more; more = db.GetNext(&record)) {
        // Bit 0x8000 of the id picks the set: 0x8005 is a local, 0x0005 a global.
        if (record.id & 0x8000)
            ++locals;
        else
            ++globals;
        ++total;
    }
    // Both limits are checked before g_records is replaced, so an oversized database leaves the
    // previous table in place.
    if (globals > SCENARIO_GLOBAL_VARIABLES)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextTooManyGlobal);
    if (locals > SCENARIO_LOCAL_VARIABLES)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextTooManyLocal);

    g_records.reset(new (std::nothrow) VariableRecord[total + 1]);
    if (!g_records) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    g_recordCount = 0;
    for (bool more = db.GetFirst(&record); more; more = db.GetNext(&record))
        g_records[g_recordCount++] = record;
    // With ids up to 0xFFFF the globals, which lack bit 0x8000, come before the locals.
    std::sort(g_records.get(), g_records.get() + g_recordCount,
              [](const VariableRecord& a, const VariableRecord& b) { return a.id < b.id; });

    hr = CreateGlobalVariables(SCENARIO_GLOBAL_VARIABLES);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = GetLocalVariables()->Create(SCENARIO_LOCAL_VARIABLES);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        ReleaseScenarioSystem();
        return hr;
    }
    for (DWORD i = 0; i < g_recordCount; ++i) {
        const VariableRecord& r = g_records[i];
        // The low 15 bits are the cell number within the set: 0x8005 gives local cell 5.
        const DWORD index = r.id & 0x7FFFu;
        hr = (r.id & 0x8000) ? GetLocalVariables()->AddName(r.name, index)
                             : AddGlobalVariableName(r.name, index);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            // One name that cannot be registered undoes the whole set-up, so no half-filled sets
            // remain.
            ReleaseScenarioSystem();
            return hr;
        }
    }
    return S_OK;
}

void ReleaseScenarioSystem() {
    ReleaseGlobalVariables();
    GetLocalVariables()->Release();
    g_records.reset();
    g_recordCount = 0;
}

DWORD* GetScenarioVariable(const char* name) {
    // A local name hides a global one of the same spelling; the local set is skipped while it has
    // no name table.
    if (GetLocalVariables()->HasNameTable()) {
        // The local set reports an unknown name; the global set is asked next.
        DWORD* cell = GetLocalVariables()->GetVariablePtrByName(name);
        if (cell != nullptr) return cell;
    }
    return GetGlobalVariablePtr(name);
}

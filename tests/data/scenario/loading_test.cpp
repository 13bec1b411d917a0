// Script loading and its cache, the variable database and the scenario system set-up.
#include <cstring>

#include "data/variable_db.h"
#include "scenario_fixture.h"

namespace {

// A variable database with the given records, optionally damaged after building.
std::vector<BYTE> Database(const std::vector<std::pair<std::string, DWORD>>& vars) {
    return kqtools::BuildVariableDatabase(vars);
}

class MemoryFile : public CPartialFile {};

}  // namespace

// Start has already loaded "one", so the load count taken next is a baseline: asking for the
// script again in capitals must leave it alone, while "two" must raise it by exactly one. The
// entry count of 1 after that shows "two" took the place of "one" rather than joining it.
TEST_F(ScenarioTest, TheCacheKeepsTheLastScriptAndAFailedLoadLeavesNoCursor) {
    Assemble("file one\nset $a 1\nnop\nfile two\nset $a 2\nnop\n");
    Start("one");
    CTWork_Scenario* work = Work();
    const DWORD loads = work->GetCache()->GetLoadCount();
    ASSERT_EQ(work->LoadScript("ONE"), S_OK);  // names compare without regard to case
    EXPECT_EQ(work->GetCache()->GetLoadCount(), loads);
    ASSERT_EQ(work->LoadScript("two"), S_OK);
    EXPECT_EQ(work->GetCache()->GetLoadCount(), loads + 1);
    EXPECT_EQ(work->GetCache()->GetEntryCount(), 1u);
    EXPECT_EQ(work->GetParamAccess()->GetEntryWord(0), 33u);

    // The digest is the MD5 of the member's bytes and tells the two scripts apart.
    BYTE two[16];
    // The sixteen bytes are copied out so that the comparison after the next load still uses the
    // digest of "two", whatever the task holds by then.
    std::memcpy(two, GetScenarioDigest(task), 16);
    EXPECT_FALSE(ScenarioDigestDiffers(task, two));
    ASSERT_EQ(work->LoadScript("one"), S_OK);
    EXPECT_TRUE(ScenarioDigestDiffers(task, two));

    // A missing script: the cached one is gone, the cursor points at nothing, the handler refuses.
    EXPECT_FAILED(work->LoadScript("missing"));
    EXPECT_EQ(work->GetParamAccess()->GetEntryWord(0), 0u);
    EXPECT_EQ(work->GetParamAccess()->GetCursor().GetCurrentEntry(), nullptr);
    EXPECT_EQ(work->GetCommandStep(), InvalidCommandHandler);
    EXPECT_TRUE(log.Contains("[hr"));
    ASSERT_EQ(work->LoadScript("one"), S_OK);  // the nameless entry matches nothing

    EXPECT_EQ(work->LoadScript(std::string(129, 'x').c_str()), E_INVALIDARG);
    // No script has this name either, so the load is not expected to succeed; the check is only
    // that 128 characters pass the length test which 129 fail.
    EXPECT_NE(work->LoadScript(std::string(128, 'x').c_str()), E_INVALIDARG);
}

TEST_F(ScenarioTest, ABrokenScriptIsRefused) {
    Assemble("file good\nnop\n");
    std::vector<BYTE> bytes = {'V', 'A', 'D', ' ', 1, 2, 3};
    // The seven bytes go straight into the folder, bypassing the assembler. Starting "good" first
    // gives the task a valid cursor, so the null entry at the end comes from the failed load.
    TestFolder::WriteFile(CdFiles("broken.cd3"), bytes);
    Start("good");
    EXPECT_FAILED(Work()->LoadScript("broken"));
    EXPECT_EQ(Work()->GetParamAccess()->GetCursor().GetCurrentEntry(), nullptr);
}

TEST_F(ScenarioTest, SetUpSortsVariablesIntoTheirSets) {
    Assemble("file main\nnop\n");
    EXPECT_EQ(GetLocalVariables()->GetCount(), 300u);
    EXPECT_EQ(GetGlobalVariables()->GetCount(), 20u);
    // An id from 0x8000 up belongs to the local set at index id - 0x8000: "last" is 0x812B, and
    // 0x812B - 0x8000 = 299, the final cell of 300. Ids such as g2's 1 index the global set
    // directly.
    EXPECT_EQ(GetScenarioVariable("last"), GetLocalVariables()->GetValues() + 299);
    EXPECT_EQ(GetScenarioVariable("g2"), GetGlobalVariables()->GetValues() + 1);
    EXPECT_EQ(GetScenarioVariable("nothing"), nullptr);
    DWORD count = 0;
    const VariableRecord* records = GetVariableRecordTable(&count);
    // Eight is the number of "var" lines that Assemble puts before the source, so a variable added
    // there changes this count.
    ASSERT_EQ(count, 8u);
    for (DWORD i = 1; i < count; ++i) EXPECT_LE(records[i - 1].id, records[i].id);
}

TEST_F(ScenarioTest, SetUpRefusesTooManyVariablesAndIndexesOutsideTheirSet) {
    struct Case {
        std::vector<std::pair<std::string, DWORD>> vars;
        HRESULT expected;
    };
    std::vector<std::pair<std::string, DWORD>> globals21, full;
    for (DWORD i = 0; i < 21; ++i)
        globals21.emplace_back(std::string("g").append(std::to_string(i)), i % 20);
    for (DWORD i = 0; i < 20; ++i) full.emplace_back(std::string("g").append(std::to_string(i)), i);
    for (DWORD i = 0; i < 300; ++i)
        full.emplace_back(std::string("l").append(std::to_string(i)), 0x8000 + i);
    // The single-name cases sit on the edges of the sets: 20 is one past the last global index,
    // 0x812B is local index 299 and 0x812C is 300. Too many names gives E_FAIL, a bad index
    // E_INVALIDARG.
    const Case cases[] = {
        {full, S_OK},
        {globals21, E_FAIL},
        {{{"x", 20}}, E_INVALIDARG},
        {{{"x", 0x812B}}, S_OK},
        {{{"x", 0x812C}}, E_INVALIDARG},
        {{{"x", 0x8000}, {"y", 0x8000}}, S_OK},  // two names, one cell
        {{}, S_OK},
    };
    for (const Case& c : cases) {
        TestFolder::WriteFile(CdFiles(GetVariableDatabaseName()), Database(c.vars));
        EXPECT_EQ(InitScenarioSystem(), c.expected) << c.vars.size();
        if (FAILED(c.expected)) {
            EXPECT_FALSE(GetLocalVariables()->HasNameTable());
            EXPECT_FALSE(GetGlobalVariables()->HasNameTable());
        }
        // Released after refused set-ups too, so that no case starts with the sets of the one
        // before.
        ReleaseScenarioSystem();
    }
    TestFolder::WriteFile(CdFiles(GetVariableDatabaseName()),
                          Database({{"x", 0x8000}, {"y", 0x8000}}));
    ASSERT_EQ(InitScenarioSystem(), S_OK);
    *GetScenarioVariable("x") = 3;
    EXPECT_EQ(*GetScenarioVariable("y"), 3u);
}

TEST_F(ScenarioTest, VariableDatabaseLimitsAndDamage) {
    // The lambda returns a value, so it must use EXPECT_EQ: gtest's ASSERT macros need a function
    // returning void.
    auto read = [this](const std::vector<BYTE>& bytes, CSelaVariableDataBase* db) {
        TestFolder::WriteFile(CdFiles("v.db"), bytes);
        CArchiveReader file;
        EXPECT_EQ(OpenArchiveMember(&file, "CDFiles.arc", "v.db", nullptr), S_OK);
        return ReadVariableDatabase(&file, db);
    };
    CSelaVariableDataBase db;
    std::vector<std::pair<std::string, DWORD>> vars;
    // Ids 20 to 319 fit neither variable set, yet the reader accepts them; the set ranges are
    // checked by InitScenarioSystem, as the previous test shows.
    for (DWORD i = 0; i < 320; ++i)
        vars.emplace_back(std::string("v").append(std::to_string(i)), i);
    EXPECT_EQ(read(Database(vars), &db), S_OK);
    EXPECT_EQ(db.GetCount(), 320u);
    // Id 1 is already used by "v1", but shared ids are allowed, so it is the 321st record that
    // causes the refusal.
    vars.emplace_back("v320", 1);
    EXPECT_EQ(read(Database(vars), &db), E_BAD_RECORD);
    EXPECT_EQ(db.GetCount(), 0u);  // refused before any entry
    EXPECT_EQ(read(Database({{std::string(64, 'n'), 1}}), &db), S_OK);
    EXPECT_EQ(read(Database({{std::string(65, 'n'), 0x8001}}), &db), E_BAD_RECORD);
    EXPECT_TRUE(log.Contains("0x00008001"));
    // Names must be unique within the database even when their ids differ.
    EXPECT_EQ(read(Database({{"a", 1}, {"a", 2}}), &db), E_OBJECT_ALREADY_EXISTS);
    EXPECT_EQ(read(Database({{"a", 0xFFFF}}), &db), S_OK);
    EXPECT_EQ(read(Database({{"a", 0x10000}}), &db), E_BAD_RECORD);
    EXPECT_EQ(read(Database({}), &db), S_OK);
    // Enumeration visits the names in order.
    ASSERT_EQ(read(Database({{"b", 2}, {"c", 3}, {"a", 1}}), &db), S_OK);
    VariableRecord r;
    std::string order;
    for (bool more = db.GetFirst(&r); more; more = db.GetNext(&r)) order += r.name;
    EXPECT_EQ(order, "abc");
    // Every stored byte is guarded.
    const std::vector<BYTE> good = Database({{"abc", 0x8005}});
    for (std::size_t at = 0; at < good.size(); ++at) {
        if (at >= 8 && at < 16) continue;  // reserved, but still under the CRC
        // A fresh copy for each position keeps the damage to a single flipped bit, so an earlier
        // flip cannot be what causes the refusal.
        std::vector<BYTE> bad = good;
        bad[at] ^= 0x04;
        EXPECT_FAILED(read(bad, &db)) << at;
    }
}

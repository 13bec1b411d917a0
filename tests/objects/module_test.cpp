// Modules on an object without a device: the three lists, attach refusals, the 'Modl' chunk
// and its checks, and the null and preset modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "objects/module.h"
#include "objects/object.h"
#include "objects/object_manager.h"
#include "objects/preset_module.h"

using namespace AdvObject;

namespace {

// A module that records its calls and keeps a 3-byte parameter block.
class TraceModule final : public CModule {
public:
    // The log is borrowed and shared by several modules, so it has to outlive them; the tag is
    // copied into a string.
    explicit TraceModule(std::vector<std::string>* log, const char* tag) : log_(log), tag_(tag) {}
    DWORD GetParamSize() override { return 3; }
    // ReadModuleBytes gets the caller's cursor, remaining length and running CRC, so the parameter
    // bytes take part in the chunk's checksum. That is why a changed parameter byte is refused in
    // ChunkLayoutAndChecks.
    HRESULT LoadParams(const BYTE** c, DWORD* r, WORD* crc) override {
        return ReadModuleBytes(c, r, params, 3, crc) ? 0 : E_FAIL;
    }
    HRESULT SaveParams(BYTE** c, DWORD* r, WORD* crc) override {
        return WriteModuleBytes(c, r, params, 3, crc) ? 0 : E_FAIL;
    }
    HRESULT Start() override { return 0; }
    bool Describe(char*, DWORD) override { return true; }
    BYTE GetType() override { return 200; }
    const char* GetName() override { return "trace"; }
    DWORD GetFlags() override { return flags; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void*, DWORD) override { return true; }
    bool GetParams(void*, DWORD) override { return true; }
    // Ignores its arguments, so a test may pass nulls; the order of tags in the log is the order
    // in which the modules were applied.
    bool Apply(CVTexture*, DWORD, const RECT*, const DirtyInfo*) override {
        log_->push_back(tag_);
        return true;
    }
    BYTE params[3] = {1, 2, 3};
    DWORD flags = 0;

private:
    std::vector<std::string>* log_;
    std::string tag_;
};

// The list is circular with the head as a sentinel that carries no module: the walk starts behind
// it and ends on coming back to it. The ids come out in list order, unsorted, so callers can check
// the order itself.
std::vector<DWORD> Ids(CObject::ModuleList& list) {
    std::vector<DWORD> out;
    auto* head = list.GetHead();
    for (auto* n = head->GetNext(); n != head; n = n->GetNext()) out.push_back(n->GetValue()->id);
    return out;
}

}  // namespace

TEST(ObjectModules, ListsKeepKeyOrderAndAttachOrderAmongEquals) {
    std::vector<std::string> log;
    CPresetModuleSet set;  // an object that is never attached: only its module lists are used
    TraceModule a(&log, "a"), b(&log, "b"), c(&log, "c"), d(&log, "d");
    // Three modules share order 5 and are attached under ids 30, 20 and 40, so a tie broken by id
    // would show up as a different sequence from one broken by attach time.
    a.applyOrder = 5;
    b.applyOrder = 1;
    c.applyOrder = 5;
    d.applyOrder = 5;
    d.flags = MODULE_COUNTED;
    ASSERT_TRUE(set.AddModule(30, &a));
    ASSERT_TRUE(set.AddModule(10, &b));
    ASSERT_TRUE(set.AddModule(20, &c));
    ASSERT_TRUE(set.AddModule(40, &d));
    EXPECT_EQ(Ids(set.ModulesById()), (std::vector<DWORD>{10, 20, 30, 40}));
    // b has order 1 and comes first; a, c and d tie at 5 and stay in the order they were attached,
    // which gives 30, 20, 40 rather than 20, 30, 40.
    EXPECT_EQ(Ids(set.ModulesByApplyOrder()), (std::vector<DWORD>{10, 30, 20, 40}));
    EXPECT_EQ(set.GetCountedModules(), 1u);
    set.ApplyPreset(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "c", "d"}));

    // Refusals leave the three lists as they were.
    TraceModule e(&log, "e");
    EXPECT_FALSE(set.AddModule(20, &e));  // id taken
    EXPECT_FALSE(set.AddModule(50, &a));  // already attached
    EXPECT_FALSE(set.AddModule(60, nullptr));
    EXPECT_EQ(Ids(set.ModulesById()), (std::vector<DWORD>{10, 20, 30, 40}));
    EXPECT_EQ(Ids(set.ModulesByApplyOrder()), (std::vector<DWORD>{10, 30, 20, 40}));
    EXPECT_EQ(Ids(set.ModulesByUpdateOrder()).size(), 4u);
    // The refused attach under id 50 must not have written its id into a module that is still
    // listed under 30.
    EXPECT_EQ(a.id, 30u);

    // Detaching keeps the module and the count honest; the modules are stack objects here.
    EXPECT_TRUE(set.DetachModule(&d));
    EXPECT_EQ(d.owner, nullptr);
    // d was the one module with MODULE_COUNTED, so the count falls from 1 to 0.
    EXPECT_EQ(set.GetCountedModules(), 0u);
    EXPECT_FALSE(set.DetachModule(&d));
    // The modules were declared after the set and are destroyed before it, so they are taken off
    // the lists while they still exist.
    for (CModule* m :
         {static_cast<CModule*>(&a), static_cast<CModule*>(&b), static_cast<CModule*>(&c)})
        EXPECT_TRUE(set.DetachModule(m));
}

TEST(ObjectModules, ChunkLayoutAndChecks) {
    CModule_Null null;
    null.id = 7;
    null.applyOrder = 8;
    null.updateOrder = 9;
    // 16 bytes of header, no parameters, 2 bytes of CRC.
    EXPECT_EQ(null.GetSavedSize(), 18u);
    BYTE buffer[64] = {};
    BYTE* out = buffer;
    DWORD room = sizeof buffer;
    ASSERT_EQ(null.WriteChunk(&out, &room), S_OK);
    ASSERT_EQ(out - buffer, 18);
    // The header is the tag followed by the id, the apply order and the update order, each a
    // little-endian DWORD.
    EXPECT_EQ(std::memcmp(buffer, "Modl\x07\0\0\0\x08\0\0\0\x09\0\0\0", 16), 0);

    // The null module comes back from its empty body.
    CModule_Null back;
    const BYTE* in = buffer;
    DWORD left = 18;
    ASSERT_EQ(back.ReadChunk(&in, &left), S_OK);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back.id, 7u);
    EXPECT_EQ(back.updateOrder, 9u);

    // A module with parameters: damaged copies of its chunk.
    std::vector<std::string> log;
    // Its 21 bytes are 0 to 15 header, 16 to 18 parameters and 19 to 20 CRC; the offsets and
    // lengths in the table below refer to this layout.
    TraceModule traced(&log, "t");
    out = buffer;
    room = sizeof buffer;
    ASSERT_EQ(traced.WriteChunk(&out, &room), S_OK);
    const DWORD size = static_cast<DWORD>(out - buffer);
    ASSERT_EQ(size, 21u);
    struct Damage {
        const char* what;
        DWORD offset;  // byte flipped; size for none
        DWORD length;  // bytes offered to the reader
        HRESULT result;
    };
    // Two kinds of failure are told apart: a chunk of full length with wrong content gives
    // E_BAD_RECORD, one that ends too early gives E_FAIL. Length 17, for example, holds the header
    // and just one of the three parameter bytes.
    const Damage damages[] = {
        {"intact", size, size, S_OK},
        {"a parameter byte changed", 17, size, E_BAD_RECORD},
        {"the tag changed", 0, size, E_BAD_RECORD},
        {"cut inside the CRC", size, size - 1, E_FAIL},
        {"cut inside the parameters", size, 17, E_FAIL},
        {"cut inside the header", size, 10, E_FAIL},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        BYTE copy[64];
        std::memcpy(copy, buffer, size);
        // An offset equal to the size means no flip; without the test the write would land behind
        // the copied chunk.
        if (d.offset < size) copy[d.offset] ^= 0x40;
        TraceModule reader(&log, "r");
        // A new reader already holds 1 here, so it is cleared first; finding 1 afterwards proves
        // that the value came from the chunk.
        reader.params[0] = 0;
        in = copy;
        left = d.length;
        EXPECT_EQ(reader.ReadChunk(&in, &left), d.result);
        if (d.result == S_OK) {
            EXPECT_EQ(reader.params[0], 1);
        }
    }
    // No room for the CRC.
    out = buffer;
    // One byte less than the 21 needed: header and parameters fit, and one byte is left for a
    // two-byte CRC.
    room = 20;
    EXPECT_EQ(traced.WriteChunk(&out, &room), E_FAIL);
}

// The manager has no preset 42, so this shows that a module naming an unknown set still starts,
// describes itself and applies as a harmless no-op.
TEST(ObjectModules, PresetModuleWithoutItsSet) {
    CManager manager;
    CPresetModuleSet owner;
    owner.SetManager(&manager);
    CModule* module = CModule_Preset::Creator(nullptr);
    ASSERT_NE(module, nullptr);
    auto* preset = static_cast<CModule_Preset*>(module);
    const DWORD id = 42;
    ASSERT_TRUE(preset->SetParams(&id, 4));
    // The size must match the DWORD id exactly. The refused call leaves the earlier id in place,
    // as the 42 in the description below shows.
    EXPECT_FALSE(preset->SetParams(&id, 3));
    ASSERT_TRUE(owner.AddModule(1, preset));
    ASSERT_EQ(preset->Start(), S_OK);
    char text[64] = {};
    ASSERT_TRUE(preset->Describe(text, sizeof text));
    EXPECT_STREQ(text, "Preset=42(not found)");
    RECT rc{};
    EXPECT_EQ(preset->GetDirtyRect(&rc), MODULE_DIRTY_NONE);
    EXPECT_EQ(preset->GetFlags(), MODULE_NO_DIRTY);
    EXPECT_TRUE(preset->Apply(nullptr, 0, nullptr, nullptr));
    owner.RemoveAllModules();  // disposes through nobody: the module has no creator recorded
    // Removal just detached the module because its creator field was not set, so the test still
    // owns it and has to delete it.
    delete preset;

    // Without an owner there is no way to a manager, so Start refuses, unlike the attached module
    // above.
    CModule_Preset loose;
    EXPECT_EQ(loose.Start(), E_NOT_READY);
    EXPECT_FALSE(loose.Describe(nullptr, 0));
}

namespace {

// Counts the modules disposed through FinishingModule::Creator. It is global, so the test sets it
// to 0 before it counts.
int g_disposed = 0;

// Finishes on its first update when asked to; records updates into a shared log.
class FinishingModule final : public CModule {
public:
    // One function for both ends of a module's life: null makes a new one, anything else is
    // counted, deleted and answered with null.
    static CModule* Creator(CModule* existing) {
        if (existing == nullptr) return new FinishingModule;
        ++g_disposed;
        delete existing;
        return nullptr;
    }
    DWORD GetParamSize() override { return 0; }
    HRESULT LoadParams(const BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT SaveParams(BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT Start() override { return 0; }
    bool Describe(char*, DWORD) override { return true; }
    BYTE GetType() override { return 202; }
    const char* GetName() override { return "finishing"; }
    DWORD GetFlags() override { return noDirty ? MODULE_NO_DIRTY : 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void*, DWORD) override { return true; }
    bool GetParams(void*, DWORD) override { return true; }
    // Finishing is signalled by the state flag, not by the return value; the object that runs the
    // update then removes the module. The updates pointer must be set before the first call.
    bool Update(DWORD) override {
        ++(*updates);
        if (finish) state |= MODULE_STATE_FINISHED;
        return true;
    }
    int* updates = nullptr;
    bool finish = false;
    bool noDirty = false;
};

}  // namespace

TEST(ObjectModules, AFinishedModuleGoesInTheSameUpdate) {
    CObject object;
    int updates[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        auto* m = static_cast<FinishingModule*>(FinishingModule::Creator(nullptr));
        // With the creator recorded, the object can dispose of the module itself when it removes
        // it.
        m->creator = &FinishingModule::Creator;
        m->updates = &updates[i];
        // The middle module finishes, so the walk loses the node it stands on while one neighbour
        // is done and the other is still to come.
        m->finish = i == 1;
        m->noDirty = i == 2;
        m->updateOrder = static_cast<DWORD>(i);
        ASSERT_TRUE(object.AddModule(static_cast<DWORD>(10 + i), m));
    }
    g_disposed = 0;
    ASSERT_EQ(object.Update(16), 1);
    EXPECT_EQ(updates[0], 1);
    EXPECT_EQ(updates[1], 1);
    EXPECT_EQ(updates[2], 1) << "the walk goes on after the removal";
    EXPECT_EQ(g_disposed, 1);
    EXPECT_EQ(object.FindModule(11), nullptr);
    EXPECT_EQ(object.ModulesByUpdateOrder().Count(), 2u);
    // The two are module 10 and the finished module 11, which counts although it is already gone;
    // module 12 reports MODULE_NO_DIRTY.
    EXPECT_EQ(object.GetUpdatedModules(), 2u) << "modules without dirty rectangles are not counted";
    ASSERT_EQ(object.Update(16), 1);
    EXPECT_EQ(updates[1], 1);
    EXPECT_EQ(updates[2], 2);
    object.RemoveAllModules();
    // One was disposed on finishing, the other two by RemoveAllModules.
    EXPECT_EQ(g_disposed, 3);
}

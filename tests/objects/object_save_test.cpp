// The scene objects' save data on the headless device: the empty state, which objects are left
// out, damaged records, copies between managers, and a full save, load and restore.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/task_graphics_test.h"
#include "objects/filter_module.h"
#include "objects/image_buffer.h"
#include "objects/keyframe_motion_module.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/thread.h"
#include "support/report_recorder.h"
#include "support/temp_path.h"

using namespace AdvObject;
using namespace gfxtest;

namespace {

// Two lowercase digits per byte, without separators, so that a whole record can be compared with
// one string.
std::string Hex(const ByteVector& bytes) {
    std::string out;
    char two[3];
    for (BYTE b : bytes) std::snprintf(two, sizeof two, "%02x", b), out += two;
    return out;
}

// A module that keeps its object out of the save data.
class UnsavedOwnerModule final : public CModule {
public:
    DWORD GetParamSize() override { return 0; }
    HRESULT LoadParams(const BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT SaveParams(BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT Start() override { return 0; }
    bool Describe(char*, DWORD) override { return true; }
    BYTE GetType() override { return 0; }
    const char* GetName() override { return "unsaved"; }
    DWORD GetFlags() override { return MODULE_UNSAVED_OWNER; }
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void*, DWORD) override { return true; }
    bool GetParams(void*, DWORD) override { return true; }
};

// Gives each test a folder of its own with one file, slot.bin, which goes away with the object.
class TempFile {
public:
    TempFile() { dir_ = kqtest::NewTempFolder("kq-objsave"); }
    ~TempFile() {
        // The overload with an error code does not throw, which matters in a destructor; a failed
        // removal is ignored.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Opened without sharing, so a handle has to be closed before the file is opened again. The
    // disposition decides whether the old content is dropped (CREATE_ALWAYS) or kept
    // (OPEN_EXISTING).
    HANDLE Open(DWORD disposition) const {
        return CreateFileA(platform::ToProgramPath(dir_ + "/slot.bin").c_str(),
                           GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    uintmax_t Size() const { return std::filesystem::file_size(dir_ + "/slot.bin"); }
    std::string Hex() const {
        std::ifstream in(dir_ + "/slot.bin", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::string out;
        char two[3];
        // Where char is signed, a byte of 0x80 or more would be sign-extended and print as "ff";
        // the cast keeps its real value.
        for (char c : bytes)
            std::snprintf(two, sizeof two, "%02x", static_cast<BYTE>(c)), out += two;
        return out;
    }

private:
    std::string dir_;
};

class ObjectSave : public TaskGraphicsTest {
protected:
    // The base class comes first because the manager is initialised with the controller and the
    // graphics it provides.
    void SetUp() override {
        TaskGraphicsTest::SetUp();
        ASSERT_EQ(manager_.Initialize(1024, 576, &controller_, &g_Graphics, 10), S_OK);
        GetGameSystemInf()->SetScreenEffects(true);
        GetGameSystemInf()->SetAnimationBit(2, true);
    }
    // Runs against the order of construction: the manager lets go of the buffer and ends before
    // the buffer is released, and the graphics go last.
    void TearDown() override {
        manager_.SetImageBuffer(nullptr);
        manager_.Terminate();
        buffer_.Release();
        TaskGraphicsTest::TearDown();
    }
    // A blank picture of the given size (kind 6), made on the first frame.
    CObject* Blank(DWORD id, INT w, INT h, const char* name = "blank") {
        CObject* o = manager_.CreateObject(id, 1, 0, name);
        if (o == nullptr) return nullptr;
        o->SetSize(w, h);
        o->SetImage(6 * kImageKindStep, false);
        return o;
    }

    CManager manager_;
    CImageBuffer buffer_;
};

}  // namespace

TEST_F(ObjectSave, EmptyManagerAndAdvMSection) {
    ByteVector state;
    ASSERT_EQ(manager_.WriteState(&state), S_OK);
    // Two empty sections of 10 bytes, 'AdPr' and 'AdvO': a 4-byte tag, a 4-byte count of 0 and a
    // 2-byte CRC, high byte first.
    EXPECT_EQ(Hex(state), "4164507200000000ea4e4164764f000000007f33");

    TempFile file;
    HANDLE h = file.Open(CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(manager_.SaveToFile(h), S_OK);
    CloseHandle(h);
    // 10 bytes of section header, the 20 bytes of state and a 2-byte CRC at the end.
    EXPECT_EQ(file.Size(), 32u);
    EXPECT_EQ(file.Hex(),
              "4164764d14000000eae6" + Hex(state) + "1b5a");  // data CRC seeded by "AdvM"

    // Storage keeps the data as read and hands it on; cleared, it holds the empty state.
    CManager storage;
    // This manager is not initialised: it has no device and serves just as a holder for the data
    // read from a file.
    h = file.Open(OPEN_EXISTING);
    ASSERT_EQ(storage.LoadFromFile(h), S_OK);
    CloseHandle(h);
    EXPECT_EQ(storage.SavedState(), state);
    storage.ClearSavedState();
    EXPECT_EQ(storage.SavedState(), state);
    // The initialised manager refuses the call, as clearing belongs to a manager used as storage.
    EXPECT_EQ(manager_.ClearSavedState(), E_NOT_READY);

    // A section claiming more data than the file holds is refused before anything is allocated.
    h = file.Open(CREATE_ALWAYS);
    const BYTE huge[10] = {'A', 'd', 'v', 'M', 0xF0, 0xFF, 0xFF, 0x7F, 0, 0};
    DWORD written = 0;
    BYTE withCrc[10];
    std::memcpy(withCrc, huge, 10);
    WORD crc = 0;
    // The header gets a correct CRC over its first 8 bytes, so the refusal must come from the
    // claimed length of 0x7FFFFFF0 and not from a checksum.
    CalcCRC16(withCrc, 8, &crc);
    withCrc[8] = static_cast<BYTE>(crc >> 8), withCrc[9] = static_cast<BYTE>(crc);
    ASSERT_TRUE(WriteFile(h, withCrc, 10, &written, nullptr));
    // The write left the file pointer behind the header, so it goes back to the start for the
    // load.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ReportRecorder reports;
    EXPECT_EQ(storage.LoadFromFile(h), E_BAD_RECORD);
    CloseHandle(h);

    // Terminating the storage drops what it kept: nothing of an old play is handed on later.
    ASSERT_EQ(storage.ReadState(&state), S_OK);
    storage.Terminate();
    ByteVector after;
    // After Terminate the call still succeeds but yields no bytes at all, not even the 20 bytes of
    // the empty state.
    ASSERT_EQ(storage.WriteState(&after), S_OK);
    EXPECT_TRUE(after.empty());
}

TEST_F(ObjectSave, ObjectsThatAreLeftOut) {
    // One plain object and four others that each have a single reason to be left out, so a reason
    // that stopped working would raise the count.
    ASSERT_NE(Blank(0x10001, 32, 32, "kept"), nullptr);
    CObject* never = Blank(0x10002, 32, 32);
    never->State().flags |= OBJ_NEVER_SAVED;
    CObject* notified = Blank(0x10003, 32, 32);
    notified->SetNotify([](CObject*, DWORD, void*) {}, nullptr);
    CObject* kindZero = Blank(0x10004, 32, 32);
    // The kind is the image number divided by kImageKindStep; 5 is below one step and so belongs
    // to kind 0.
    kindZero->State().image = 5;
    CObject* unsavedModule = Blank(0x10005, 32, 32);
    UnsavedOwnerModule module;
    ASSERT_TRUE(unsavedModule->AddModule(1, &module));

    ByteVector state;
    ASSERT_EQ(manager_.WriteState(&state), S_OK);
    ASSERT_EQ(state.size(), 20u + kObjectRecordSize);
    // The 10 bytes of the empty 'AdPr' section and the 4-byte tag come before this count.
    EXPECT_EQ(state[14], 1);  // the 'AdvO' count
    // The first object record begins at byte 20, and the name is at offset 99 inside it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&state[20 + 99])), "kept");
    // The module lives on this function's stack while the object stays in the manager until
    // TearDown, so the two have to be parted here.
    unsavedModule->DetachModule(&module);
}

TEST_F(ObjectSave, LongNamesAreCutAtACharacterBoundary) {
    // At most 31 bytes of a name are kept. Twenty 2-byte characters would be split in the middle
    // of the 16th at 31, so 30 remain; with one leading 'a' the same limit falls exactly behind
    // the 15th, as 1 + 15 * 2 = 31.
    const struct {
        std::string name;
        size_t kept;
    } cases[] = {
        {std::string(40, 'a'), 31},
        {KQ_CP932("あいうえおかきくけこさしすせそたちつてと"), 30},  // 2-byte characters
        {"a" + std::string(KQ_CP932("あいうえおかきくけこさしすせそた")), 31},
    };
    for (const auto& c : cases) {
        // Every case uses the same id, so the object of the previous one has to go first.
        manager_.DestroyAllObjects();
        ASSERT_NE(Blank(0x10001, 32, 32, c.name.c_str()), nullptr);
        ByteVector state;
        ASSERT_EQ(manager_.WriteState(&state), S_OK);
        const char* name = reinterpret_cast<const char*>(&state[20 + 99]);
        EXPECT_EQ(std::string(name), c.name.substr(0, c.kept));
        // Reading the state back shows that the shortened name is also what a loaded object is
        // called.
        ASSERT_EQ(manager_.ReadState(&state), S_OK);
        EXPECT_EQ(manager_.FindObject(0x10001)->GetObjectName(), c.name.substr(0, c.kept));
    }
}

TEST_F(ObjectSave, DamagedRecordsAndDuplicateIds) {
    ASSERT_NE(Blank(0x10001, 32, 32, "bg"), nullptr);
    ByteVector good;
    ASSERT_EQ(manager_.WriteState(&good), S_OK);
    ReportRecorder reports;
    // Flips the lowest bit of every byte of the record in turn, the CRC included; none of these
    // changes may go unnoticed.
    for (size_t i = 20; i < 20 + kObjectRecordSize; ++i) {
        ByteVector bad = good;
        bad[i] ^= 0x01;
        EXPECT_EQ(manager_.ReadState(&bad), E_BAD_RECORD) << i;
    }
    // After all the refused reads the undamaged data still loads and yields one object, so the
    // failures left nothing behind that gets in its way.
    ASSERT_EQ(manager_.ReadState(&good), S_OK);
    EXPECT_EQ(manager_.GetObjectCount(), 1u);

    // Two preset sets with one id: the first is registered, the second refused.
    auto* preset = new CPresetModuleSet;
    preset->State().id = 77;
    ASSERT_EQ(manager_.AddPreset(preset), S_OK);
    ByteVector one;
    ASSERT_EQ(manager_.WriteState(&one), S_OK);
    // The preset's record written twice after the 'AdPr' header, with the count made 2.
    const ByteVector record(one.begin() + 10, one.begin() + 10 + kObjectRecordSize);
    ByteVector twice = one;
    twice.insert(twice.begin() + 10, record.begin(), record.end());
    // The low byte of the count in the 'AdPr' header. The header's CRC is renewed below, so the
    // repeated id is the sole thing left to object to.
    twice[4] = 2;
    WORD crc = 0;
    CalcCRC16(twice.data(), 8, &crc);
    twice[8] = static_cast<BYTE>(crc >> 8), twice[9] = static_cast<BYTE>(crc);
    EXPECT_EQ(manager_.ReadState(&twice), E_BAD_RECORD);
    // The failed read does not take back what it had registered before it met the second record.
    EXPECT_NE(manager_.FindPreset(77), nullptr);

    // A type byte of 106 or more, with a matching header CRC, is structural damage.
    ByteVector withModule;
    CObject* o = manager_.FindObject(0x10001);
    ASSERT_NE(o, nullptr);
    CModule* color = manager_.CreateModule(102);
    ASSERT_TRUE(o->AddModule(1, color));
    ASSERT_EQ(manager_.WriteState(&withModule), S_OK);
    // The module was saved last, so its 'OMod' header is found by counting back from the end; the
    // check below confirms the spot.
    const size_t omod = withModule.size() - kModuleHeaderSize - 7 - kModuleChunkOverhead;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&withModule[omod]), 4), "OMod");
    withModule[omod + 4] = 106;
    crc = 0;
    // The CRC covers the tag and the type byte. Renewing it makes the reader judge the type 106
    // itself and not a broken checksum.
    CalcCRC16(&withModule[omod], 5, &crc);
    withModule[omod + 5] = static_cast<BYTE>(crc >> 8),
                      withModule[omod + 6] = static_cast<BYTE>(crc);
    EXPECT_EQ(manager_.ReadState(&withModule), E_BAD_RECORD);

    CManager other;
    ASSERT_EQ(other.Initialize(1024, 576, &controller_, &g_Graphics, 10), S_OK);
    // An initialised manager is no valid source, in contrast to the storage manager in
    // SaveLoadCopyAndRestore; copying from itself is refused with a different code.
    EXPECT_EQ(manager_.CopyState(&other), E_FAIL);
    EXPECT_EQ(manager_.CopyState(&manager_), E_INVALIDARG);
    other.Terminate();
}

TEST_F(ObjectSave, SaveLoadCopyAndRestore) {
    ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 2), S_OK);
    ASSERT_TRUE(manager_.SetImageBuffer(&buffer_));
    CObject* bg = Blank(0x10001, 200, 100, "bg");
    CObject* bustup = Blank(0x20001, 120, 300, "bustup");
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(bustup, nullptr);
    bustup->SetPosition(100, 0);
    // A motion from (100, 0) to (300, 40) over 400 ms.
    auto* motion = static_cast<CModule_Animation_KeyFrameMotion*>(manager_.CreateModule(103));
    ASSERT_NE(motion, nullptr);
    // Frame 0 stays zero here. Starting the motion puts the object's own position there, which is
    // why 100 is found in it after the restore.
    KeyFrame frames[2] = {};
    frames[1].time = 400, frames[1].x = 300, frames[1].y = 40, frames[1].positionMode = 2;
    KeyFrameMotionParams p{2, KFM_POSITION, 0, 0, 0, 0, 0, 0, 0, 0, frames};
    ASSERT_TRUE(motion->SetParams(&p, sizeof p));
    ASSERT_TRUE(bustup->AddModule(5, motion));
    ASSERT_EQ(motion->Start(), S_OK);
    // Lets the frames make the pictures and give them places in the image buffer, so that there
    // are slots to save.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller_.Step());
    // Copied by value because the objects themselves are destroyed before the comparison.
    const SlotPosition bgSlot = bg->State().slotPos, bustupSlot = bustup->State().slotPos;
    ASSERT_NE(bg->State().slot, 0xFFFF);

    TempFile file;
    HANDLE h = file.Open(CREATE_ALWAYS);
    ASSERT_EQ(manager_.SaveToFile(h), S_OK);
    CloseHandle(h);

    CManager storage;
    h = file.Open(OPEN_EXISTING);
    ASSERT_EQ(storage.LoadFromFile(h), S_OK);
    CloseHandle(h);
    // With the live objects gone, whatever is found afterwards can come from the file alone.
    manager_.DestroyAllObjects();
    // Copying brings back the objects and their modules; restoring comes second, as it works on
    // the objects that now exist.
    ASSERT_EQ(manager_.CopyState(&storage), S_OK);
    ASSERT_EQ(manager_.GetObjectCount(), 2u);
    ASSERT_EQ(manager_.RestoreAllObjects(), S_OK);

    CObject* bg2 = manager_.FindObject(0x10001);
    CObject* bustup2 = manager_.FindObject(0x20001);
    ASSERT_NE(bg2, nullptr);
    ASSERT_NE(bustup2, nullptr);
    EXPECT_EQ(bg2->GetObjectName(), "bg");
    // The picture must return to the very cells it had when it was saved, not just to some free
    // place.
    EXPECT_EQ(bg2->State().slotPos.page, bgSlot.page);
    EXPECT_EQ(bg2->State().slotPos.cellX, bgSlot.cellX);
    EXPECT_EQ(bg2->State().slotPos.cellY, bgSlot.cellY);
    EXPECT_EQ(bustup2->State().slotPos.cellX, bustupSlot.cellX);
    EXPECT_EQ(bustup2->State().slotPos.cellY, bustupSlot.cellY);
    EXPECT_NE(bg2->State().slot, 0xFFFF);
    // The motion starts again from its saved frame 0 at (100, 0).
    auto* restored = static_cast<CModule_Animation_KeyFrameMotion*>(bustup2->FindModule(5));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->params.frames[0].x, 100);
    // The module is driven directly with 200 of its 400 ms, so the result does not depend on frame
    // times: x is 100 + (300 - 100) / 2 = 200 and y is 40 / 2 = 20.
    ASSERT_TRUE(restored->Update(200));
    INT pos[2];
    bustup2->GetPosition(pos);
    EXPECT_EQ(pos[0], 200);
    EXPECT_EQ(pos[1], 20);
}

// The adventure's own save bytes: the "ADVs" chunk, the saved state of the scene effect its kind
// names (the wave's or the overlay's record), then the list of sounds held by variables.
// The first byte chooses whether the CRC trails are made good again, so that mutations reach the
// fields behind them as well as the checks themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adventure/adventure_state.h"
#include "adventure/scene_effect_table.h"
#include "common/fuzz_folder.h"
#include "core/crc.h"
#include "data/file.h"
#include "effects/anime_effect.h"
#include "effects/effect_wave.h"

namespace {

void RepairTrail(std::vector<uint8_t>& b, size_t at, size_t covered) {
    if (b.size() < at + covered + 2) return;
    const WORD crc = CalcCRC16(b.data() + at, static_cast<DWORD>(covered), nullptr);
    b[at + covered] = static_cast<uint8_t>(crc >> 8);
    b[at + covered + 1] = static_cast<uint8_t>(crc);
}

// The size of the effect record (its CRC included) behind the chunk, for the kind it names.
size_t EffectRecordSize(const std::vector<uint8_t>& b) {
    if (b.size() < AdvPart::ADVS_SIZE) return 0;
    const uint32_t kind = b[16] | b[17] << 8 | b[18] << 16 | static_cast<uint32_t>(b[19]) << 24;
    if (kind == AdvPart::SCENE_EFFECT_WAVE) return kWaveRecordSize + 2;
    if (kind == AdvPart::SCENE_EFFECT_ANIME) return kAnimeRecordSize + 2;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool repair = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (repair) RepairTrail(bytes, 0, AdvPart::ADVS_SIZE - 2);
    const size_t record = EffectRecordSize(bytes);
    if (repair) {
        if (record != 0) RepairTrail(bytes, AdvPart::ADVS_SIZE, record - 2);
        if (bytes.size() >= AdvPart::ADVS_SIZE + record + 4) {
            // The list's trail after its count and as many whole entries as the count names.
            size_t at = AdvPart::ADVS_SIZE + record;
            const uint32_t count = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                   static_cast<uint32_t>(bytes[at + 3]) << 24;
            const size_t covered = 4 + static_cast<size_t>(count) * 8;
            RepairTrail(bytes, at, covered);
        }
    }
    AdvPart::CTWork_Adventure adv;
    const bool chunkRead = bytes.size() >= AdvPart::ADVS_SIZE &&
                           SUCCEEDED(AdvPart::UnpackAdvsChunk(bytes.data(), &adv));
    static FuzzFolder folder;
    const size_t listAt = bytes.size() >= AdvPart::ADVS_SIZE ? AdvPart::ADVS_SIZE : 0;
    const std::string path = folder.Write("rest.bin", bytes.data() + listAt, bytes.size() - listAt);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) return 0;
    // The effect reads its own record from the file, as a load does, and parks it.
    if (chunkRead && AdvPart::SceneEffectKeepsState(adv.sceneEffectId) &&
        FAILED(AdvPart::FindSceneEffect(adv.sceneEffectId)->load(file.GetHandle())))
        return 0;
    AdvPart::ReadSoundHandleList(&adv, file.GetHandle());
    return 0;
}

// The digest check of a slot file and the preview read after it. Each mutation is followed by
// the repair of the digest, in the kind the input had (the seed picks one for an input with
// neither), so that most inputs reach the preview read and both kinds of digest stay in use.
#include <cstddef>
#include <cstdint>

#include "save/slot_file.h"
#include "save_fuzz_file.h"
#include "slot_digest_repair.h"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    fuzzslot::DigestKind kind =
        (seed & 1) != 0 ? fuzzslot::DigestKind::kEarlier : fuzzslot::DigestKind::kCurrent;
    fuzzslot::StoredDigestKind(fuzzcrc::Bytes(data, data + size), &kind);
    return fuzzcrc::MutateAndRepair(
        data, size, maxSize, [kind](fuzzcrc::Bytes& b) { fuzzslot::RepairSlotDigest(b, kind); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    VerifySlotFile(scratch.ProgramPath().c_str());
    return 0;
}

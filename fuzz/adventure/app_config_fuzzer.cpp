// The application configuration from outside, read as the program reads it after loading: the
// reader must end in a result code, and what it accepts must fit the data it came from. The
// CRC trails are made good first so that mutations reach the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../common/crc_repair.h"
#include "adventure/game_globals.h"
#include "core/game_res.h"
#include "data/cd3_reader.h"
#include "platform/user/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static bool started = [] {
        platform::user::headless::UseHeadless();
        // A refused file shows its error box; the box answers on its own.
        platform::user::headless::OnUnexpectedBox([](const platform::user::headless::AskedBox&) {});
        return true;
    }();
    (void)started;
    fuzzcrc::Bytes bytes(data, data + size);
    fuzzcrc::RepairCd3(bytes);
    CCdReader3Factor reader;
    if (FAILED(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())))) return 0;
    if (SUCCEEDED(ReadApplicationConfig(&reader))) {
        const SApplicationConfig* cfg = GetApplicationConfig();
        if (cfg == nullptr || std::strlen(cfg->scenarioEntry) >= APP_CONFIG_SCENARIO_MAX)
            std::abort();
        // Every character came from the data: 38 bytes and a length byte each.
        const unsigned long long n = cfg->characterCount;
        if ((n + 1) * (APP_CONFIG_ENTRY_SIZE + 1) > reader.GetDataPoolSize()) std::abort();
        if (GetCharacterCount() != static_cast<int>(n)) std::abort();
        for (DWORD i = 0; i < n; ++i)
            if (std::strlen(GetCharacterName(i)) >= APP_CONFIG_NAME_SLOT) std::abort();
    }
    platform::user::headless::TakeAskedBoxes();
    FreeGameGlobals();
    return 0;
}

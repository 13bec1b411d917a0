// KQ_DRAW_THREADS for the devices a test makes while the setting lives (the device reads it when
// it is made); the earlier value comes back after.
#pragma once

#include <string>

#include "environment_setting.h"

namespace d3d9test {

class DrawThreadsSetting : public EnvironmentSetting {
public:
    // null: the variable unset.
    explicit DrawThreadsSetting(const char* value) : EnvironmentSetting("KQ_DRAW_THREADS", value) {}
    explicit DrawThreadsSetting(int threads)
        : DrawThreadsSetting(std::to_string(threads).c_str()) {}
};

}  // namespace d3d9test

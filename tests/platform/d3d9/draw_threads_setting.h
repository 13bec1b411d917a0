// KQ_DRAW_THREADS for the devices a test makes while the setting lives (the device reads it when
// it is made); the earlier value comes back after.
#pragma once

#include <cstdlib>
#include <string>

namespace d3d9test {

class DrawThreadsSetting {
public:
    // null: the variable unset.
    explicit DrawThreadsSetting(const char* value) {
        if (const char* old = std::getenv(kName)) saved_ = old, had_ = true;
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    explicit DrawThreadsSetting(int threads)
        : DrawThreadsSetting(std::to_string(threads).c_str()) {}
    ~DrawThreadsSetting() {
        if (had_)
            setenv(kName, saved_.c_str(), 1);
        else
            unsetenv(kName);
    }
    DrawThreadsSetting(const DrawThreadsSetting&) = delete;
    DrawThreadsSetting& operator=(const DrawThreadsSetting&) = delete;

private:
    static constexpr const char* kName = "KQ_DRAW_THREADS";
    std::string saved_;
    bool had_ = false;
};

}  // namespace d3d9test

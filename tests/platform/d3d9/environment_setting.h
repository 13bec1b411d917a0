// An environment variable set for a scope (the devices a test makes meanwhile read it when they
// are made); the earlier value, or its absence, comes back after.
#pragma once

#include <cstdlib>
#include <string>

namespace d3d9test {

class EnvironmentSetting {
public:
    // null: the variable unset.
    EnvironmentSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentSetting() {
        if (had_)
            setenv(name_.c_str(), saved_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    std::string name_;
    std::string saved_;
    bool had_ = false;
};

}  // namespace d3d9test

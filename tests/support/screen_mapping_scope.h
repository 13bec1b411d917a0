// A window mapping put in place for a test, the one before and the pointer's place taken back
// when the test ends.
#pragma once

#include "core/input.h"
#include "graphics/vfs.h"

class ScreenMappingScope {
public:
    explicit ScreenMappingScope(const ScreenMapping& mapping) { g_ScreenMapping = mapping; }
    ~ScreenMappingScope() {
        g_ScreenMapping = saved_;
        g_Input.SetMousePosition(0);
    }
    ScreenMappingScope(const ScreenMappingScope&) = delete;
    ScreenMappingScope& operator=(const ScreenMappingScope&) = delete;

private:
    const ScreenMapping saved_ = g_ScreenMapping;
};

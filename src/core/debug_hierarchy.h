// The empty polymorphic root shared (as a virtual base) by task nodes, task works and many other
// classes. Its naming hook has no effect.
#pragma once

class CDebugHierarchy {
public:
    CDebugHierarchy() = default;
    CDebugHierarchy(const CDebugHierarchy&) = delete;
    CDebugHierarchy& operator=(const CDebugHierarchy&) = delete;
    virtual ~CDebugHierarchy() = default;

    bool SetDebugName(const char* /*name*/) { return true; }
};

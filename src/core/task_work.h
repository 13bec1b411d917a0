// Task works: the state of a screen, effect or game part lives in a work object attached to its
// task. Works are made through one factory per class; wrappers fetch them by a checked cast
// (task_utility.h).
#pragma once

#include <new>

#include "core/debug_hierarchy.h"
#include "platform/kernel/win_types.h"

class CTaskInfo;

// Base of every task work class: GetName returns the class's own name ("CTWork_InterruptBg").
// Works are deleted through any of their bases.
class ITaskWork : public virtual CDebugHierarchy {
public:
    ~ITaskWork() override = default;
    virtual const char* GetName() = 0;
};

// Base of works that are not owned by a task (global effect works, results, movie works).
class IGlobalWork {
public:
    IGlobalWork() = default;
    IGlobalWork(const IGlobalWork&) = delete;
    IGlobalWork& operator=(const IGlobalWork&) = delete;
    virtual ~IGlobalWork() = default;
    virtual const char* GetName() = 0;
    // The key under which GlobalWorkTable keeps the record.
    virtual DWORD GetId() const = 0;
};

// The factory of one work class.
class ITaskWorkAlloc {
public:
    virtual ~ITaskWorkAlloc() = default;
    // A new work of the factory's class; null when memory is exhausted.
    virtual ITaskWork* Create() = 0;
    // Whether an already attached work may serve: any non-null work (its class is checked later
    // by the wrappers' CastTaskWork). A null work is logged and refused.
    virtual bool Accept(ITaskWork* work);
};

template <class T>
class CTaskWorkAlloc : public ITaskWorkAlloc {
public:
    ITaskWork* Create() override {
        try {
            return new T;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
};

// One entry of a work class's step table: a member function of the work class W with the
// signature Sig that the move step runs for the current state, e.g.
// StepTableEntry<CTaskWork_WaitScreen, HRESULT(DWORD)>.
template <class W, class Sig>
using StepTableEntry = Sig W::*;

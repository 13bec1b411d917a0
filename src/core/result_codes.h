// The program's own result codes (HRESULTs of the interface facility), one name each. The
// comment at a call says what the code means there.
#pragma once

#include "platform/kernel/win_types.h"

// Another root task, transition or request is already pending.
constexpr HRESULT E_STILL_PENDING = MakeHResult(0x80040200);
// A task or object the call needs is null.
constexpr HRESULT E_NULL_OBJECT = MakeHResult(0x80040201);
// Called in a state that does not allow it: another thread, a mode, a device that cannot be used.
constexpr HRESULT E_WRONG_STATE = MakeHResult(0x80040202);
// Something the call needs is not loaded, created or set up yet.
constexpr HRESULT E_NOT_READY = MakeHResult(0x80040203);
// A task's work or an object is not of the type asked for.
constexpr HRESULT E_BAD_CAST = MakeHResult(0x80040204);
// A saved chunk is not the one its reader expects.
constexpr HRESULT E_BAD_CHUNK = MakeHResult(0x80040205);
// A file that a save keeps a copy of could not be read when the save was written: the save went
// on without it.
constexpr HRESULT E_NOT_READ_AT_SAVE = MakeHResult(0x80040206);

// Object modules: small behaviours attached to a scene object (motions, colour filters,
// key-frame animation, preset references, the null module). The object updates them every
// frame, lets them filter its pixels in its image-buffer slot, asks them which part of the
// picture they changed, and saves each as a 'Modl' chunk.
#pragma once

#include "platform/kernel/win_types.h"

class CVTexture;

namespace AdvObject {

class CObject;
class CModule;

// The collected dirty rectangles of an object, in picture coordinates.
struct DirtyInfo {
    DWORD rectCount;
    RECT bounds;
    RECT* rects;
};

// Called with null: a new module of its type (null when memory runs out). Called with a module:
// deletes it and returns null.
using ModuleCreator = CModule* (*)(CModule* existing);

// GetFlags bits.
constexpr DWORD MODULE_COUNTED = 0x1;
constexpr DWORD MODULE_UNSAVED_OWNER = 0x2;
constexpr DWORD MODULE_NO_DIRTY = 0x4;
// GetDirtyRect results.
constexpr DWORD MODULE_DIRTY_RECT = 0;
constexpr DWORD MODULE_DIRTY_WHOLE = 1;
constexpr DWORD MODULE_DIRTY_NONE = 2;
// state bit: the module has finished; the object removes it after its update.
constexpr DWORD MODULE_STATE_FINISHED = 0x2;

// Fixed part of the 'Modl' chunk: tag, id, apply order, update order; then the parameters and a
// big-endian CRC-16.
constexpr DWORD kModuleChunkHeader = 16;
constexpr DWORD kModuleChunkOverhead = 18;

class CModule {
public:
    CModule() = default;
    virtual ~CModule() = default;
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    virtual DWORD GetParamSize() = 0;
    virtual HRESULT LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
    virtual HRESULT SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
    virtual HRESULT Start() = 0;
    virtual bool Describe(char* buffer, DWORD size) = 0;
    virtual BYTE GetType() = 0;
    virtual const char* GetName() = 0;
    virtual DWORD GetFlags() = 0;
    virtual DWORD GetDirtyRect(RECT* out) = 0;
    virtual bool SetParams(const void* params, DWORD size) = 0;
    virtual bool GetParams(void* params, DWORD size) = 0;
    virtual bool Apply(CVTexture* page, DWORD zero, const RECT* slot, const DirtyInfo* dirty);
    virtual bool Update(DWORD elapsedMs);
    virtual bool IsWaiting();
    virtual bool Finish();

    bool IsFinished() const { return (state & MODULE_STATE_FINISHED) != 0; }
    void Dispose();
    DWORD GetSavedSize() { return GetParamSize() + kModuleChunkOverhead; }
    HRESULT WriteChunk(BYTE** cursor, DWORD* remaining);
    HRESULT ReadChunk(const BYTE** cursor, DWORD* remaining);

    DWORD state = 0;
    DWORD id = 0;
    DWORD applyOrder = 0;
    DWORD updateOrder = 0;
    ModuleCreator creator = nullptr;
    CObject* owner = nullptr;
};

// Little-endian reads and writes of parameter blocks through a cursor, with the running CRC.
// False when fewer than size bytes remain.
bool WriteModuleBytes(BYTE** cursor, DWORD* remaining, const void* data, DWORD size, WORD* crc);
bool ReadModuleBytes(const BYTE** cursor, DWORD* remaining, void* data, DWORD size, WORD* crc);
bool WriteModuleU32(BYTE** cursor, DWORD* remaining, DWORD value, WORD* crc);
bool ReadModuleU32(const BYTE** cursor, DWORD* remaining, DWORD* value, WORD* crc);

}  // namespace AdvObject

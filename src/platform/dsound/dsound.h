// DirectSound 8 over our own mixer: the device, primary and secondary buffers, position
// notifications and duplicates.
//
// What the mixer does (mixer.h has the details):
//   - Every playing secondary buffer is resampled to the output rate by linear interpolation
//     between neighbouring sample frames, given its volume and pan, summed in floating point and
//     rounded and clipped to the output's 8 or 16 bits.
//   - Volume v (hundredths of a decibel, -10000..0) is the amplitude gain 10^(v / 2000); -10000
//     is silent. Pan p (-10000..10000) leaves one side alone and attenuates the other by |p|
//     hundredths of a decibel (positive: the left side); +-10000 silences it.
//   - A notification position fires its event each time the play cursor passes it, on every lap,
//     in order. DSBPN_OFFSETSTOP fires when playing ends: Stop of a playing buffer, or the end of
//     a buffer that does not loop. Stop of a buffer that is not playing fires nothing, and a
//     buffer released while it plays stops without a notification.
//   - Buffers hold the mixer: a buffer released after its device is still safe; the device's
//     release writes the number of buffers still alive to the debugger output.
#pragma once

#include "platform/dsound/wave_format.h"
#include "platform/kernel/com.h"
#include "platform/kernel/unknown.h"
#include "platform/kernel/win_types.h"

// ---- results ----
constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_ALLOCATED = MakeHResult(0x8878000A);
constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeHResult(0x8878001E);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = MakeHResult(0x88780032);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeHResult(0x88780046);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = MakeHResult(0x88780064);
constexpr HRESULT DSERR_NODRIVER = MakeHResult(0x88780078);
constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// ---- cooperative levels ----
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// ---- buffer capabilities ----
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFF;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;

// Buffer sizes in bytes.
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
// Sample rates of secondary buffers.
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;

// dwSize is sizeof(DSBUFFERDESC). A primary buffer has no size and no format.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPDSBUFFERDESC = DSBUFFERDESC*;
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
};
using LPCDSBPOSITIONNOTIFY = const DSBPOSITIONNOTIFY*;

DECLARE_INTERFACE_IID(IDirectSound8, 0xC50A7E93, 0xF395, 0x4834, 0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5,
                      0x09, 0x66);
DECLARE_INTERFACE_IID(IDirectSoundBuffer, 0x279AFA85, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF,
                      0x0B, 0xE5, 0x60);
DECLARE_INTERFACE_IID(IDirectSoundNotify, 0xB0210783, 0x89CD, 0x11D0, 0xAF, 0x08, 0x00, 0xA0, 0xC9,
                      0x25, 0xCD, 0x16);

// A sound buffer. The primary buffer takes only SetFormat (the mixer's output format); every
// other call on it fails with DSERR_INVALIDCALL.
struct IDirectSoundBuffer : IUnknown {
    // Locks bytes at offset (flags 0); the second region is the part that wraps to the start
    // (null and 0 when none). The regions are the buffer's samples from Unlock on.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2,
                         LPDWORD bytes2, DWORD flags) = 0;
    virtual HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) = 0;
    // From the current position; flags 0 or DSBPLAY_LOOPING. Playing again changes the flag only.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    // Keeps the position.
    virtual HRESULT Stop() = 0;
    // Rounded down to a whole block.
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT GetVolume(LPLONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// Asked from a secondary buffer made with DSBCAPS_CTRLPOSITIONNOTIFY.
struct IDirectSoundNotify : IUnknown {
    // Offsets inside the buffer or DSBPN_OFFSETSTOP; 0 positions clears them. DSERR_INVALIDCALL
    // while the buffer plays, DSERR_INVALIDPARAM for an offset past the buffer.
    virtual HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;
};
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;

struct IDirectSound8 : IUnknown {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                      IUnknown* outer) = 0;
    // The copy shares the samples and starts stopped at position 0 with the source buffer's volume
    // and pan.
    virtual HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                         LPDIRECTSOUNDBUFFER* duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};
using LPDIRECTSOUND8 = IDirectSound8*;
using LPCGUID = const GUID*;

// device: null for the default (the only one); outer must be null.
HRESULT DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* sound, IUnknown* outer);

// The DirectX diagnostics provider of the software device: a tree of named containers whose
// properties are variants. "DxDiag_DisplayDevices" holds one container per display device ("0"
// for our one adapter) with its "szDescription" and "szDisplayMemoryLocalized" strings.
//
// Create it with CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
// IID_IDxDiagProvider, ...). The class and interface identifiers are defined in the provider's
// own source, beside the object that registers the class, so a program that names them links
// the provider in.
#pragma once

#include "platform/kernel/com.h"
#include "platform/kernel/unknown.h"

extern const GUID CLSID_DxDiagProvider;
extern const GUID IID_IDxDiagProvider;
extern const GUID IID_IDxDiagContainer;

constexpr DWORD DXDIAG_DX9_SDK_VERSION = 111;
constexpr HRESULT DXDIAG_E_INSUFFICIENT_BUFFER = E_INSUFFICIENT_BUFFER;
// A provider asked for its root before Initialize.
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);

struct DXDIAG_INIT_PARAMS {
    DWORD dwSize;                 // sizeof(DXDIAG_INIT_PARAMS)
    DWORD dwDxDiagHeaderVersion;  // DXDIAG_DX9_SDK_VERSION
    BOOL bAllowWHQLChecks;
    void* pReserved;  // null
};

struct IDxDiagContainer : public IUnknown {
    virtual HRESULT GetNumberOfChildContainers(DWORD* count) = 0;
    // The name of child index into a buffer of size characters (DXDIAG_E_INSUFFICIENT_BUFFER when
    // it does not fit with its NUL; E_INVALIDARG past the last child).
    virtual HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) = 0;
    // The child of that name (E_INVALIDARG when there is none).
    virtual HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) = 0;
    virtual HRESULT GetNumberOfProps(DWORD* count) = 0;
    virtual HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD size) = 0;
    // A copy of the property's value (free it with VariantClear); E_INVALIDARG for an unknown name.
    virtual HRESULT GetProp(LPCWSTR name, VARIANT* value) = 0;
};

struct IDxDiagProvider : public IUnknown {
    // E_INVALIDARG for a wrong size or header version.
    virtual HRESULT Initialize(DXDIAG_INIT_PARAMS* params) = 0;
    virtual HRESULT GetRootContainer(IDxDiagContainer** root) = 0;
};

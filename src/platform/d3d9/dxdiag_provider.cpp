// The diagnostics provider of the software device: the display devices' tree, built from the
// adapter identifier when the provider is initialised.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/adapter.h"
#include "platform/d3d9/dxdiag.h"
#include "platform/kernel/cp932.h"

// The extern declarations in dxdiag.h give these constants external linkage; without them a const
// here would be private to this file.
const GUID CLSID_DxDiagProvider = {
    0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
const GUID IID_IDxDiagProvider = {
    0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};
const GUID IID_IDxDiagContainer = {
    0x7D0F462F, 0x4064, 0x4862, {0xBC, 0x7F, 0x93, 0x3E, 0x50, 0x58, 0xC1, 0x0F}};

namespace platform::d3d9 {
namespace {

// The length -1 makes the count include the NUL: "0" gives n = 2, and the last resize cuts the
// string to 1. A count of 1 (empty text) or 0 (failure) returns an empty string.
std::u16string Wide(const char* cp932) {
    std::u16string out;
    int n = MultiByteToWideChar(CP_ACP, 0, cp932, -1, nullptr, 0);
    if (n <= 1) return out;
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, cp932, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Copies name with its NUL into a buffer of size characters.
HRESULT CopyName(const std::u16string& name, LPWSTR out, DWORD size) {
    if (out == nullptr) return E_INVALIDARG;
    // The size includes the NUL, so the name "0" needs 2 characters; a buffer that is too small is
    // left untouched.
    if (name.size() + 1 > size) return DXDIAG_E_INSUFFICIENT_BUFFER;
    name.copy(out, name.size());
    out[name.size()] = 0;
    return S_OK;
}

// One node of the tree: named children and named strings, both kept in the order they were added,
// which is the order the enumeration indexes follow. Provider::Initialize fills the nodes and
// nothing changes them afterwards; a parent holds a reference to each child.
class Container final : public RefCounted<IDxDiagContainer> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDxDiagContainer) {
            AddRef();
            *object = static_cast<IDxDiagContainer*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT GetNumberOfChildContainers(DWORD* count) override {
        if (count == nullptr) return E_INVALIDARG;
        *count = static_cast<DWORD>(children_.size());
        return S_OK;
    }
    HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) override {
        if (index >= children_.size()) return E_INVALIDARG;
        return CopyName(children_[index].first, name, size);
    }
    // Looks for an exact match among direct children only, so a path is walked one call per level;
    // when nothing matches, the output stays null.
    HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override {
        if (name == nullptr || child == nullptr) return E_INVALIDARG;
        *child = nullptr;
        for (auto& [childName, container] : children_) {
            if (childName == name) {
                // This reference is the caller's to release; the parent keeps its own.
                container->AddRef();
                *child = container.Get();
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT GetNumberOfProps(DWORD* count) override {
        if (count == nullptr) return E_INVALIDARG;
        *count = static_cast<DWORD>(props_.size());
        return S_OK;
    }
    HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD size) override {
        if (index >= props_.size()) return E_INVALIDARG;
        return CopyName(props_[index].first, name, size);
    }
    HRESULT GetProp(LPCWSTR name, VARIANT* value) override {
        if (name == nullptr || value == nullptr) return E_INVALIDARG;
        for (const auto& [propName, text] : props_) {
            if (propName != name) continue;
            // Copied before value is touched, so running out of memory leaves the caller's variant
            // as it was.
            BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (copy == nullptr) return E_OUTOFMEMORY;
            // Frees what the variant held, so the caller must have initialised it, if only to
            // VT_EMPTY.
            VariantClear(value);
            value->vt = VT_BSTR;
            value->bstrVal = copy;
            return S_OK;
        }
        return E_INVALIDARG;
    }

    // Takes over the reference to child.
    Container* AddChild(const char* name, Container* child) {
        // The returned pointer is borrowed: it lasts as long as this node holds the child.
        children_.emplace_back(Wide(name), ComPtr<Container>(child));
        return child;
    }
    void AddString(const char* name, const char* cp932) {
        props_.emplace_back(Wide(name), Wide(cp932));
    }

private:
    std::vector<std::pair<std::u16string, ComPtr<Container>>> children_;
    std::vector<std::pair<std::u16string, std::u16string>> props_;
};

// Builds the tree once in Initialize and then hands out its root, so Initialize must succeed
// before GetRootContainer can.
class Provider final : public RefCounted<IDxDiagProvider> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDxDiagProvider) {
            AddRef();
            *object = static_cast<IDxDiagProvider*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT Initialize(DXDIAG_INIT_PARAMS* params) override {
        if (params == nullptr) return E_POINTER;
        if (params->dwSize != sizeof(DXDIAG_INIT_PARAMS) ||
            params->dwDxDiagHeaderVersion != DXDIAG_DX9_SDK_VERSION)
            return E_INVALIDARG;
        // A repeated call with valid parameters keeps the tree, so containers already handed out
        // still belong to it.
        if (root_) return S_OK;
        root_ = ComPtr<Container>(new Container);
        Container* devices = root_->AddChild("DxDiag_DisplayDevices", new Container);
        Container* device = devices->AddChild("0", new Container);
        D3DADAPTER_IDENTIFIER9 id;
        FillAdapterIdentifier(&id);
        device->AddString("szDescription", id.Description);
        // The display memory is what a newly created device offers as texture memory.
        char memory[32];
        // One decimal, in units of 1024 * 1024 bytes: 134217728 bytes would read "128.0 MB".
        std::snprintf(memory, sizeof(memory), "%.1f MB",
                      static_cast<double>(kVideoMemoryBytes) / (1024.0 * 1024.0));
        device->AddString("szDisplayMemoryLocalized", memory);
        return S_OK;
    }
    HRESULT GetRootContainer(IDxDiagContainer** root) override {
        if (root == nullptr) return E_INVALIDARG;
        *root = nullptr;
        if (!root_) return CO_E_NOTINITIALIZED;
        root_->AddRef();
        *root = root_.Get();
        return S_OK;
    }

private:
    ComPtr<Container> root_;
};

HRESULT CreateProvider(REFIID iid, void** object) {
    // The local pointer owns the first reference and QueryInterface adds the caller's; if the
    // interface is refused, the object goes when this returns.
    ComPtr<Provider> provider(new Provider);
    return provider->QueryInterface(iid, object);
}

// Constructing this global ties the identifier to CreateProvider, with no call needed from
// elsewhere.
const ComClassRegistration kRegistration(CLSID_DxDiagProvider, &CreateProvider);

}  // namespace
}  // namespace platform::d3d9

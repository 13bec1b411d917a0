// The display devices as the diagnostics provider lists them, and the COM activation under them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/system_info.h"
#include "platform/d3d9/adapter.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/dxdiag.h"
#include "platform/kernel/com.h"
#include "platform/kernel/cp932_literal.h"

namespace {

// Asks Direct3D 9 directly for the adapter's name, so the tests compare the provider's listing
// with a second source. The text stays empty when the interface cannot be created or the
// identifier cannot be read, and a caller that needs a real name has to check for that first.
std::string OurAdapterDescription() {
    std::string text;
    if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION)) {
        D3DADAPTER_IDENTIFIER9 id{};
        if (d3d->GetAdapterIdentifier(0, 0, &id) == D3D_OK) text = id.Description;
        d3d->Release();
    }
    return text;
}

// Puts another factory in place of the provider's for one test.
class ProviderSwap {
public:
    // RegisterComClass hands back the factory that was registered before, and old_ keeps it for
    // the destructor.
    explicit ProviderSwap(platform::ComClassFactory factory)
        : old_(platform::RegisterComClass(CLSID_DxDiagProvider, factory)) {}
    // Runs on an early return from a failed ASSERT too, so the next test finds the earlier factory
    // again.
    ~ProviderSwap() { platform::RegisterComClass(CLSID_DxDiagProvider, old_); }

private:
    platform::ComClassFactory old_;
};

TEST(DisplayDevices, ListOurAdapterAndItsMemory) {
    const std::string description = OurAdapterDescription();
    ASSERT_FALSE(description.empty());
    char memory[32];
    // The cast comes before the division so that the fraction survives: 1572864 bytes would give
    // "1.5 MB", where integer division would give 1.
    std::snprintf(memory, sizeof memory, "%.1f MB",
                  static_cast<double>(platform::d3d9::kVideoMemoryBytes) / (1024 * 1024));
    std::vector<std::string> devices;
    GetDisplayDevices(&devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], description + "\t" + memory);
    std::string text;
    GetDisplayDeviceText(&text);
    EXPECT_EQ(text, description + "\t" + memory + "\n");
}

// Stands for a class that is registered but cannot be created. The out pointer is cleared before
// the error is returned, as COM expects of a failed creation.
HRESULT FailingFactory(REFIID, void** object) {
    *object = nullptr;
    return E_OUTOFMEMORY;
}

TEST(DisplayDevices, WithoutAProviderTheTextSaysTheyCouldNotBeObtained) {
    // The first round leaves the class with an empty factory, the second with one that is called
    // and fails; both must end in the same message.
    for (platform::ComClassFactory factory : {platform::ComClassFactory{}, &FailingFactory}) {
        ProviderSwap swap(factory);
        std::vector<std::string> devices;
        GetDisplayDevices(&devices);
        EXPECT_TRUE(devices.empty());
        // The old content shows that the message replaces the string and is not appended to it.
        std::string text = "old";
        GetDisplayDeviceText(&text);
        EXPECT_EQ(text, KQ_CP932("取得できませんでした"));
    }
}

// A provider with a tree the test describes: devices by name, each with its properties (a string
// or a number); a device listed under a name the container does not give out ends the list.
struct FakeProp {
    std::u16string name;
    std::u16string text;  // VT_BSTR unless number is set
    // GetProp then answers VT_UI4 and ignores the text.
    bool number = false;
    // The name is still counted and enumerated; only GetProp fails, with E_FAIL.
    bool unreadable = false;
};
struct FakeDevice {
    std::u16string name;
    std::vector<FakeProp> props;
    // When false, the device is still counted and named by its parent, but GetChildContainer
    // refuses it.
    bool reachable = true;
};
// The fake containers keep only an index into this vector and read it on each call, so a test can
// change a property between two listings. Tests that fill it clear it at their end.
std::vector<FakeDevice> g_fakeDevices;

// One class plays all three levels of the tree: 0 is the root, 1 the container of the devices, 2 a
// single device. Only level 2 carries a device index that is not negative, and only there may
// Props() be called.
class FakeContainer final : public platform::RefCounted<IDxDiagContainer> {
public:
    // device < 0: the root (level 0) or the devices' container (level 1).
    FakeContainer(int level, int device) : level_(level), device_(device) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetNumberOfChildContainers(DWORD* count) override {
        *count = level_ == 0 ? 1 : level_ == 1 ? static_cast<DWORD>(g_fakeDevices.size()) : 0;
        return S_OK;
    }
    HRESULT EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) override {
        std::u16string n = level_ == 0 ? u"DxDiag_DisplayDevices" : g_fakeDevices.at(index).name;
        // The size counts UTF-16 units including the terminator, so a name of 21 units needs 22.
        // The copy below writes no terminator, hence the separate store after it.
        if (n.size() + 1 > size) return DXDIAG_E_INSUFFICIENT_BUFFER;
        n.copy(name, n.size());
        name[n.size()] = 0;
        return S_OK;
    }
    HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override {
        if (level_ == 0 && std::u16string(name) == u"DxDiag_DisplayDevices") {
            *child = new FakeContainer(1, -1);
            return S_OK;
        }
        // The level test in the loop condition skips the search at the root and at a device, so
        // both fall through to E_INVALIDARG for names they do not know.
        for (size_t i = 0; level_ == 1 && i < g_fakeDevices.size(); ++i) {
            if (g_fakeDevices[i].name == name && g_fakeDevices[i].reachable) {
                *child = new FakeContainer(2, static_cast<int>(i));
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT GetNumberOfProps(DWORD* count) override {
        *count = device_ < 0 ? 0 : static_cast<DWORD>(Props().size());
        return S_OK;
    }
    HRESULT EnumPropNames(DWORD index, LPWSTR name, DWORD size) override {
        const std::u16string& n = Props().at(index).name;
        if (n.size() + 1 > size) return DXDIAG_E_INSUFFICIENT_BUFFER;
        n.copy(name, n.size());
        name[n.size()] = 0;
        return S_OK;
    }
    HRESULT GetProp(LPCWSTR name, VARIANT* value) override {
        for (const FakeProp& p : Props()) {
            if (p.name != name) continue;
            // Checked before the variant is touched, so a failed read leaves the caller's value as
            // it was.
            if (p.unreadable) return E_FAIL;
            if (p.number) {
                value->vt = VT_UI4;
                value->ulVal = 9;
            } else {
                value->vt = VT_BSTR;
                // The string is allocated for the caller, who frees it with VariantClear.
                value->bstrVal = SysAllocString(p.text.c_str());
            }
            return S_OK;
        }
        return E_INVALIDARG;
    }

private:
    const std::vector<FakeProp>& Props() const { return g_fakeDevices.at(device_).props; }
    int level_;
    int device_;
};

class FakeProvider final : public platform::RefCounted<IDxDiagProvider> {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Accepts just one set of parameters. If GetDisplayDevices filled in another size, version or
    // flag, the root would stay out of reach and the tests with fake devices would find an empty
    // list.
    HRESULT Initialize(DXDIAG_INIT_PARAMS* params) override {
        initialized_ = params->dwSize == sizeof(DXDIAG_INIT_PARAMS) &&
                       params->dwDxDiagHeaderVersion == 111 && !params->bAllowWHQLChecks &&
                       params->pReserved == nullptr;
        return initialized_ ? S_OK : E_INVALIDARG;
    }
    HRESULT GetRootContainer(IDxDiagContainer** root) override {
        if (!initialized_) return CO_E_NOTINITIALIZED;
        *root = new FakeContainer(0, -1);
        return S_OK;
    }

private:
    bool initialized_ = false;
};

// The cast to the interface comes before the pointer is stored as void*, since the caller reads it
// back as an IDxDiagProvider.
HRESULT FakeFactory(REFIID iid, void** object) {
    if (!(iid == IID_IDxDiagProvider)) return E_NOINTERFACE;
    *object = static_cast<IDxDiagProvider*>(new FakeProvider);
    return S_OK;
}

TEST(DisplayDevices, OnlyStringPropertiesCountAndAFailureEndsTheList) {
    ProviderSwap swap(&FakeFactory);
    // Device "0" has its memory before its description, so the output order cannot come from the
    // property order. Device "1" gives its memory as a number, which leaves the part after the tab
    // empty. Device "2" cannot be reached and ends the list, so "3" must not appear.
    g_fakeDevices = {
        {u"0",
         {{u"szDisplayMemoryLocalized", u"64.0 MB"},
          {u"dwDDIVersion", u"", true},
          {u"szDeviceName", u"\\\\.\\DISPLAY1"},
          {u"szDescription", u"First \u30C7\u30D0\u30A4\u30B9"}}},  // デバイス
        {u"1", {{u"szDescription", u"Second"}, {u"szDisplayMemoryLocalized", u"", true}}},
        {u"2", {{u"szDescription", u"Lost"}}, false},
        {u"3", {{u"szDescription", u"Never read"}}},
    };
    std::vector<std::string> devices;
    GetDisplayDevices(&devices);
    EXPECT_EQ(devices, (std::vector<std::string>{KQ_CP932("First デバイス\t64.0 MB"), "Second\t"}));
    // A property that cannot be read ends the list before its device.
    g_fakeDevices[1].props[1].unreadable = true;
    devices.clear();
    GetDisplayDevices(&devices);
    // Device "1" is dropped whole, although its description comes before the unreadable property.
    EXPECT_EQ(devices.size(), 1u);
    g_fakeDevices.clear();
}

TEST(DisplayDevices, TheTextStaysWithinItsBuffer) {
    ProviderSwap swap(&FakeFactory);
    // Six devices of 300-character descriptions: each is cut to 255 bytes, each line to 255 (the
    // tab and line feed fall off), the whole text to 1023.
    g_fakeDevices.clear();
    // The devices are named "a" to "f" and each description repeats its own letter, so the letters
    // in the output tell which device a byte came from.
    for (char16_t c = u'a'; c < u'a' + 6; ++c) {
        g_fakeDevices.push_back(
            {std::u16string(1, c), {{u"szDescription", std::u16string(300, c)}}});
    }
    // The last one ends in double-byte characters: the cut never halves one.
    g_fakeDevices.back().props[0].text = std::u16string(128, u'f') + std::u16string(100, u'\u30C7');
    std::vector<std::string> devices;
    GetDisplayDevices(&devices);
    ASSERT_EQ(devices.size(), 6u);
    // 300 characters are cut to 255; the tab comes after the cut and the missing memory adds
    // nothing.
    EXPECT_EQ(devices[0], std::string(255, 'a') + "\t");
    std::string de;
    // 128 single bytes and 63 double-byte characters make 128 + 126 = 254 bytes. A 64th would need
    // 256, over the limit of 255, so the last byte stays unused.
    for (int i = 0; i < 63; ++i) de += KQ_CP932("デ");
    EXPECT_EQ(devices[5], std::string(128, 'f') + de + "\t");
    std::string text;
    GetDisplayDeviceText(&text);
    // Four lines of 255 bytes fill 1020, and three bytes of the fifth line make 1023; nothing of
    // the sixth device fits.
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(0, 256), std::string(255, 'a') + "b");
    EXPECT_EQ(text.substr(1020), "eee");
    g_fakeDevices.clear();
}

TEST(DisplayDevices, ProviderAnswersAsItsInterfacesSay) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Starts out pointing at itself, so the null check below proves that the failed call cleared
    // it.
    void* none = &none;
    // The class is found only as an in-process server; asking for a local server alone fails as if
    // it were not registered.
    EXPECT_EQ(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_LOCAL_SERVER,
                               IID_IDxDiagProvider, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDxDiagContainer, &none),
              E_NOINTERFACE);
    platform::ComPtr<IDxDiagProvider> provider;
    ASSERT_EQ(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDxDiagProvider, reinterpret_cast<void**>(provider.Put())),
              S_OK);
    // A non-null outer object asks for aggregation, which the class refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_DxDiagProvider, provider.Get(), CLSCTX_INPROC_SERVER,
                               IID_IDxDiagProvider, &none),
              CLASS_E_NOAGGREGATION);

    platform::ComPtr<IDxDiagContainer> root;
    EXPECT_EQ(provider->GetRootContainer(root.Put()), CO_E_NOTINITIALIZED);
    // 110 is one below the version that the provider takes, so the only thing wrong with these
    // parameters is the version.
    DXDIAG_INIT_PARAMS params{sizeof params, 110, FALSE, nullptr};
    EXPECT_EQ(provider->Initialize(&params), E_INVALIDARG);
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    ASSERT_EQ(provider->Initialize(&params), S_OK);
    ASSERT_EQ(provider->GetRootContainer(root.Put()), S_OK);

    WCHAR name[32];
    // The name has 21 characters and needs 22 with its terminator, so 21 is the largest size that
    // must fail.
    EXPECT_EQ(root->EnumChildContainerNames(0, name, 21), DXDIAG_E_INSUFFICIENT_BUFFER);
    ASSERT_EQ(root->EnumChildContainerNames(0, name, 22), S_OK);
    EXPECT_EQ(std::u16string(name), u"DxDiag_DisplayDevices");
    EXPECT_EQ(root->EnumChildContainerNames(1, name, 32), E_INVALIDARG);
    platform::ComPtr<IDxDiagContainer> device;
    // The refused call leaves the pointer free for the real device below.
    EXPECT_EQ(root->GetChildContainer(u"DxDiag_SystemInfo", device.Put()), E_INVALIDARG);
    platform::ComPtr<IDxDiagContainer> devices;
    ASSERT_EQ(root->GetChildContainer(name, devices.Put()), S_OK);
    ASSERT_EQ(devices->GetChildContainer(u"0", device.Put()), S_OK);

    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(device->GetProp(u"szNothing", &value), E_INVALIDARG);
    EXPECT_EQ(value.vt, VT_EMPTY);
    ASSERT_EQ(device->GetProp(u"szDescription", &value), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    // Compares UTF-16 units with bytes, which agree when each byte of the description stands for
    // one unit, as in ASCII text.
    EXPECT_EQ(SysStringLen(value.bstrVal), OurAdapterDescription().size());
    // Frees the string and sets the type back to VT_EMPTY.
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(ComStrings, KeepTheirLengthAndTheirEnd) {
    BSTR text = SysAllocString(u"abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    // The terminator sits after the counted characters and is not part of the length.
    EXPECT_EQ(text[3], 0);
    SysFreeString(text);
    // A length may hold NULs; no text gives that many NULs.
    BSTR zeros = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(zeros), 4u);
    // Reads five units: the four counted ones and the terminator behind them.
    EXPECT_EQ(std::u16string(zeros, 5), std::u16string(5, u'\0'));
    SysFreeString(zeros);
    // Null is accepted throughout: it allocates nothing, has length 0 and may be freed.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

}  // namespace

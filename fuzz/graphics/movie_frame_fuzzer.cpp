// The movie texture renderer over arbitrary media types and samples: the first byte chooses the
// target's pixel format, the second the length of the format block that follows (a video
// header when long enough), the rest is one decoded frame. Whatever the header says of the
// picture's size and whatever the sample's length, the copy must stay inside the sample and the
// 64 x 64 target.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/movie_render.h"
#include "graphics/texture.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"

namespace {

constexpr D3DFORMAT kFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                  D3DFMT_A4R4G4B4};

class Sample final : public platform::RefCounted<IMediaSample> {
public:
    explicit Sample(std::vector<BYTE>* data) : data_(data) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetPointer(BYTE** buffer) override {
        *buffer = data_->data();
        return S_OK;
    }
    LONG GetActualDataLength() override { return static_cast<LONG>(data_->size()); }

private:
    std::vector<BYTE>* data_;
};

struct Scene {
    Scene() {
        d3d = platform::ComPtr<IDirect3D9>(Direct3DCreate9(D3D_SDK_VERSION));
        const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 8;
        pp.BackBufferHeight = 8;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                          device.Put());
        if (!device) return;
        for (std::size_t i = 0; i < std::size(kFormats); ++i)
            ok = ok && SUCCEEDED(targets[i].CTexture::Create(device.Get(), 64, 1, 0, kFormats[i],
                                                             D3DPOOL_SYSTEMMEM));
    }
    ~Scene() {
        for (CSTexture& t : targets) t.Release();
    }
    platform::ComPtr<IDirect3D9> d3d;
    platform::ComPtr<IDirect3DDevice9> device;
    CSTexture targets[std::size(kFormats)];
    bool ok = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    static Scene scene;
    if (!scene.device || !scene.ok) return 0;
    const std::size_t formatLength = data[1];
    if (size < 2 + formatLength) return 0;
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(data + 2, static_cast<ULONG>(formatLength));
    std::vector<BYTE> frame(data + 2 + formatLength, data + size);

    HRESULT hr = S_OK;
    auto* renderer = new CVideoTextureRenderer(&hr);
    renderer->SetTarget(&scene.targets[data[0] % std::size(kFormats)]);
    if (SUCCEEDED(renderer->CheckMediaType(&type)) && SUCCEEDED(renderer->SetMediaType(&type))) {
        Sample sample(&frame);
        renderer->DoRenderSample(&sample);
    }
    renderer->Release();
    return 0;
}

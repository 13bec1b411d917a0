#include "graphics/pixel_shaders.h"

#include <new>
#include <vector>

#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"

IDirect3DPixelShader9* g_PixelShader[PIXEL_SHADER_COUNT] = {};
const char* const kPixelShaderFiles[PIXEL_SHADER_COUNT] = {
    "TextureStd_2_0.pso", "grayscale.pso", "sepia_1_1.pso", "ChromaStd_2_0.pso", "negpos_1_1.pso"};

HRESULT LoadPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9** out, const char* name) {
    if (device == nullptr || out == nullptr || name == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, "sh.bin", name, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD size = 0;
    hr = reader.GetSize32(&size);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // A token stream is whole DWORDs; anything else cannot be a shader.
    if (size == 0 || size % 4 != 0)
        return ReportHResult(D3DERR_INVALIDCALL, SOURCE_POS, REPORT_ERROR, kTextError);
    std::vector<DWORD> tokens;
    try {
        tokens.resize(size / 4);
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = reader.Read(tokens.data(), size);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    reader.Close();
    for (DWORD& t : tokens) t = ReadLE32(&t);
    // The member's length bounds the stream: one without its end token is refused, not read past.
    hr = device->CreatePixelShaderFromTokens(tokens.data(), static_cast<UINT>(tokens.size()), out);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT LoadPixelShaders(IDirect3DDevice9* device) {
    for (int i = 0; i < PIXEL_SHADER_COUNT; ++i) {
        HRESULT hr = LoadPixelShader(device, &g_PixelShader[i], kPixelShaderFiles[i]);
        if (FAILED(hr)) {
            ReportAndReturn(i, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i, i);
            ReleasePixelShaders();
            return hr;
        }
    }
    return S_OK;
}

void ReleasePixelShaders() {
    for (int i = PIXEL_SHADER_COUNT - 1; i >= 0; --i) {
        if (g_PixelShader[i] != nullptr) {
            g_PixelShader[i]->Release();
            g_PixelShader[i] = nullptr;
        }
    }
}

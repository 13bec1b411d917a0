// Random bytes as a movie member read through an async reader in memory: probe, open, and
// decode a few frames (with sound) into 24-bit rows.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dshow/movie_decoder.h"
#include "platform/dshow/streams.h"

namespace {

// Feeds the input to MovieDecoder through the IAsyncReader interface of a pin on a memory-backed
// reader. The decoder lives in an inner scope, so it is gone before the interface and then the
// reader are released.
class MemoryReader final : public CAsyncReader {
public:
    MemoryReader(const std::uint8_t* data, std::size_t size, HRESULT* hr)
        : CAsyncReader("FuzzReader", nullptr, &stream_, hr) {
        stream_.Init(const_cast<std::uint8_t*>(data), static_cast<LONGLONG>(size));
    }

private:
    CMemStream stream_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HRESULT hr = S_OK;
    auto* reader = new MemoryReader(data, size, &hr);
    IAsyncReader* bytes = nullptr;
    if (reader->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&bytes)) ==
        S_OK) {
        std::unique_ptr<platform::dshow::MovieDecoder> decoder;
        // The product is taken in 64 bits so large dimensions cannot overflow int. The limit is on
        // area, not on each side: 8192 by 2048 is exactly 16,777,216 and still passes.
        if (platform::dshow::MovieDecoder::Open(bytes, 44100, &decoder) == S_OK &&
            static_cast<std::int64_t>(decoder->Width()) * decoder->Height() <= 4096 * 4096) {
            decoder->SetOutputBytesPerPixel(3);
            decoder->SetSoundSink([](const std::int16_t*, std::uint32_t, std::int64_t) {});
            platform::dshow::VideoFrame frame;
            for (int i = 0; i < 4 && decoder->Next(&frame) > 0; ++i) {
            }
            // Decoding once more after the seek covers a restart from a decoder already in use.
            decoder->Seek(0);
            decoder->Next(&frame);
        }
        bytes->Release();
    }
    reader->Release();
    return 0;
}

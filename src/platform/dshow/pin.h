// The pins of this family's filters. A pin lives inside its filter and counts its references on
// the filter, so a pin held by a caller keeps the filter alive.
#pragma once

#include <string>

#include "platform/dshow/streams.h"

namespace platform::dshow {

class Pin final : public IPin, public IAsyncReader {
public:
    // An input pin of a renderer, or the output pin of a reader (which then answers
    // IAsyncReader).
    Pin(IBaseFilter* owner, std::u16string name, CBaseVideoRenderer* renderer, CAsyncReader* reader)
        : owner_(owner), name_(std::move(name)), renderer_(renderer), reader_(reader) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }

    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        return reader_->SyncRead(position, length, buffer);
    }
    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
        return reader_->Length(total, available);
    }

    const std::u16string& Name() const { return name_; }
    IBaseFilter* Owner() const { return owner_; }
    CBaseVideoRenderer* Renderer() const { return renderer_; }
    CAsyncReader* Reader() const { return reader_; }
    bool connected = false;

    ~Pin() override = default;

private:
    IBaseFilter* owner_;
    std::u16string name_;
    CBaseVideoRenderer* renderer_;
    CAsyncReader* reader_;
};

// The pin behind an IPin of this family, or null for a foreign one.
inline Pin* AsPin(IPin* pin) {
    return dynamic_cast<Pin*>(pin);
}

// Compares a wide pin name with ours.
bool SameName(LPCWSTR id, const std::u16string& name);

}  // namespace platform::dshow

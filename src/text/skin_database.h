// The skin database: every skin of the definition file "skin.def" by name, in file order, and
// the distinct image-set names the skins draw from. Filled once by the skin loading job and read
// by the main thread afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"
#include "text/skin_info.h"

struct SkinParseState;

namespace AdvWindow {

class CSkinDatabase {
public:
    class CSkinData : public CSkinInfo {
    public:
        CSkinData() = default;
        ~CSkinData() override;
        const char* GetName() const { return name_; }
        // The skin part and the name; 0x80070057 for a name of 261 bytes or more.
        HRESULT Assign(const CSkinInfo* skin, const char* name);

    private:
        char name_[kSkinImageSetNameSize] = {};
    };

    static constexpr DWORD kNotFound = 0xFFFFFFFF;

    CSkinDatabase();
    virtual ~CSkinDatabase();
    CSkinDatabase(const CSkinDatabase&) = delete;
    CSkinDatabase& operator=(const CSkinDatabase&) = delete;

    // Clears, then reads size bytes of the file from its current position, in text or binary
    // form. A failure is returned; the skins read until then stay.
    HRESULT Load(HANDLE file, DWORD size, bool binaryForm);
    // The same over bytes in memory.
    HRESULT LoadMemory(const BYTE* data, DWORD size, bool binaryForm);
    void Clear();

    DWORD GetSkinCount() const { return static_cast<DWORD>(skins_.size()); }
    DWORD FindSkin(const char* name, const CSkinData** out) const;
    DWORD FindSkin(const char* name, CSkinData** out);
    CSkinData* AddSkin(const char* name, DWORD* outIndex);

    DWORD GetImageSetCount() const { return static_cast<DWORD>(imageSetNames_.size()); }
    const char* GetImageSetName(DWORD index) const;
    DWORD FindImageSet(const char* name) const;
    DWORD AddImageSet(const char* name);

    SkinParseState* GetParseState() { return parseState_.get(); }

private:
    HRESULT Parse(const BYTE* data, HANDLE file, DWORD size, bool binaryForm);

    std::vector<std::unique_ptr<CSkinData>> skins_;
    std::vector<std::string> imageSetNames_;
    CSkinInfo blankSkin_;
    std::unique_ptr<SkinParseState> parseState_;
};

extern CSkinDatabase g_SkinDatabase;

}  // namespace AdvWindow

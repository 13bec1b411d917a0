// Writer of patch files (".paf", format in patcher/paf_format.h) and of the two add-ins' files
// (archive patches and masked ".Kloak" files, patcher/addin/addin_formats.h).
//
// A patch can be built command by command (PafBuilder) or from a small text description, whose
// syntax kPafDescriptionSyntax spells out (paf_tool --help prints it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

class PafBuilder {
public:
    // Strings are code page 932 bytes.
    void Nop();
    void Setup(WORD pathSlack, WORD fileOperations);
    void TargetAppName(short mode, const std::string& name,
                       const std::vector<std::string>& pieces = {});
    void RegistryKey(WORD root, const std::string& subKey);
    void TargetSrcFolder(const std::string& folder);
    void TargetSrcFile(const std::string& name);
    void TargetVersion(DWORD version);
    void RunProgram(const std::string& commandLine);
    void RunCheck(const std::string& name);
    void TargetSrcVarcfile(const std::string& name);
    void TargetSrcFileM(const std::string& name);
    void ForceApply();
    void Raw(WORD code, WORD p1, WORD p2, WORD p3);
    // A record whose d points at a new string.
    void RawString(WORD code, WORD p1, const std::string& text);

    std::vector<BYTE> Bytes() const;
    bool Write(const std::string& linuxPath, std::string* error) const;

    static DWORD Version(unsigned major, unsigned minor, unsigned build) {
        return (major & 0xFFFF) << 16 | (minor & 0xFF) << 8 | (build & 0xFF);
    }

private:
    DWORD AddString(const std::string& text);
    void Record(WORD code, WORD p1, DWORD d);

    std::vector<BYTE> commands_;
    std::vector<BYTE> data_;
};

// The syntax of a text description, as paf_tool --help shows it.
extern const char kPafDescriptionSyntax[];

// Reads a text description into *out; false with *error ("line N: ...") when it is not valid.
bool ParsePafDescription(std::string_view text, PafBuilder* out, std::string* error);

// ---- the archive add-in's patch ----
struct VarcPatchOperation {
    bool remove = false;
    std::string name;  // code page 932
    DWORD dataWord = 0;
    std::vector<BYTE> data;
};
std::vector<BYTE> BuildVarcPatch(const std::vector<VarcPatchOperation>& operations);

// ---- the unmasking add-in's file ----
std::vector<BYTE> BuildKloakFile(const std::vector<BYTE>& plain, DWORD seed);

// Writes bytes through a temporary file renamed into place.
bool WriteBytesFile(const std::string& linuxPath, const std::vector<BYTE>& bytes,
                    std::string* error);

}  // namespace kqtools

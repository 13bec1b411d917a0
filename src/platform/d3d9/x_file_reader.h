// X files as a tree of data objects, from any of their forms (text, binary, and either one
// compressed; floats of 32 or 64 bits): each object has its template name, its own name, its
// numbers and strings in order (separators dropped) and its members (nested objects and
// references to named objects, in order). Template declarations and comments are skipped.
//
// Nothing in the programs reads an X file yet (see d3dx_mesh.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::d3d9::xfile {

struct XObject;

struct XMember {
    std::unique_ptr<XObject> owned;   // a nested object
    std::string reference;            // or a reference to a named one
    const XObject* object = nullptr;  // either way, the object (references once resolved)
};

struct XObject {
    std::string type;
    std::string name;
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::vector<XMember> members;
};

struct XDocument {
    std::vector<std::unique_ptr<XObject>> objects;  // the top-level objects in order
};

enum class XReadResult { kOk, kMalformed };

// Reads `size` bytes; on kMalformed, *error (optional) says where and why. References are
// resolved across the whole file; a reference to a name no object has is malformed.
XReadResult ReadXFile(const void* data, std::size_t size, XDocument* document,
                      std::string* error = nullptr);

// Reads numbers of an object in order, failing (and staying failed) when they run out.
class XNumbers {
public:
    explicit XNumbers(const XObject& object) : numbers_(object.numbers) {}
    bool ok() const { return ok_; }
    std::size_t left() const { return numbers_.size() - pos_; }
    double Float();
    // A whole number in [0, max].
    unsigned Count(unsigned max);

private:
    const std::vector<double>& numbers_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace platform::d3d9::xfile

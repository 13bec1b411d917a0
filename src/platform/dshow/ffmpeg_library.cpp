/*
 * Opens FFmpeg's shared libraries and looks up the listed functions in them, giving a table of
 * pointers. LoadFfmpegLibrary stops at the first library or function it cannot find; Ffmpeg calls
 * it once and hands out the same result from then on.
 */
#include "platform/dshow/ffmpeg_library.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/kernel/debug_output.h"

namespace platform::dshow {
namespace {

template <typename T>
bool FindFunction(void* library, const std::string& libraryName, const char* name, T* out,
                  std::string* error) {
    *out = reinterpret_cast<T>(dlsym(library, name));
    if (*out != nullptr) return true;
    *error = "FFmpeg's " + libraryName + " has no " + name;
    return false;
}

}  // namespace

FfmpegLibraryNameList FfmpegLibraryNames() {
    // The major version is part of the name because struct layouts taken from the headers hold
    // only within one major version.
    return {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
            "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
            "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
            "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
}

bool LoadFfmpegLibrary(const FfmpegLibraryNameList& names, FfmpegLibrary* out, std::string* error) {
    void* handles[5] = {};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
        handles[i] = dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            const char* why = dlerror();
            *error = "FFmpeg's library " + names[i] + " cannot be loaded" +
                     (why != nullptr ? std::string(": ") + why : std::string());
            return false;
        }
    }
    // Filled as a local so that *out stays untouched on failure.
    FfmpegLibrary lib;
    bool found = true;
// The && skips further lookups after a failure, so *error keeps the first missing name.
#define KQ_FFMPEG_FIND(library, name) \
    found = found && FindFunction(handles[library], names[library], #name, &lib.name, error);
    KQ_FFMPEG_FUNCTIONS(KQ_FFMPEG_FIND)
#undef KQ_FFMPEG_FIND
    if (found) *out = lib;
    return found;
}

const FfmpegLibrary* Ffmpeg() {
    // A failed load is remembered too and is not tried again.
    static const FfmpegLibrary* const loaded = []() -> const FfmpegLibrary* {
        static FfmpegLibrary lib;
        std::string error;
        if (LoadFfmpegLibrary(FfmpegLibraryNames(), &lib, &error)) return &lib;
        const std::string line = error + "; movies cannot be played\n";
        OutputDebugStringA(line.c_str());
        std::fputs(line.c_str(), stderr);
        return nullptr;
    }();
    return loaded;
}

}  // namespace platform::dshow

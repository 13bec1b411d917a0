// FFmpeg loaded on demand: the five libraries of the build and all the decoder's functions are
// found; a library that is missing fails the load with its name in the error.
#include <gtest/gtest.h>

#include <string>

#include "platform/dshow/ffmpeg_library.h"

namespace dshow_test {
namespace {

using platform::dshow::FfmpegLibrary;
using platform::dshow::FfmpegLibraryNames;
using platform::dshow::LoadFfmpegLibrary;

TEST(FfmpegLibrary, TheBuildsLibrariesGiveEveryFunction) {
    FfmpegLibrary lib;
    std::string error;
    ASSERT_TRUE(LoadFfmpegLibrary(FfmpegLibraryNames(), &lib, &error)) << error;
    EXPECT_EQ(error, "");
#define KQ_EXPECT_FOUND(library, name) EXPECT_NE(lib.name, nullptr) << #name;
    KQ_FFMPEG_FUNCTIONS(KQ_EXPECT_FOUND)
#undef KQ_EXPECT_FOUND
    EXPECT_NE(platform::dshow::Ffmpeg(), nullptr);
}

TEST(FfmpegLibrary, AMissingLibraryFailsTheLoadNamingIt) {
    for (std::size_t missing = 0; missing < FfmpegLibraryNames().size(); ++missing) {
        auto names = FfmpegLibraryNames();
        names[missing] = "libkq_no_such_ffmpeg_part.so.1";
        FfmpegLibrary lib;
        std::string error;
        EXPECT_FALSE(LoadFfmpegLibrary(names, &lib, &error)) << missing;
        EXPECT_NE(error.find("libkq_no_such_ffmpeg_part.so.1"), std::string::npos) << error;
        EXPECT_EQ(lib.av_malloc, nullptr) << missing;
        EXPECT_EQ(lib.av_seek_frame, nullptr) << missing;
    }
}

TEST(FfmpegLibrary, ALibraryWithoutAFunctionFailsTheLoadNamingIt) {
    // libswscale where libavformat belongs: loaded, but without avio_alloc_context.
    auto names = FfmpegLibraryNames();
    names[4] = names[2];
    FfmpegLibrary lib;
    std::string error;
    EXPECT_FALSE(LoadFfmpegLibrary(names, &lib, &error));
    EXPECT_NE(error.find("avio_alloc_context"), std::string::npos) << error;
    EXPECT_EQ(lib.avio_alloc_context, nullptr);
}

}  // namespace
}  // namespace dshow_test

// FFmpeg's libraries, loaded when they are first needed (ffmpeg_preload.h, or the first movie)
// rather than with the program: they and the libraries they pull in are most of what the
// program's start would otherwise load.
#pragma once

#include <array>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::dshow {

// The functions the movie decoder calls, each with its library's place in FfmpegLibraryNames.
// clang-format off
#define KQ_FFMPEG_FUNCTIONS(X)                                                                     \
    X(0, av_malloc)                                                                                \
    X(0, av_free)                                                                                  \
    X(0, av_freep)                                                                                 \
    X(0, av_frame_alloc)                                                                           \
    X(0, av_frame_free)                                                                            \
    X(0, av_frame_unref)                                                                           \
    X(0, av_rescale)                                                                               \
    X(0, av_rescale_q)                                                                             \
    X(0, av_rescale_rnd)                                                                           \
    X(1, swr_alloc_set_opts2)                                                                      \
    X(1, swr_init)                                                                                 \
    X(1, swr_free)                                                                                 \
    X(1, swr_convert)                                                                              \
    X(1, swr_get_out_samples)                                                                      \
    X(2, sws_getCachedContext)                                                                     \
    X(2, sws_scale)                                                                                \
    X(2, sws_freeContext)                                                                          \
    X(3, avcodec_find_decoder)                                                                     \
    X(3, avcodec_alloc_context3)                                                                   \
    X(3, avcodec_parameters_to_context)                                                            \
    X(3, avcodec_open2)                                                                            \
    X(3, avcodec_free_context)                                                                     \
    X(3, avcodec_send_packet)                                                                      \
    X(3, avcodec_receive_frame)                                                                    \
    X(3, avcodec_flush_buffers)                                                                    \
    X(3, av_packet_alloc)                                                                          \
    X(3, av_packet_free)                                                                           \
    X(3, av_packet_unref)                                                                          \
    X(4, avio_alloc_context)                                                                       \
    X(4, avio_context_free)                                                                        \
    X(4, avformat_alloc_context)                                                                   \
    X(4, avformat_open_input)                                                                      \
    X(4, avformat_find_stream_info)                                                                \
    X(4, avformat_close_input)                                                                     \
    X(4, av_find_best_stream)                                                                      \
    X(4, av_read_frame)                                                                            \
    X(4, av_seek_frame)
// clang-format on

struct FfmpegLibrary {
#define KQ_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    KQ_FFMPEG_FUNCTIONS(KQ_FFMPEG_POINTER)
#undef KQ_FFMPEG_POINTER
};

// The file names of the five libraries, of the versions the program was built against, in the
// order they are loaded: avutil, swresample, swscale, avcodec, avformat.
using FfmpegLibraryNameList = std::array<std::string, 5>;
FfmpegLibraryNameList FfmpegLibraryNames();

// Loads the libraries named (as FfmpegLibraryNames gives them) and finds their functions: true
// with *out filled, or false with *error naming the library or function that is missing.
// Libraries loaded stay loaded.
bool LoadFfmpegLibrary(const FfmpegLibraryNameList& names, FfmpegLibrary* out, std::string* error);

// The process's FFmpeg, loaded on the first call (the later ones wait for it and share it): null
// when it cannot be loaded, the reason then written once to the debug output and to stderr.
const FfmpegLibrary* Ffmpeg();

}  // namespace platform::dshow

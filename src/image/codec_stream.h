// The streams of the codecs: the caller's functions a decoder reads through and an encoder
// writes through, with the context handed to them.
#pragma once

#include "core/report.h"
#include "image/image_codec.h"

// What a decoder reads from: the read and rewind functions, their context, and two reserved
// words the caller sets alongside them.
template <typename ReadFunc>
struct ReadStream {
    ReadFunc read = nullptr;
    StreamRewindFunc rewind = nullptr;
    void* context = nullptr;
    UINT reserved1 = 0;
    UINT reserved2 = 0;

    // Takes the caller's functions; IMG_BAD_ARGUMENT (reported) when either is missing.
    UINT Set(ReadFunc readFunc, StreamRewindFunc rewindFunc, UINT reservedWord1, UINT reservedWord2,
             void* callerContext) {
        if (readFunc == nullptr || rewindFunc == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return IMG_BAD_ARGUMENT;
        }
        read = readFunc;
        rewind = rewindFunc;
        reserved1 = reservedWord1;
        reserved2 = reservedWord2;
        context = callerContext;
        return IMG_OK;
    }

    // IMG_NO_STREAM (reported) until Set has taken a pair of functions.
    UINT Ready() const {
        if (read == nullptr || rewind == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return IMG_NO_STREAM;
        }
        return IMG_OK;
    }
};

// What an encoder writes to: the write and flush functions and their context.
struct WriteStream {
    StreamWriteFunc write = nullptr;
    StreamFlushFunc flush = nullptr;
    void* context = nullptr;

    // IMG_NO_STREAM (reported) until both functions are set.
    UINT Ready() const {
        if (write == nullptr || flush == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return IMG_NO_STREAM;
        }
        return IMG_OK;
    }
};

// The sound subsystem's own texts (code page 932).
#pragma once

// The extern gives these const pointers external linkage. A file that defines them has to include
// this header first, or its definitions would stay private to it and the references elsewhere
// would not link.
extern const char* const kTextSoundRefusal;
extern const char* const kTextSoundRefusalBox;
extern const char* const kTextNoAdpcmCodec;
extern const char* const kTextDirectSoundFailed;
extern const char* const kTextPrimaryBufferFailed;
extern const char* const kTextNoWaveDevice;
extern const char* const kTextSilentOpenFailed;
extern const char* const kTextSilentPlayFailed;
extern const char* const kTextSoundReady;
extern const char* const kTextCannotOpen;
extern const char* const kTextCannotPlay;
extern const char* const kTextSoundFailure;
extern const char* const kTextSoundFailureMute;

// A sound held whole in its buffer over a file handle of its own (COVStatic), and a list of them
// kept together (COVlist). Nothing in the game makes either; they stand beside the wave list.
#pragma once

#include <vector>

#include "sound/wave2.h"

class COVStatic : public CWave2Values {
public:
    COVStatic() = default;
    ~COVStatic() override;

    // Under the lock: frees the samples, closes the file and forgets it, zeroes both counters and
    // releases the buffers.
    void Close() override;

    HANDLE file() const { return file_; }
    const std::vector<BYTE>& samples() const { return samples_; }

protected:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    DWORD counts_[2] = {};
    std::vector<BYTE> samples_;
};

// COVStatic items: Create, StopAll (each item stopped and rewound), CloseAll (StopAll, then Close
// of every item from the last) and Clear (CloseAll, then the items freed); the destructor clears.
class COVlist : public CWaveItems<COVStatic> {};

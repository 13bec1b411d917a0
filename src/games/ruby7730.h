// Two small text holders: a text buffer with its length, and a ruby record that holds one.
//
// Nothing in the programs includes it: only its own test does.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

class CSimpleTextEx {
public:
    virtual ~CSimpleTextEx() { Reset(); }
    void Reset() {
        text.reset();
        length = 0;
    }
    std::unique_ptr<char[]> text;
    DWORD length = 0;
};

class CRuby7730 {
public:
    virtual ~CRuby7730() { Release(); }
    void Release() {
        body.Reset();
        data.reset();
        word0 = word1 = word2 = word3 = 0;
    }
    DWORD word0 = 0;
    CSimpleTextEx body;
    DWORD word1 = 0;
    DWORD word2 = 0;
    std::unique_ptr<BYTE[]> data;
    DWORD word3 = 0;
};

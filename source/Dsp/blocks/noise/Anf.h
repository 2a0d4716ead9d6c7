#pragma once
#include "Dsp/blocks/noise/LmsBlock.h"

// LMS automatic notch: each sample is replaced by its prediction error, which removes steady
// carriers and whistles and keeps what cannot be predicted.
class Anf : public LmsBlock
{
public:
    Anf();

    void process(COMPLEX* block, int n);
    // Switching also restarts from zero weights.
    void setEnable(bool on);
};

#pragma once

#include <cstdlib>

// How much longer than usual a test may wait for what it waits on: the sanitizer run sets
// TARK_TEST_TIME_SCALE (its programs run several times slower), everywhere else it is 1. Only
// bounds of waits grow with it, never what a test measures.
inline int ScaledWaitMs(int ms) {
    const char* text = std::getenv("TARK_TEST_TIME_SCALE");
    const int scale = text != nullptr ? std::atoi(text) : 1;
    return scale > 1 ? ms * scale : ms;
}

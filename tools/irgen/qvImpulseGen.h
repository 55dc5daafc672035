// The factory impulse and reverb files: synthesised from fixed seeds, so every
// build writes the same bytes.
//
//     for (const qvFactoryWave& w : qvFactoryWaves()) ...     // in memory
//     std::string error;
//     bool ok = qvWriteFactoryWaves("build/share/quovane", error);
#pragma once

#include <string>
#include <vector>

struct qvFactoryWave {
    std::string name;            // relative to the factory root, e.g. "impulses/Default 4x12.ewav"
    int channels = 1;
    int sampleRate = 44100;
    std::vector<float> samples;  // interleaved
    bool isCabinet = false;
    double designSeconds = 0;    // reverbs: intended length after trimming
};

// Every factory wave, cabinets first.
std::vector<qvFactoryWave> qvFactoryWaves();

// Writes every factory wave under root as 32-bit float WAVE, creating folders.
// False with a message on the first failure.
bool qvWriteFactoryWaves(const std::string& root, std::string& error);

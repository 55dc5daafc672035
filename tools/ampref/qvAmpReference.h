// Reference renders of the amplifier models: a fixed 10 s synthetic guitar
// phrase through each model at three settings, in both engines. Each render
// is made twice: by the module as it is now, and by a frozen copy of the
// models' per-sample code (tube stages, filter steps, power section and the
// three chains, as they were before the two-lane and shorter-chain forms)
// run on a module prepared by today's set-up code. The frozen renders are
// pinned by their hashes; the current renders must stay close to them.
#pragma once

#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include <cstdint>
#include <string>
#include <vector>

// One control sent after prepare: a knob (0..10) or a switch.
struct qvAmpControl {
    int id;
    float value;
    bool isSwitch;
};

struct qvAmpSetting {
    const char* model;
    const char* name;
    std::vector<qvAmpControl> controls;
};

// The nine model settings, in a fixed order.
const std::vector<qvAmpSetting>& qvAmpReferenceSettings();

// The phrase at rate (Hz): 10 s of plucked notes and chords, peak about 0.5.
std::vector<double> qvAmpReferencePhrase(double rate);

// 64-bit FNV-1a over the samples' bits.
uint64_t qvRenderHash(const std::vector<float>& samples);
uint64_t qvRenderHash(const std::vector<double>& samples);

// The module renders a setting with one channel per entry of gains (one or
// two), each fed the phrase times its gain, in blocks of blockSize samples;
// frozen selects the frozen per-sample code (first channel only); seconds
// below 10 render the start of the phrase. Answers the channels in turn.
template <typename T, int Q>
std::vector<std::vector<T>> qvRenderAmp(const qvAmpSetting& setting, const std::vector<double>& gains, bool frozen,
                                        int blockSize = 256, double seconds = 10.0);

// Largest |a - b| over the largest |b|, in dB (-inf when equal).
template <typename T>
double qvRenderDifferenceDb(const std::vector<T>& a, const std::vector<T>& b);

// Pinned hashes of the frozen renders: [setting][0 float, 1 double].
extern const uint64_t kQvAmpReferenceHashes[9][2];
// Pinned hashes of the 32-bit modules' current renders, per setting.
extern const uint64_t kQvAmpCurrentFloatHashes[9];

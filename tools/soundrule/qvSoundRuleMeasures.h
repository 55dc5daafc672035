// What a listener hears of a render, measured on one channel at the host
// rate: the long-term 1/3-octave spectrum, the 50 ms RMS envelope, and for a
// sine its THD+N and the level of its fundamental. All in double.
#pragma once

#include <vector>

namespace soundrule {

// Nominal 1/3-octave centres from 25 Hz to 16 kHz.
const std::vector<double>& bandCentresHz();

// Long-term level per band (dB), from a Hann-windowed averaged power
// spectrum, in the order of bandCentresHz().
std::vector<double> bandLevelsDb(const std::vector<double>& x, double rateHz);

// RMS of consecutive 50 ms windows (dB; -400 for silence).
std::vector<double> envelopeDb(const std::vector<double>& x, double rateHz);

struct SineMeasure {
    double levelDb;  // the fundamental's RMS level
    double thdnDb;   // everything else from 10 Hz to 20 kHz over the fundamental
};

// Measured on the last 65536 samples of x (Blackman-Harris window).
SineMeasure sineMeasure(const std::vector<double>& x, double rateHz, double sineHz);

}  // namespace soundrule

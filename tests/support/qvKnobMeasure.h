// The measure of a knob turned while a tone plays: what a run written block
// by block adds above a frequency over the same run written frame by frame.
#pragma once

#include "platform/fft/FFTReal.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qvdsp {

// Energy of y above hz and in all, from Hann-windowed 4096-point spectra
// hopped by half a frame.
struct BandEnergies {
    double high = 0, total = 0;
};
inline BandEnergies bandEnergies(const std::vector<float>& y, double hz, double rate)
{
    constexpr long kFrame = 4096;
    FFTReal<double> fft(kFrame);
    std::vector<double> in(kFrame), out(kFrame);
    BandEnergies e;
    const long firstHigh = static_cast<long>(std::ceil(hz * kFrame / rate));
    for (size_t start = 0; start + kFrame <= y.size(); start += kFrame / 2) {
        for (long i = 0; i < kFrame; ++i)
            in[static_cast<size_t>(i)] =
                y[start + static_cast<size_t>(i)] * 0.5 * (1 - std::cos(2 * M_PI * static_cast<double>(i) / kFrame));
        fft.do_fft(out.data(), in.data());
        for (long m = 0; m <= kFrame / 2; ++m) {
            const double re = out[static_cast<size_t>(m)];
            const double im = m > 0 && m < kFrame / 2 ? out[static_cast<size_t>(kFrame / 2 + m)] : 0.0;
            const double p = re * re + im * im;
            e.total += p;
            if (m >= firstHigh) e.high += p;
        }
    }
    return e;
}

// What the block-written run adds above hz over the frame-written run,
// against the block-written run's whole energy, in dB, over samples
// from..to: the energy above hz of the difference of the two runs. A
// crackle is what differs between them. The difference of the runs'
// energies above hz would miss it where the tone already has harmonics there
// (an amplifier, a drive): a gain that steps every block moves their energy
// into sidebands close by and adds almost none (measured: a stepped output
// level on an amplifier "added" nothing). -200 when nothing is added.
inline double addedAboveDb(const std::vector<float>& blocks, const std::vector<float>& frames, size_t from, size_t to,
                           double hz, double rate)
{
    std::vector<float> difference(to - from), run(blocks.begin() + static_cast<long>(from), blocks.begin() + static_cast<long>(to));
    for (size_t n = from; n < to; ++n) difference[n - from] = blocks[n] - frames[n];
    const double added = bandEnergies(difference, hz, rate).high, total = bandEnergies(run, hz, rate).total;
    return added > 0 && total > 0 ? 10 * std::log10(added / total) : -200.0;
}

}  // namespace qvdsp

/*
 * Turns one channel of samples into decibel figures. Band levels and the sine measure share one
 * path: window the samples, transform them, scale the power to mean square per bin, then sum bins
 * and convert to dB. The envelope skips the transform and works on the samples directly. The
 * transform object and both windows are built on first use and kept for later calls.
 */
#include "tools/soundrule/qvSoundRuleMeasures.h"

#include "platform/fft/FFTReal.h"

#include <algorithm>
#include <cmath>

namespace soundrule {

namespace {

// At 44.1 kHz a bin is about 0.673 Hz wide, so even the lowest band, 22.1 to 27.8 Hz, gets nine
// bins.
constexpr long kFftLength = 1L << 16;

// Power per bin 0 .. N/2 of one windowed segment, added into power.
void addPower(FFTReal<double>& fft, const double* x, const std::vector<double>& window, std::vector<double>& power)
{
    const long n = fft.get_length();
    std::vector<double> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) in[i] = x[i] * window[i];
    fft.do_fft(out.data(), in.data());
    power[0] += out[0] * out[0];
    power[n / 2] += out[n / 2] * out[n / 2];
    // The transform packs real parts at 0 .. n/2 and the remaining imaginary parts after them, so
    // bin m pairs out[m] with out[n/2 + m]. Bins 0 and n/2 have no imaginary part and are added
    // above.
    for (long m = 1; m < n / 2; ++m) power[m] += out[m] * out[m] + out[n / 2 + m] * out[n / 2 + m];
}

// Mean square per bin (a sine's share summed over its bins gives its mean square).
std::vector<double> meanSquarePerBin(const std::vector<double>& x, const std::vector<double>& window, bool lastOnly)
{
    static FFTReal<double> fft(kFftLength);
    const long n = kFftLength;
    std::vector<double> power(static_cast<size_t>(n / 2 + 1), 0.0);
    std::vector<double> padded;
    const double* data = x.data();
    // Zero padding guarantees at least one full segment, so the division by segments below is
    // never by zero.
    if (static_cast<long>(x.size()) < n) {
        padded = x;
        padded.resize(static_cast<size_t>(n), 0.0);
        data = padded.data();
    }
    const long size = std::max<long>(n, static_cast<long>(x.size()));
    int segments = 0;
    if (lastOnly) {
        addPower(fft, data + (size - n), window, power);
        segments = 1;
    } else {
        // Segments overlap by half and a tail that fills no segment is left out: 441000 samples
        // give 12 segments, ending at sample 425984.
        for (long start = 0; start + n <= size; start += n / 2, ++segments) addPower(fft, data + start, window, power);
    }
    double windowSquares = 0.0;
    for (double w : window) windowSquares += w * w;
    // The 2 restores the power in the mirrored negative frequencies, and the window's sum of
    // squares undoes its attenuation. A sine of amplitude 1 thus sums to about 0.5, or -3.01 dB.
    const double scale = 2.0 / (static_cast<double>(n) * windowSquares * segments);
    for (double& p : power) p *= scale;
    return power;
}

std::vector<double> makeWindow(bool blackmanHarris)
{
    std::vector<double> w(static_cast<size_t>(kFftLength));
    for (long i = 0; i < kFftLength; ++i) {
        // Dividing by the length, not the length minus one, makes the window periodic, as the
        // transform assumes.
        const double phase = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(kFftLength);
        w[i] = blackmanHarris ? 0.35875 - 0.48829 * std::cos(phase) + 0.14128 * std::cos(2 * phase) -
                                    0.01168 * std::cos(3 * phase)
                              : 0.5 - 0.5 * std::cos(phase);
    }
    return w;
}

// The finite floor keeps the difference of two silent levels at 0, where two infinities would give
// NaN.
double toDb(double meanSquare) { return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -400.0; }

}  // namespace

const std::vector<double>& bandCentresHz()
{
    static const std::vector<double> centres = {25,   31.5, 40,   50,   63,   80,   100,  125,  160,  200,
                                                250,  315,  400,  500,  630,  800,  1000, 1250, 1600, 2000,
                                                2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000};
    return centres;
}

std::vector<double> bandLevelsDb(const std::vector<double>& x, double rateHz)
{
    static const std::vector<double> hann = makeWindow(false);
    const std::vector<double> bins = meanSquarePerBin(x, hann, false);
    std::vector<double> levels;
    for (size_t b = 0; b < bandCentresHz().size(); ++b) {
        // Exact base-two centres; the nominal ones are only their names.
        const double centre = 1000.0 * std::pow(2.0, (static_cast<double>(b) - 16.0) / 3.0);
        // Neighbouring bands share an edge, and the half-open test below counts a bin there once.
        // Index 16 spans about 890.9 to 1122.5 Hz.
        const double low = centre * std::pow(2.0, -1.0 / 6.0), high = centre * std::pow(2.0, 1.0 / 6.0);
        double sum = 0.0;
        for (size_t m = 1; m < bins.size(); ++m) {
            const double hz = static_cast<double>(m) * rateHz / static_cast<double>(kFftLength);
            if (hz >= low && hz < high) sum += bins[m];
        }
        levels.push_back(toDb(sum));
    }
    return levels;
}

std::vector<double> envelopeDb(const std::vector<double>& x, double rateHz)
{
    // This is 2205 samples at 44.1 kHz. It must not round to zero, since the loop advances by it;
    // an incomplete last window is dropped.
    const size_t window = static_cast<size_t>(std::lround(0.05 * rateHz));
    std::vector<double> env;
    for (size_t start = 0; start + window <= x.size(); start += window) {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i) sum += x[i] * x[i];
        env.push_back(toDb(sum / static_cast<double>(window)));
    }
    return env;
}

SineMeasure sineMeasure(const std::vector<double>& x, double rateHz, double sineHz)
{
    static const std::vector<double> blackmanHarris = makeWindow(true);
    const std::vector<double> bins = meanSquarePerBin(x, blackmanHarris, true);
    const double binHz = rateHz / static_cast<double>(kFftLength);
    const long centre = std::lround(sineHz / binHz);
    const long low = static_cast<long>(std::ceil(10.0 / binHz)), high = static_cast<long>(std::floor(20000.0 / binHz));
    double fundamental = 0.0, rest = 0.0;
    for (long m = low; m <= high && m < static_cast<long>(bins.size()); ++m) {
        // The window spreads a sine over several bins, so eight on either side count as the
        // fundamental. For 440 Hz at 44.1 kHz the centre is bin 654, giving 646 to 662.
        if (std::labs(m - centre) <= 8)
            fundamental += bins[m];
        else
            rest += bins[m];
    }
    // Subtracting decibels gives the power ratio; without a fundamental, 400 stands in as a very
    // bad figure.
    return {toDb(fundamental), fundamental > 0.0 ? toDb(rest) - toDb(fundamental) : 400.0};
}

}  // namespace soundrule

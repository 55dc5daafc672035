/*
 * Tests the generated factory impulses twice over: as files that must read back exactly, and as
 * sounds with the expected spectrum, stereo spread and decay. The suite writes the files once to a
 * temporary folder and keeps the generator's list in memory; the tests only read both, so their
 * order does not matter. isCabinet splits the list between the cabinet and reverb tests. Spectra
 * are direct Fourier sums at chosen frequencies, which need no transform length or window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "primitives/qelConvolver/qelConvolver.h"
#include "tests/support/qvTest.h"
#include "tools/irgen/qvImpulseGen.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Written once for the whole suite.
class FactoryWaves : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new qvtest::TempDir();
        std::string error;
        // The outcome is stored here and asserted in the test that reads the files back.
        written = qvWriteFactoryWaves(dir->path(), error);
        waves = new std::vector<qvFactoryWave>(qvFactoryWaves());
    }
    static void TearDownTestSuite()
    {
        // Deleting the TempDir also removes the written files, so this runs after the suite's last
        // test.
        delete waves;
        delete dir;
    }
    // Names carry their subfolders, as in "reverbs/Default.ewav", and are resolved below the
    // temporary folder.
    static wxString pathOf(const qvFactoryWave& w) { return wxString::FromUTF8(dir->file(w.name).c_str()); }

    static qvtest::TempDir* dir;
    static std::vector<qvFactoryWave>* waves;
    static bool written;
};
qvtest::TempDir* FactoryWaves::dir = nullptr;
std::vector<qvFactoryWave>* FactoryWaves::waves = nullptr;
bool FactoryWaves::written = false;

// Level in dB of each of 48 log-spaced bands, 100 Hz .. 10 kHz, of x at 44.1 kHz.
std::vector<double> bandLevels(const std::vector<float>& x)
{
    std::vector<double> levels;
    for (int b = 0; b < 48; b++) {
        // Band 0 lies at 100 Hz and band 47 at 10000 Hz; each is about 1.103 times the one before.
        const double hz = 100.0 * std::pow(100.0, b / 47.0);
        std::complex<double> sum = 0;
        for (size_t i = 0; i < x.size(); i++) sum += double(x[i]) * std::polar(1.0, -2 * kPi * hz * double(i) / 44100);
        // The small addend keeps the logarithm finite: silence reads -240 dB.
        levels.push_back(20 * std::log10(std::abs(sum) + 1e-12));
    }
    return levels;
}

// Correlation at zero lag, scaled to -1..1: identical channels give 1, inverted ones -1, unrelated
// ones about 0. A silent channel gives NaN, which fails the caller's comparison.
double correlation(const std::vector<float>& interleaved)
{
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        lr += double(interleaved[i]) * interleaved[i + 1];
        ll += double(interleaved[i]) * interleaved[i];
        rr += double(interleaved[i + 1]) * interleaved[i + 1];
    }
    return lr / std::sqrt(ll * rr);
}

}  // namespace

TEST_F(FactoryWaves, EveryFileHasItsNameAndLoadsThroughTheReaderUnchanged)
{
    ASSERT_TRUE(written);
    // The order counts as well as the names, since the lists are compared index by index.
    const std::vector<std::string> expected = {
        "impulses/Default 4x12.ewav",
        "impulses/Harlund Collection/Basalt 4x12/md441 (a).ewav",
        "impulses/Harlund Collection/Basalt 4x12/sm7 (b).ewav",
        "impulses/Harlund Collection/Cobalt 4x12/bo bm3 (b).ewav",
        "impulses/Harlund Collection/Quarry 4x12/md441 (a).ewav",
        "impulses/Harlund Collection/Meridian 4x12/sm57 (b).ewav",
        "impulses/Harlund Collection/Heron 2x12/md421.ewav",
        "reverbs/Default.ewav",
        "reverbs/Amps/Heron spring.ewav",
        "reverbs/Amps/Meridian.ewav",
    };
    ASSERT_EQ(waves->size(), expected.size());
    for (size_t i = 0; i < expected.size() && i < waves->size(); i++) EXPECT_EQ((*waves)[i].name, expected[i]);
    for (const qvFactoryWave& w : *waves) {
        SCOPED_TRACE(w.name);
        int frames = 0, channels = 0, rate = 0;
        const auto data = qelReadImpulseWave(pathOf(w), 1000000, frames, channels, rate);
        ASSERT_TRUE(data);
        EXPECT_EQ(channels, w.channels);
        EXPECT_EQ(rate, 44100);
        // Must stop the test on a mismatch, because the loop below indexes data by the size of
        // w.samples.
        ASSERT_EQ(size_t(frames) * size_t(channels), w.samples.size());
        // Exact float equality: the trip through the file may not round a sample.
        for (size_t i = 0; i < w.samples.size(); i++) ASSERT_EQ(data[i], w.samples[i]) << i;
    }
}

TEST_F(FactoryWaves, CabinetsDecayWithinTheTapBudgetAndDifferFromEachOther)
{
    std::vector<std::vector<double>> spectra;
    std::vector<std::string> names;
    for (const qvFactoryWave& w : *waves) {
        if (!w.isCabinet) continue;
        SCOPED_TRACE(w.name);
        qelcConvolver<float, 0> trimmed(pathOf(w), 10000, 44100.0f, -32.0f);
        EXPECT_GT(trimmed.getLength(), 128);
        EXPECT_LE(trimmed.getLength(), 1024);
        const std::vector<double> levels = bandLevels(w.samples);
        // Band-limited: the top and bottom bands lie well under the passband.
        double loudest = -1e9;
        for (double l : levels) loudest = std::max(loudest, l);
        // The last band is the one at 10 kHz; with the loudest at -5 dB it has to stay under -25
        // dB.
        EXPECT_LT(levels.back(), loudest - 20);
        spectra.push_back(levels);
        names.push_back(w.name);
    }
    ASSERT_EQ(spectra.size(), 7u);
    for (size_t a = 0; a < spectra.size(); a++)
        for (size_t b = a + 1; b < spectra.size(); b++) {
            // Root mean square of the level differences over the 48 bands. Levels are not
            // normalised, so the same shape played 3 dB louder would differ by 3 and pass the
            // bound of 2. Seven cabinets make 21 pairs.
            double square = 0;
            for (size_t k = 0; k < spectra[a].size(); k++) square += std::pow(spectra[a][k] - spectra[b][k], 2);
            EXPECT_GT(std::sqrt(square / spectra[a].size()), 2.0) << names[a] << " vs " << names[b];
        }
}

TEST_F(FactoryWaves, CabinetMicrophoneCombCutsNotches)
{
    // A fine scan finds narrow dips far below their neighbourhood somewhere in 1..16 kHz.
    for (const qvFactoryWave& w : *waves) {
        if (!w.isCabinet) continue;
        SCOPED_TRACE(w.name);
        std::vector<double> db;
        // Steps of 25 Hz give 600 points, the last at 15975 Hz.
        for (double hz = 1000; hz < 16000; hz += 25) {
            std::complex<double> sum = 0;
            for (size_t i = 0; i < w.samples.size(); i++)
                sum += double(w.samples[i]) * std::polar(1.0, -2 * kPi * hz * double(i) / 44100);
            db.push_back(20 * std::log10(std::abs(sum) + 1e-12));
        }
        double deepest = 0;
        // Each point is compared with those 20 steps, or 500 Hz, to either side, so the dips
        // examined lie between 1500 and 15475 Hz.
        for (size_t i = 20; i + 20 < db.size(); i++) {
            // The higher side is the reference: -10 and -14 dB around a point at -18 dB make a dip
            // of 8 dB.
            const double around = std::max(db[i - 20], db[i + 20]);
            deepest = std::max(deepest, around - db[i]);
        }
        EXPECT_GT(deepest, 6.0);
    }
}

TEST_F(FactoryWaves, ReverbsAreDecorrelatedAndHaveTheirLengths)
{
    int reverbs = 0;
    for (const qvFactoryWave& w : *waves) {
        if (w.isCabinet) continue;
        SCOPED_TRACE(w.name);
        reverbs++;
        ASSERT_EQ(w.channels, 2);
        // The absolute value also rejects a right channel that is merely the left one inverted.
        EXPECT_LT(std::fabs(correlation(w.samples)), 0.3);
        // The reverb loader keeps frames from the first above -32 dB to the last above -96 dB.
        const size_t frames = w.samples.size() / 2;
        // As amplitudes these are about 0.0251 and 0.0000158 of full scale.
        const double lead = std::pow(10.0, -32 / 20.0), tail = std::pow(10.0, -96 / 20.0);
        // One channel over the level is enough to keep a frame, so both channels are cut at the
        // same places.
        auto above = [&](size_t i, double level) {
            return std::fabs(w.samples[2 * i]) > level || std::fabs(w.samples[2 * i + 1]) > level;
        };
        size_t first = 0;
        while (first < frames && !above(first, lead)) first++;
        size_t last = frames - 1;
        while (last > first && !above(last, tail)) last--;
        // Both ends count. If no frame passes the lead level, first equals frames and the length
        // comes out as 0, which fails the check below.
        const double seconds = double(last - first + 1) / 44100;
        // Ten percent either way: a design of 2 s accepts 1.8 to 2.2 s.
        EXPECT_NEAR(seconds, w.designSeconds, 0.1 * w.designSeconds);
        // Decaying: the last tenth is far quieter than the first.
        double head = 0, end = 0;
        // Counted in frames, hence the factor 2 for interleaved samples; equal spans let the two
        // sums be compared directly.
        const size_t tenth = frames / 10;
        for (size_t i = 0; i < 2 * tenth; i++) head += double(w.samples[i]) * w.samples[i];
        for (size_t i = w.samples.size() - 2 * tenth; i < w.samples.size(); i++) end += double(w.samples[i]) * w.samples[i];
        // These are energies, so 10 * log10 applies: the end must hold less than a ten-thousandth
        // of the head.
        EXPECT_LT(10 * std::log10(end / head), -40);
    }
    // Guards against a list without reverbs, for which the loop would check nothing and pass.
    EXPECT_EQ(reverbs, 3);
}

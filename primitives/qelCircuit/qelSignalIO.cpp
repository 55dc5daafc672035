/*
 * Fills a default settings record and applies a record to the input level and the six shaping
 * filters. refresh sets every filter, switched on or not, so the on flags alone decide what the
 * per-sample functions run. Each filter gets the sample rate before its settings, so sampleRate
 * must be current when refresh is called.
 */
#include "primitives/qelCircuit/qelSignalIO.h"

#include <cmath>

namespace {

struct ShapingDefault {
    int type;
    float hz;
    float bandGainDb;
    float q;
    float gainDb;
};

// Input filters 0..2, then output filters 0..2.
// clang-format off
const ShapingDefault g_signalIOShaping[6] = {
    {2, 160.0f,  0.0f, 0.5f, 0.0f},
    {1, 550.0f,  0.0f, 0.4f, 0.0f},
    {3, 4250.0f, 0.0f, 0.5f, 0.0f},
    {2, 50.0f,   0.0f, 0.5f, 0.0f},
    {1, 750.0f,  0.0f, 0.4f, 0.0f},
    {3, 4250.0f, 0.0f, 0.5f, 0.0f},
};
// clang-format on

void writeShaping(GENFILTER_SET& f, const ShapingDefault& d)
{
    f.type = d.type;
    f.frequency = d.hz;
    f.bandGainDb = d.bandGainDb;
    f.q = d.q;
    f.gainDb = d.gainDb;
}

}  // namespace

template <typename T, int P>
int qelcSignalIO<T, P>::loadTemplate(SIGNALIO_SET* set)
{
    // -20 dB under the level law (kLevelLaw).
    set->nominalInputLevel = static_cast<float>(std::exp(-2.3105359));
    for (int k = 0; k < 3; ++k) {
        writeShaping(set->inputShaping[k], g_signalIOShaping[k]);
        // Rows 3..5 belong to the output, so output filter 0 gets the 50 Hz row.
        writeShaping(set->outputShaping[k], g_signalIOShaping[3 + k]);
        set->inputShapingOn[k] = false;
        set->outputShapingOn[k] = false;
    }
    return 0;
}

template <typename T, int P>
void qelcSignalIO<T, P>::refresh(const SIGNALIO_SET* set)
{
    inputLevel = float(set->nominalInputLevel);
    for (int k = 0; k < 3; ++k) {
        inputFilters[k].sampleRate = sampleRate;
        inputFilters[k].set(&set->inputShaping[k]);
        outputFilters[k].sampleRate = sampleRate;
        outputFilters[k].set(&set->outputShaping[k]);
        // Compares the stored number itself: any value other than kTrue, not just zero, leaves the
        // filter bypassed.
        inputOn[k] = set->inputShapingOn[k].raw() == boolxe::kTrue;
        outputOn[k] = set->outputShapingOn[k].raw() == boolxe::kTrue;
    }
}

template class qelcSignalIO<float, 0>;
template class qelcSignalIO<double, 1>;

// Input and output conditioning of an amplifier model: a nominal input level
// and up to three switchable shaping filters at each end.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

#pragma pack(push, 1)
struct SIGNALIO_SET {
    float32le nominalInputLevel;     // linear factor on every input sample
    GENFILTER_SET inputShaping[3];   // input filters
    GENFILTER_SET outputShaping[3];  // output filters
    boolxe inputShapingOn[3];        // 2006 = on
    boolxe outputShapingOn[3];       // 2006 = on

    SIGNALIO_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(SIGNALIO_SET) == 244, "SIGNALIO_SET is a 244-byte stored record");
static_assert(offsetof(SIGNALIO_SET, nominalInputLevel) == 0);
static_assert(offsetof(SIGNALIO_SET, inputShaping) == 4);
static_assert(offsetof(SIGNALIO_SET, outputShaping) == 112);
static_assert(offsetof(SIGNALIO_SET, inputShapingOn) == 220);
static_assert(offsetof(SIGNALIO_SET, outputShapingOn) == 232);

// What the modules and the input/output editor use to apply a changed record.
class Zed_qelcSignalIO {
public:
    virtual void refresh(const SIGNALIO_SET* set) = 0;
    virtual ~Zed_qelcSignalIO() = default;
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcSignalIO : public Zed_qelcSignalIO {
public:
    qelcSignalIO() = default;

    // Writes the default record (-20 dB input level, neutral filters, all off). Returns 0.
    static int loadTemplate(SIGNALIO_SET* set);

    // Applies a record; filter histories are kept. The owner writes sampleRate first.
    void refresh(const SIGNALIO_SET* set) override;

    // audio thread
    // Channel 0 or 1, or qelBoth.
    template <typename C>
    inline qelLane<T, C> process_input(qelLane<T, C> x, C channel) noexcept
    {
        qelLane<T, C> v = x * inputLevel;
        for (int k = 0; k < 3; ++k)
            if (inputOn[k]) v = inputFilters[k].inline_process_2nd_denorm(v, channel);
        return v;
    }

    // audio thread
    template <typename C>
    inline qelLane<T, C> process_output(qelLane<T, C> x, C channel) noexcept
    {
        qelLane<T, C> v = x;
        for (int k = 0; k < 3; ++k)
            if (outputOn[k]) v = outputFilters[k].inline_process_2nd_denorm(v, channel);
        return v;
    }

    T inputLevel = 0;
    qelcGenfilter<T, P> inputFilters[3];
    qelcGenfilter<T, P> outputFilters[3];
    bool inputOn[3] = {false, false, false};
    bool outputOn[3] = {false, false, false};
    float sampleRate = 44100;  // Hz, written by the owner before refresh
};

extern template class qelcSignalIO<float, 0>;
extern template class qelcSignalIO<double, 1>;

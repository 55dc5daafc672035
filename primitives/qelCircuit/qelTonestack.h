// Passive bass/mid/treble tone stack: one of 22 circuits turned into at most
// eight first-order sections that are summed, or five weighted bands.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

// ---------------------------------------------------------------------------
// Stored settings of a tone stack (inside module presets: offsets are format).

#pragma pack(push, 1)
struct TONESTACK_SET {
    float32le bass;              // 0..10
    float32le mid;               // 0..10
    float32le treble;            // 0..10
    float32le reservedControl1;  // not read
    int32le tonestackId;         // id of the type table
    boolxe reservedSwitch;       // read, no effect
    float32le reservedControl2;  // read, no effect
    int32le reserved[30];        // zero

    TONESTACK_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(TONESTACK_SET) == 148, "TONESTACK_SET is a 148-byte stored record");
static_assert(offsetof(TONESTACK_SET, bass) == 0);
static_assert(offsetof(TONESTACK_SET, mid) == 4);
static_assert(offsetof(TONESTACK_SET, treble) == 8);
static_assert(offsetof(TONESTACK_SET, reservedControl1) == 12);
static_assert(offsetof(TONESTACK_SET, tonestackId) == 16);
static_assert(offsetof(TONESTACK_SET, reservedSwitch) == 20);
static_assert(offsetof(TONESTACK_SET, reservedControl2) == 24);
static_assert(offsetof(TONESTACK_SET, reserved) == 28);

// One row of the type table shown by the tone-stack chooser.
struct TONESTACK_ID_NAME {
    int id;
    const char* name;
};

// The chooser's rows, in display order (not id order).
extern const TONESTACK_ID_NAME g_tonestack_id_name[22];
int getTonestackNumber();
// Display name of an id, or nullptr when no row has that id.
const char* getTonestackName(int id);

// Description of one section: a high-pass stage and a low-pass (or shelf) stage
// from resistor/capacitor values, or a band pass. Not stored.
struct GENFILTER_RC_PAIR_SET {
    float32le highPassResistance;   // ohms
    float32le highPassCapacitance;  // farads; > 0 enables the high pass
    float32le lowPassResistance;    // ohms
    float32le lowPassCapacitance;   // farads; > 0 enables the low pass
    float32le shelfFrequency;       // Hz; > 0 turns the second stage into a high shelf
    float32le shelfGainDb;          // dB
    float32le gain;                 // linear gain of the section
    float32le q;                    // <= 0 means 0.707
    float32le bandPassFrequency;    // Hz; > 0 makes the section one band pass
    int32le reserved[2];

    GENFILTER_RC_PAIR_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
static_assert(sizeof(GENFILTER_RC_PAIR_SET) == 44);

// One interpolation point; a table is an array of points with strictly
// monotonic x (rising or falling).
struct iARRAY {
    float x;
    float y;
};

// Piecewise-linear look-up, clamped at both ends (single precision).
float getInterArray(const iARRAY* table, int n, float x);

// ---------------------------------------------------------------------------

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcRCFilterPair {
public:
    qelcRCFilterPair() = default;

    // Configures both stages from a section record; the histories are kept.
    void set(T rate, const GENFILTER_RC_PAIR_SET* s);

    // Writes a section record from corner frequencies (below 1 Hz: stage off).
    static void getRCfromFreq(T highPassHz, T lowPassHz, T gain, GENFILTER_RC_PAIR_SET* s);

    // Channel 0 or 1, or qelBoth. audio thread
    template <typename C>
    inline qelLane<T, C> process(qelLane<T, C> w, C channel) noexcept
    {
        if (secondOn) w = secondFilter.inline_process_1st_denorm(w, channel);
        if (firstOn) w = firstFilter.inline_process_1st_denorm(w, channel);
        return w;
    }

    qelcGenfilter<T, P> firstFilter;   // high pass or band pass
    qelcGenfilter<T, P> secondFilter;  // low pass or shelf
    bool firstOn = false;
    bool secondOn = false;

private:
    // The filters' settings in turn (set holds each filter's redesign to the end).
    void configure(T rate, const GENFILTER_RC_PAIR_SET* s);
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcTonestack {
public:
    static constexpr int kMaxSections = 8;
    static constexpr int kBands = 5;

    qelcTonestack();
    virtual ~qelcTonestack() = default;

    // Copies the record, clears boostSwitch and rebuilds the sections.
    void setup(T rate, const TONESTACK_SET* set);
    void setBassLin10(T v);
    void setMidLin10(T v);
    void setTrebleLin10(T v);
    // All three knobs with one recalculation: the stack the three setters leave.
    void setControlsLin10(T bass, T mid, T treble);
    // Rebuilds every section from settings, boostSwitch, externalResistance and sampleRate.
    void recalculate();

    // One sample of one channel (0 or 1). audio thread
    template <typename C>
    inline qelLane<T, C> inline_process(qelLane<T, C> x, C channel) noexcept
    {
        using V = qelLane<T, C>;
        if (sumMode) {
            V out(T(0));
            for (int k = 0; k < sectionCount; ++k) out += pairs[k].process(x, channel);
            return out;
        }
        V rest = x;
        V out(T(0));
        for (int k = 0; k < sectionCount; ++k) {
            const V a = pairs[k].process(rest, channel);
            out += bandGains[k] * a;
            rest -= a;
        }
        return out + rest * bandGains[kBands - 1];
    }

    static int getTonestackNumber() { return ::getTonestackNumber(); }

    // Shared builders: each appends three sections. Arguments are ohms, farads
    // and tapered control positions 0..1.
    void recalculateMarshallVariant(T slopeResistance, T treblePot, T bassPot, T midPot, T trebleCap, T bassCap,
                                    T midCap, T outputLoad, T trebleShunt, T bass, T mid, T treble);
    void recalculateQRYcleanVariant(T slopeResistance, T treblePot, T bassPot, T midPot, T trebleCap, T bassCap,
                                    T midCap, T outputLoad, T bass, T mid, T treble);

    int sectionCount = 0;
    qelcRCFilterPair<T, P> pairs[kMaxSections];
    GENFILTER_RC_PAIR_SET pairSettings[kMaxSections];
    T bandGains[kBands] = {1, 1, 1, 1, 1};
    bool boostSwitch = false;  // the owner's alternative-circuit switch (ids 7 and 12)
    T sampleRate = 44100;
    TONESTACK_SET settings;
    bool sumMode = true;
    T externalResistance = 0;  // ohms; id 19 uses it when > 0

private:
    GENFILTER_RC_PAIR_SET* appendSection();
    void appendHighLow(T hpR, T hpC, T lpR, T lpC, T gain);
    void appendRC(T highPassHz, T lowPassHz, T gain);
    void buildBandSplit(int id, T b, T m, T t);
};

extern template class qelcRCFilterPair<float, 0>;
extern template class qelcRCFilterPair<double, 1>;
extern template class qelcTonestack<float, 0>;
extern template class qelcTonestack<double, 1>;

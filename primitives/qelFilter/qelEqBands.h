// The band scheme the equalisers share: six program-wide ids per band, the
// band record (a GENFILTER_SET), the switch words, and a chain of bands run in
// series on one filter block per band whose two memories serve the channels.
#pragma once

#include <type_traits>

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

// What an id of a band sets.
enum class qelEqField { frequency, gain, q, type, on, secondOrder };

struct qelEqBandIds {
    int frequency, gain, q, type, on, secondOrder;
};

constexpr int kQelEqMaxBands = 8;
// Bands 1 to 8 in order.
constexpr qelEqBandIds kQelEqBandIds[kQelEqMaxBands] = {
    {11, 12, 13, 14, 61, 73},   {15, 16, 17, 18, 62, 74},   {64, 65, 66, 67, 63, 75},   {77, 78, 79, 80, 76, 81},
    {83, 84, 85, 86, 82, 87},   {89, 90, 91, 92, 88, 93},   {95, 96, 97, 98, 94, 99},   {101, 102, 103, 104, 100, 105},
};

// Band index (0-based, below bands) and field of a band id; false for any other id.
bool qelFindEqBandId(int id, int bands, int& band, qelEqField& field) noexcept;

// Codes the filter block designs (1 to 11). Any other code, 0 included, leaves
// a band neutral: it passes the signal and its memories rest.
inline bool qelEqCodeIsDesigned(int code) noexcept { return code >= QEL_GF_EQ && code <= QEL_GF_HPM; }

// Reads a band value as the equalisers report it: the frequency, gain or Q
// cleaned into f, the type code as stored into i, a switch word into b.
void qelEqReadBand(const GENFILTER_SET& band, const boolxe* on, const boolxe* secondOrder, qelEqField field, float& f,
                   int& i, bool& b) noexcept;

// Bands in series. Each band has one block; channel c runs on its memory c.
template <typename T, int P, int Bands>
class qelEqBandChain {
    static_assert(Bands >= 1 && Bands <= kQelEqMaxBands, "1 to 8 bands");

public:
    // Code handed to the block for a stored type code (the three-band
    // equaliser maps its shelves to the block's variants).
    using CodeMap = int (*)(int);
    static int sameCode(int code) noexcept { return code; }

    // Designs every band from its record at rate; switches from the words
    // (null: every band on and second order). Memories are kept.
    void load(T rate, const GENFILTER_SET* bands, const boolxe* on, const boolxe* secondOrder, CodeMap map = sameCode);
    // Designs one band from its record; its switches stay.
    void loadBand(int band, T rate, const GENFILTER_SET& record, CodeMap map = sameCode);

    // Stores a written value raw in the record and hands it to the block (a
    // frequency sent as an integer is stored as 0: each field reads its kind).
    void write(int band, qelEqField field, GENFILTER_SET& record, boolxe* on, boolxe* secondOrder, float f, int i,
               bool b, CodeMap map = sameCode);

    // In place, channels 0 to channelCount - 1 (at most 2). audio thread
    void process(T* const* channels, int frames, int channelCount) noexcept
    {
        for (int c = 0; c < channelCount && c < 2; c++) {
            T* data = channels[c];
            if (data == nullptr) continue;
            for (int n = 0; n < frames; n++) {
                T x = data[n];
                for (int k = 0; k < Bands; k++) {
                    if (!runs[k]) continue;
                    x = secondOrderFlag[k] ? blocks[k].inline_process_2nd_denorm(x, c)
                                           : blocks[k].inline_process_1st_denorm(x, c);
                }
                data[n] = x;
            }
        }
    }

    void setOn(int band, bool value) noexcept
    {
        onFlag[band] = value;
        refresh(band);
    }

    qelcGenfilter<T, P> blocks[Bands];
    bool onFlag[Bands] = {};
    bool secondOrderFlag[Bands] = {};
    bool designed[Bands] = {};  // the block's code is one it designs
    bool runs[Bands] = {};      // on and designed: what the loop tests

    // The block of band takes a stored type code (through map); a code it does
    // not design leaves the band neutral.
    void setCode(int band, int code, CodeMap map = sameCode);

private:
    void refresh(int band) noexcept { runs[band] = onFlag[band] && designed[band]; }
};

extern template class qelEqBandChain<float, 0, 3>;
extern template class qelEqBandChain<double, 1, 3>;
extern template class qelEqBandChain<float, 0, 8>;
extern template class qelEqBandChain<double, 1, 8>;

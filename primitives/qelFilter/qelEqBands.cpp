/*
 * Maps program-wide ids to a band and field, and keeps a chain of filter blocks in step with the
 * band records. Loading designs the blocks from the records, while write changes one field in both
 * the record and its block. Type codes reach a block's setType through setCode, which like setOn
 * ends in refresh, so the flag the audio loop tests follows both the switch and the code.
 */
#include "primitives/qelFilter/qelEqBands.h"

#include <utility>

// Scans the id table in band order and leaves band and field untouched when nothing matches. Id 64
// gives band 2 and frequency when bands is 3, but false when bands is 2.
bool qelFindEqBandId(int id, int bands, int& band, qelEqField& field) noexcept
{
    for (int k = 0; k < bands && k < kQelEqMaxBands; k++) {
        const qelEqBandIds& ids = kQelEqBandIds[k];
        const std::pair<int, qelEqField> row[] = {{ids.frequency, qelEqField::frequency}, {ids.gain, qelEqField::gain},
                                                  {ids.q, qelEqField::q},                 {ids.type, qelEqField::type},
                                                  {ids.on, qelEqField::on},               {ids.secondOrder, qelEqField::secondOrder}};
        for (const auto& r : row) {
            if (r.first == id) {
                band = k;
                field = r.second;
                return true;
            }
        }
    }
    return false;
}

// Writes just one of f, i and b, chosen by field; the other two keep the caller's values. The
// switch pointers address this band's own word, and null reads as false, whereas load takes null
// as true.
void qelEqReadBand(const GENFILTER_SET& band, const boolxe* on, const boolxe* secondOrder, qelEqField field, float& f,
                   int& i, bool& b) noexcept
{
    switch (field) {
    case qelEqField::frequency: f = band.frequency; break;
    case qelEqField::gain: f = band.bandGainDb; break;
    case qelEqField::q: f = band.q; break;
    case qelEqField::type: i = band.type; break;
    case qelEqField::on: b = on != nullptr && *on; break;
    case qelEqField::secondOrder: b = secondOrder != nullptr && *secondOrder; break;
    }
}

template <typename T, int P, int Bands>
void qelEqBandChain<T, P, Bands>::setCode(int band, int code, CodeMap map)
{
    // The mapped code, not the stored one, decides whether the band runs.
    const int blockCode = map(code);
    designed[band] = qelEqCodeIsDesigned(blockCode);
    // A code the block does not design would leave its last biquad in place:
    // the band is skipped instead.
    if (designed[band]) blocks[band].setType(blockCode);
    refresh(band);
}

template <typename T, int P, int Bands>
void qelEqBandChain<T, P, Bands>::load(T rate, const GENFILTER_SET* bands, const boolxe* on, const boolxe* secondOrder,
                                       CodeMap map)
{
    for (int k = 0; k < Bands; k++) {
        // Both switches are set before loadBand, because the refresh it reaches through setCode
        // reads onFlag.
        onFlag[k] = on == nullptr || on[k];
        secondOrderFlag[k] = secondOrder == nullptr || secondOrder[k];
        loadBand(k, rate, bands[k], map);
    }
}

template <typename T, int P, int Bands>
void qelEqBandChain<T, P, Bands>::loadBand(int band, T rate, const GENFILTER_SET& record, CodeMap map)
{
    if (band < 0 || band >= Bands) return;
    qelcGenfilter<T, P>& block = blocks[band];
    // Memories that ran away (a blown-up design) are the one thing a new
    // design cannot mend.
    const T memories[] = {block.x1[0], block.x1[1], block.x2[0], block.x2[1],
                          block.y1[0], block.y1[1], block.y2[0], block.y2[1]};
    // The outputs feed back into the recursion, so a NaN left here would persist in every later
    // sample.
    if (!qelAllFinite(memories, 8)) block.resetHistory();
    block.setSamplerate(rate);
    const int code = record.type;
    if (qelEqCodeIsDesigned(code)) block.set(&record);
    // Comes after set so that the mapped code is the last type the block receives.
    setCode(band, code, map);
}

template <typename T, int P, int Bands>
void qelEqBandChain<T, P, Bands>::write(int band, qelEqField field, GENFILTER_SET& record, boolxe* on,
                                        boolxe* secondOrder, float f, int i, bool b, CodeMap map)
{
    if (band < 0 || band >= Bands) return;
    qelcGenfilter<T, P>& block = blocks[band];
    switch (field) {
    case qelEqField::frequency:
        record.frequency = f;
        block.setFreq(static_cast<T>(qelCleanFloat(f)));
        break;
    case qelEqField::gain:
        record.bandGainDb = f;
        block.setDB(static_cast<T>(qelCleanFloat(f)));
        break;
    case qelEqField::q:
        record.q = f;
        block.setQ(static_cast<T>(qelCleanFloat(f)));
        break;
    case qelEqField::type:
        record.type = i;
        setCode(band, i, map);
        break;
    case qelEqField::on:
        if (on != nullptr) on[band] = b;
        // The chain's own flag changes even when the caller keeps no switch words.
        setOn(band, b);
        break;
    case qelEqField::secondOrder:
        if (secondOrder != nullptr) secondOrder[band] = b;
        // No refresh is needed: process reads this flag directly, and it has no part in whether
        // the band runs.
        secondOrderFlag[band] = b;
        break;
    }
}

// The member bodies above are visible only here, so other band counts or sample types need their
// own line, matched by an extern declaration in the header.
template class qelEqBandChain<float, 0, 3>;
template class qelEqBandChain<double, 1, 3>;
template class qelEqBandChain<float, 0, 8>;
template class qelEqBandChain<double, 1, 8>;

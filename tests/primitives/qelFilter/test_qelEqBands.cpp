// The equaliser band scheme: ids, stored and designed values, the band step in
// the audio loop and codes the filter block does not design.
#include "primitives/qelFilter/qelEqBands.h"

#include <gtest/gtest.h>

#include "tests/support/qvDsp.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

template <typename T>
class EqBands : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(EqBands, SampleTypes);

// Eight band records at 1000 Hz, 0 dB, Q 0.7, type 1; switches off and second order.
struct Bands {
    // The loop below leaves the gain fields alone and relies on a new record being zero-filled, so
    // a band stays at 0 dB until a test writes its gain.
    GENFILTER_SET band[8];
    // A boolxe keeps a raw number behind the truth value: after a write of true the raw value
    // reads 2006, after a write of false 0.
    boolxe on[8];
    boolxe secondOrder[8];
    Bands()
    {
        for (int k = 0; k < 8; k++) {
            band[k].frequency = 1000.0f;
            band[k].q = 0.7f;
            band[k].type = 1;
            on[k] = false;
            secondOrder[k] = true;
        }
    }
};

template <typename T>
std::vector<T> noise(size_t n)
{
    // The fixed seed gives the same sequence on every call, and float and double runs draw the
    // same doubles before the cast, so a failure repeats exactly.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<T> x(n);
    for (T& v : x) v = static_cast<T>(d(random));
    return x;
}

template <typename T>
using Chain8 = qelEqBandChain<T, std::is_same<T, double>::value ? 1 : 0, 8>;

// Gain in dB of channel 0 at hz through the chain.
template <typename T>
double gainDb(Chain8<T>& chain, double hz, double rate)
{
    // Feeds the chain blocks of one sample. The chain is captured by reference, so its filter
    // memories carry on from sample to sample and from one measurement to the next; the second
    // channel pointer may be null because the channel count is 1.
    auto step = [&chain](T x) {
        T* data[2] = {&x, nullptr};
        chain.process(data, 1, 1);
        return x;
    };
    // At a rate of 44100 the measured stretch is one second, so a probe at a whole number of hertz
    // completes whole cycles and its neighbours do not leak into the result.
    return qvdsp::toDb(std::abs(qvdsp::sineResponse<T>(step, hz, rate, 20000, 44100)));
}

TEST(EqBandIds, EachBandAnswersItsSixIdsAndNoOther)
{
    struct Case {
        int id, bands, band;
        qelEqField field;
    };
    // Band indices count from zero. Id 11 is looked up with three bands and the others with eight.
    const Case found[] = {
        {64, 8, 2, qelEqField::frequency}, {65, 8, 2, qelEqField::gain}, {66, 8, 2, qelEqField::q},
        {67, 8, 2, qelEqField::type},      {63, 8, 2, qelEqField::on},   {75, 8, 2, qelEqField::secondOrder},
        {76, 8, 3, qelEqField::on},        {81, 8, 3, qelEqField::secondOrder}, {11, 3, 0, qelEqField::frequency},
        {105, 8, 7, qelEqField::secondOrder}, {100, 8, 7, qelEqField::on},
    };
    for (const Case& c : found) {
        // Starting at -1, which no row expects, makes a lookup that returns true without writing
        // the band fail.
        int band = -1;
        qelEqField field = qelEqField::type;
        ASSERT_TRUE(qelFindEqBandId(c.id, c.bands, band, field)) << c.id;
        EXPECT_EQ(band, c.band) << c.id;
        EXPECT_EQ(field, c.field) << c.id;
    }
    // The band count limits which ids are accepted: 105 is the second-order switch of band 7 when
    // there are eight bands, but is refused when there are three.
    for (const auto& c : {std::make_pair(77, 3), std::make_pair(105, 3), std::make_pair(10, 8), std::make_pair(19, 8),
                          std::make_pair(60, 8), std::make_pair(106, 8), std::make_pair(-1, 8)}) {
        int band = 0;
        qelEqField field;
        EXPECT_FALSE(qelFindEqBandId(c.first, c.second, band, field)) << c.first;
    }
    // 48 distinct ids for eight bands.
    std::vector<int> all;
    for (const qelEqBandIds& b : kQelEqBandIds)
        for (int id : {b.frequency, b.gain, b.q, b.type, b.on, b.secondOrder}) all.push_back(id);
    // std::unique drops only neighbouring duplicates, so the ids must be sorted first; it returns
    // the end when none was found. It does not shorten the vector, so the size still counts 8 x 6
    // entries.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 48u);
}

TYPED_TEST(EqBands, BandsOffPassBitForBitAndFirstOrderPeakingPasses)
{
    using T = TypeParam;
    Bands r;
    Chain8<T> chain;
    chain.load(44100, r.band, r.on, r.secondOrder);
    const std::vector<T> x = noise<T>(4096);
    std::vector<T> y = x;
    T* data[2] = {y.data(), nullptr};
    chain.process(data, 4096, 1);
    EXPECT_EQ(x, y);

    // A peaking band at +6 dB run as first order: the block has no first-order
    // peaking form, so the band passes the signal unchanged.
    chain.write(0, qelEqField::gain, r.band[0], r.on, r.secondOrder, 6.0f, 0, false);
    // The gain is written while the band is off and must still be in force once it is switched on;
    // otherwise a 0 dB band would pass the signal whatever its order.
    chain.write(0, qelEqField::on, r.band[0], r.on, r.secondOrder, 0, 0, true);
    chain.write(0, qelEqField::secondOrder, r.band[0], r.on, r.secondOrder, 0, 0, false);
    y = x;
    chain.process(data, 4096, 1);
    EXPECT_EQ(x, y);
    EXPECT_EQ(r.on[0].raw(), 2006);
    EXPECT_EQ(r.secondOrder[0].raw(), 0);
}

TYPED_TEST(EqBands, PeakingBandMeasuresItsGainAndFrequenciesAreCappedInTheDesignOnly)
{
    using T = TypeParam;
    Bands r;
    Chain8<T> chain;
    chain.load(44100, r.band, r.on, r.secondOrder);
    chain.write(4, qelEqField::gain, r.band[4], r.on, r.secondOrder, 6.0f, 0, false);
    chain.write(4, qelEqField::on, r.band[4], r.on, r.secondOrder, 0, 0, true);
    EXPECT_NEAR(gainDb<T>(chain, 1000, 44100), 6.0, 0.05);
    EXPECT_NEAR(gainDb<T>(chain, 100, 44100), 0.0, 0.3);

    chain.write(4, qelEqField::frequency, r.band[4], r.on, r.secondOrder, 30000.0f, 0, false);
    // 0.49 x 44100 is about 21609 Hz, below the 30000 written. The expected value is formed in T
    // just as here, which makes an exact comparison possible.
    EXPECT_EQ(chain.blocks[4].frequency, T(0.49f) * T(44100));
    float f = 0;
    int i = 0;
    bool b = false;
    // The reader takes one output of each kind: frequency and q arrive in f, the type code in i.
    qelEqReadBand(r.band[4], r.on + 4, r.secondOrder + 4, qelEqField::frequency, f, i, b);
    EXPECT_EQ(f, 30000.0f);

    // Stored raw, read back cleaned; the design takes the cleaned value.
    chain.write(4, qelEqField::q, r.band[4], r.on, r.secondOrder, NAN, 0, false);
    EXPECT_TRUE(std::isnan(r.band[4].q.raw()));
    qelEqReadBand(r.band[4], r.on + 4, r.secondOrder + 4, qelEqField::q, f, i, b);
    // NaN reads back as 0.5, the same value the block is designed with, so what a caller sees
    // agrees with what is heard.
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(chain.blocks[4].q, T(0.5f));
}

TYPED_TEST(EqBands, ACodeTheBlockDoesNotDesignIsKeptAndLeavesTheBandNeutral)
{
    using T = TypeParam;
    Bands r;
    Chain8<T> chain;
    chain.load(44100, r.band, r.on, r.secondOrder);
    // With 12 dB set and the band on, an unchanged signal below can come only from the type code.
    chain.write(1, qelEqField::gain, r.band[1], r.on, r.secondOrder, 12.0f, 0, false);
    chain.write(1, qelEqField::on, r.band[1], r.on, r.secondOrder, 0, 0, true);
    const std::vector<T> x = noise<T>(2048);
    // 0 and 12 lie just outside the designed codes 1 to 11; the others try a negative and a very
    // large number.
    for (int code : {0, 12, -3, 1 << 30}) {
        chain.write(1, qelEqField::type, r.band[1], r.on, r.secondOrder, 0, code, false);
        float f = 0;
        int i = 0;
        bool b = false;
        qelEqReadBand(r.band[1], r.on + 1, r.secondOrder + 1, qelEqField::type, f, i, b);
        EXPECT_EQ(i, code);
        std::vector<T> y = x;
        T* data[2] = {y.data(), nullptr};
        chain.process(data, 2048, 1);
        EXPECT_EQ(x, y) << code;
    }
    // A stored record with such a code loads neutral too; a designed code brings the band back.
    r.band[1].type = 77;
    chain.load(44100, r.band, r.on, r.secondOrder);
    EXPECT_FALSE(chain.runs[1]);
    // The 12 dB written before the loop is still in the record, so one type write is enough to
    // restore the full peak.
    chain.write(1, qelEqField::type, r.band[1], r.on, r.secondOrder, 0, 1, false);
    EXPECT_NEAR(gainDb<T>(chain, 1000, 44100), 12.0, 0.05);
}

TYPED_TEST(EqBands, ASwitchedOffBandResumesFromItsMemories)
{
    using T = TypeParam;
    Bands r;
    r.band[0].type = 4;  // low pass
    r.on[0] = true;
    Chain8<T> chain;
    chain.load(44100, r.band, r.on, r.secondOrder);
    T x = 1;
    T* data[2] = {&x, nullptr};
    chain.process(data, 1, 1);
    // The low pass has answered an impulse of 1, which leaves a non-zero output memory to compare
    // with.
    const T y1 = chain.blocks[0].y1[0];
    // Switches the chain alone; the record's switch stays on. If the band still ran while off, the
    // 5 fed next would change y1.
    chain.setOn(0, false);
    x = 5;
    chain.process(data, 1, 1);
    EXPECT_EQ(x, T(5));
    EXPECT_EQ(chain.blocks[0].y1[0], y1);
}

}  // namespace

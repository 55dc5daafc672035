// The conformance suite's checks that read each module's declared parameter
// table (modules on the frame), and the checks every catalogue module passes
// whatever its frame: equal channels, random records, allocation-free handlers.
#include "product/modules/delay/delay.h"
#include "tests/product/modules/conformance/qvConformanceSupport.h"
#include "tests/support/qvAllocationCounter.h"
#include "tests/support/qvTest.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

namespace {

using namespace qvtest_conformance;

// Plays catalogue modules in the 32-bit and 64-bit engines and holds them to what their declared
// parameter tables promise. The Declared tests take rows from a module's table, push values
// through paramToCore, then compare the answer of paramFromCore and the stored bytes at the row's
// offset with the expected value; a module without a table passes at once. The EveryModule tests
// need no table, and the DeclaredFacts tests walk the whole catalogue to compare modules with each
// other. Comparing floats by their bits, as here, makes a NaN equal to itself and keeps the two
// zeros apart.
uint32_t bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
// Puts the word together from its bytes, lowest first, so the offset needs no alignment and the
// host's byte order plays no part. The bytes D6 07 00 00 give 214 + 7 * 256 = 2006, the word a
// switch stores when it is on.
uint32_t wordAt(const unsigned char* record, int offset)
{
    return uint32_t(record[offset]) | uint32_t(record[offset + 1]) << 8 | uint32_t(record[offset + 2]) << 16 |
           uint32_t(record[offset + 3]) << 24;
}

// The declared range of id: the row's own, else the product table's.
bool rangeOf(const qvParamInfo& info, int id, float& lo, float& hi) { return qvRangeOf(info, id, lo, hi); }

// Every id of every writable row of kind, in table order.
std::vector<int> idsOf(qvDeclaredParams& t, qvParamKind kind)
{
    // A row has a fixed set of id slots, and a negative one is unfilled, so it is dropped here.
    // Ids are not made unique: one that two writable rows of the kind share appears twice.
    std::vector<int> ids;
    for (int r = 0; r < t.declaredParamCount(); ++r) {
        const qvParamInfo& info = t.declaredParam(r);
        if (info.kind != kind || !info.writable) continue;
        for (int id : info.ids.id)
            if (id >= 0) ids.push_back(id);
    }
    return ids;
}

// Zero, both ends of the finite range, both infinities, NaN and the smallest denormal. The tests
// that use these must stay correct for values that compare false with everything, which is why
// stored floats are compared by bits.
const float kExtremes[] = {0.0f,
                           -3.4e38f,
                           3.4e38f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min()};
// The two ends of int are here because arithmetic on them, such as adding one or changing the
// sign, overflows; a handler has to hold the value to its range before it calculates with it.
const int kIntExtremes[] = {0, -1, 1, 11, INT_MIN, INT_MAX};

// The parameter of these tests is a module's catalogue name. Each test builds its own units from
// it, so nothing written by one test reaches the next; the message list is shared and is therefore
// emptied first.
class Declared : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { qvtest::clearMessages(); }
};

TEST_P(Declared, EveryIdStoresItsValueHeldToItsRangeAndReadsItBack)
{
    forBothEngines(GetParam(), [](auto& unit) {
        qvDeclaredParams* t = unit.table();
        // The return leaves only this lambda, so forBothEngines itself is not cut short by it.
        if (t == nullptr) return;  // not on the frame yet
        auto& m = *unit.module;
        m.prepare();
        for (int r = 0; r < t->declaredParamCount(); ++r) {
            const qvParamInfo& info = t->declaredParam(r);
            if (!info.writable) continue;
            for (int id : info.ids.id) {
                if (id < 0) continue;
                SCOPED_TRACE(testing::Message() << "id " << id);
                if (info.kind == qvParamKind::Float) {
                    std::vector<float> values(std::begin(kExtremes), std::end(kExtremes));
                    float lo = 0, hi = 0;
                    if (rangeOf(info, id, lo, hi)) values.insert(values.end(), {lo, hi});
                    // The nearest floats outside the range show that the ends are exact. With a
                    // range of 0 to 1, the next float above 1 has to be stored as 1, not as
                    // 1.0000001.
                    values.insert(values.end(), {std::nextafter(lo, -1e9f), std::nextafter(hi, 1e9f)});
                    const bool ranged = rangeOf(info, id, lo, hi);
                    for (float v : values) {
                        SCOPED_TRACE(v);
                        // In range: kept exactly; outside: the nearer end; not finite: 0.5 held to the range.
                        const float held = ranged ? std::clamp(qelCleanFloat(v), lo, hi) : v;
                        EXPECT_EQ(m.paramToCore(id, v), info.answersWrite);
                        const int at = t->declaredParamOffset(r);
                        // A wide row keeps a double in the record, so eight bytes are read and
                        // compared by value, with NaN matched separately because it never equals
                        // itself. A row that does not store raw values keeps something derived
                        // from v, so its bytes are not predicted here.
                        if (info.storesRaw && at >= 0 && info.wide) {
                            double stored;
                            std::memcpy(&stored, t->recordBytes() + at, sizeof stored);
                            EXPECT_TRUE(stored == static_cast<double>(held) || (std::isnan(stored) && std::isnan(held)));
                        } else if (info.storesRaw && at >= 0) {
                            // Comparing bits rather than values catches a stored zero with the
                            // wrong sign and accepts a NaN that an unranged row keeps as it was
                            // given.
                            EXPECT_EQ(wordAt(t->recordBytes(), at), bits(held));
                        }
                        // The start value lies away from what is written, so a read that answers
                        // but leaves its argument alone shows up in the comparison below.
                        float back = 12345.0f;
                        EXPECT_EQ(m.paramFromCore(id, back), info.answersRead);
                        if (info.storesRaw && at >= 0) {
                            // An unranged row may hold a value that is not finite, but the read
                            // has to clean it: the record then contains the NaN while the caller
                            // gets a finite number.
                            EXPECT_EQ(bits(back), bits(qelCleanFloat(held)));
                        }
                        EXPECT_TRUE(std::isfinite(back));
                    }
                } else if (info.kind == qvParamKind::Switch) {
                    // The third write turns the switch on again after an off, so both directions
                    // of the change are covered whatever the switch held before.
                    for (bool b : {true, false, true}) {
                        EXPECT_EQ(m.paramToCore(id, b), info.answersWrite);
                        const int at = t->declaredParamOffset(r);
                        if (at < 0) continue;
                        EXPECT_EQ(wordAt(t->recordBytes(), at), b ? 2006u : 0u);
                        // Starting from the opposite value means that only a read which really
                        // stores its answer passes.
                        bool back = !b;
                        EXPECT_EQ(m.paramFromCore(id, back), info.answersRead);
                        EXPECT_EQ(back, b);
                    }
                } else if (info.kind == qvParamKind::Int) {
                    float lo = 0, hi = 0;
                    const bool ranged = rangeOf(info, id, lo, hi);
                    for (int v : kIntExtremes) {
                        SCOPED_TRACE(v);
                        // The ends are rounded inwards, because an int row can only hold whole
                        // numbers inside its range. For a range of 0.5 to 10.5 they become 1 and
                        // 10, so INT_MAX is held to 10 and 0 is raised to 1.
                        const int held = ranged ? std::clamp(v, int(std::ceil(lo)), int(std::floor(hi))) : v;
                        EXPECT_EQ(m.paramToCore(id, v), info.answersWrite);
                        const int at = t->declaredParamOffset(r);
                        if (at < 0) continue;
                        EXPECT_EQ(wordAt(t->recordBytes(), at), static_cast<uint32_t>(held));
                        // Any value other than the held one (v may be the largest int).
                        int back = held == 0 ? 1 : 0;
                        EXPECT_EQ(m.paramFromCore(id, back), info.answersRead);
                        EXPECT_EQ(back, held);
                    }
                }
            }
            // The row just tested was left at an extreme value. A null record and a new prepare
            // come before the next row, so that its result does not depend on the one before.
            m.OnSetPreset(nullptr, 0);
            m.unprepare();
            m.prepare();
        }
    });
}

TEST_P(Declared, ExtremeValuesOnEveryIdGiveFiniteOutput)
{
    forBothEngines(GetParam(), [](auto& unit) {
        qvDeclaredParams* t = unit.table();
        if (t == nullptr) return;
        auto& m = *unit.module;
        const std::vector<int> floats = idsOf(*t, qvParamKind::Float);
        const std::vector<int> switches = idsOf(*t, qvParamKind::Switch);
        const std::vector<int> ints = idsOf(*t, qvParamKind::Int);
        m.prepare();
        // One index drives all three kinds. Even positions turn the switches on, and the ints wrap
        // after six entries: at position 3 the floats get infinity, the switches go off and the
        // ints get 11, and at position 6 the ints are back at 0.
        for (size_t k = 0; k < std::size(kExtremes); ++k) {
            const float v = kExtremes[k];
            SCOPED_TRACE(v);
            const auto sendAll = [&] {
                for (int id : floats) m.paramToCore(id, v);
                for (int id : switches) m.paramToCore(id, k % 2 == 0);
                for (int id : ints) m.paramToCore(id, kIntExtremes[k % std::size(kIntExtremes)]);
            };
            // The first round of writes is followed by unprepare and prepare, so the extremes pass
            // through whatever prepare derives from the parameters. The second round below reaches
            // the running module with no prepare after it.
            sendAll();
            m.unprepare();
            m.prepare();
            EXPECT_TRUE(unit.runNoiseIsFinite(8192, 3));
            sendAll();  // also on a prepared module
            EXPECT_TRUE(unit.runNoiseIsFinite(8192, 4));
            m.OnSetPreset(nullptr, 0);
            m.unprepare();
            m.prepare();
        }
    });
}

TEST_P(Declared, MetersAndReadOnlyIdsTakeNoWrites)
{
    forBothEngines(GetParam(), [](auto& unit) {
        qvDeclaredParams* t = unit.table();
        if (t == nullptr) return;
        auto& m = *unit.module;
        m.prepare();
        // Taken after prepare, so that a change prepare itself makes to the record is not blamed
        // on the refused writes.
        const std::vector<unsigned char> before = unit.record();
        for (int r = 0; r < t->declaredParamCount(); ++r) {
            const qvParamInfo& info = t->declaredParam(r);
            if (info.writable) continue;
            for (int id : info.ids.id) {
                if (id < 0) continue;
                // An id with a writable row beside this one (a text meter's int
                // form) is that row's to write.
                bool alsoWritable = false;
                // Looks through the whole table, not just the rows further down, since the
                // writable row for the same id may stand before or after the read-only one.
                for (int o = 0; o < t->declaredParamCount(); ++o)
                    alsoWritable = alsoWritable || (t->declaredParam(o).writable && t->declaredParam(o).ids.has(id));
                if (alsoWritable) continue;
                SCOPED_TRACE(testing::Message() << "id " << id);
                EXPECT_FALSE(m.paramToCore(id, 1.0f));
                EXPECT_FALSE(m.paramToCore(id, 1));
                EXPECT_FALSE(m.paramToCore(id, true));
                // NaN marks a float read that delivered nothing. For a meter that is accepted only
                // if the int form then answers as the row declares, which covers meters read as
                // whole numbers.
                float f = std::numeric_limits<float>::quiet_NaN();
                int i = 0;
                const bool answered = m.paramFromCore(id, f);
                if (info.kind == qvParamKind::Meter) {
                    EXPECT_EQ(answered, info.answersRead);
                    EXPECT_TRUE(std::isfinite(f) || m.paramFromCore(id, i) == info.answersRead);
                }
            }
        }
        EXPECT_EQ(unit.record(), before);
    });
}

// Ids outside the table: every form answers 0 and the record stays.
TEST_P(Declared, UndeclaredIdsAnswerZeroAndChangeNothing)
{
    forBothEngines(GetParam(), [](auto& unit) {
        qvDeclaredParams* t = unit.table();
        if (t == nullptr) return;
        auto& m = *unit.module;
        // The enable switch belongs to the shared module code and needs no row, so it starts in
        // the set. A row's unfilled slots go in too, so the negative value that marks them is not
        // tried below.
        std::set<int> declared = {QEL_PARAM_ENABLE};
        for (int r = 0; r < t->declaredParamCount(); ++r)
            for (int id : t->declaredParam(r).ids.id) declared.insert(id);
        const std::vector<unsigned char> before = unit.record();
        // Runs two ids past each end of the valid range, so a handler that indexes by id without
        // checking it first is exercised just below zero and just above the last parameter.
        for (int id = -2; id < QEL_PARAMETER_COUNT + 2; ++id) {
            if (declared.count(id) != 0) continue;
            SCOPED_TRACE(id);
            EXPECT_FALSE(m.paramToCore(id, 0.5f));
            EXPECT_FALSE(m.paramToCore(id, 3));
            EXPECT_FALSE(m.paramToCore(id, true));
            EXPECT_FALSE(m.paramToCore(id, wxString("x")));
            // These start values must survive the refused reads: a handler that clears its output
            // before finding that the id is unknown fails the checks below.
            float f = 7.0f;
            int i = 7;
            bool b = true;
            wxString s = "y";
            EXPECT_FALSE(m.paramFromCore(id, f));
            EXPECT_FALSE(m.paramFromCore(id, i));
            EXPECT_FALSE(m.paramFromCore(id, b));
            EXPECT_FALSE(m.paramFromCore(id, s));
            EXPECT_EQ(f, 7.0f);
            EXPECT_EQ(i, 7);
            EXPECT_TRUE(b);
        }
        EXPECT_EQ(unit.record(), before);
    });
}

// Handlers reachable by automation and MIDI run on the audio thread: once the
// module is prepared, none allocates, whatever the value.
TEST_P(Declared, AutomatableHandlersAllocateNothing)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    forBothEngines(GetParam(), [](auto& unit) {
        qvDeclaredParams* t = unit.table();
        if (t == nullptr) return;
        auto& m = *unit.module;
        // Prepare stands outside the counted section, so memory it reserves does not count against
        // the handlers.
        m.prepare();
        for (int r = 0; r < t->declaredParamCount(); ++r) {
            const qvParamInfo& info = t->declaredParam(r);
            if (!info.writable || !info.appliesOnAudioThread) continue;
            const int id = info.ids.primary();
            SCOPED_TRACE(testing::Message() << "id " << id);
            // Both the writes and the reads are counted. Frees matter as much as allocations here,
            // because a handler that releases a buffer enters the allocator just the same.
            const qvtest::AllocationCount count = qvtest::countAllocations([&] {
                for (float v : {0.0f, 1.0f, 5.0f, -3.0f, 100.0f, 10000.0f}) {
                    if (info.kind == qvParamKind::Float) m.paramToCore(id, v);
                    // For a switch the six values become off, off, on, off, on, on, so the handler
                    // sees repeated states as well as changes.
                    if (info.kind == qvParamKind::Switch) m.paramToCore(id, v > 2.0f);
                    if (info.kind == qvParamKind::Int) m.paramToCore(id, static_cast<int>(v));
                    float f;
                    m.paramFromCore(id, f);
                }
            });
            EXPECT_EQ(count.allocations, 0);
            EXPECT_EQ(count.frees, 0);
        }
    });
}

// One write of a random value in range to every row automation reaches, in id
// order (the order the queue of a block drains in).
struct RandomWrite {
    // The row's primary id; its other ids are not drawn.
    int id;
    qvParamKind kind;
    // In the parameter's own unit. A switch holds 0 or 1, while an int row's value may still have
    // a fraction, which apply removes.
    float value;
};
// Draws in table order and sorts afterwards. Skipped rows take no number from the generator, so
// the same table and the same generator state give the same list, and a failing round can be
// repeated.
std::vector<RandomWrite> randomWrites(qvDeclaredParams& t, std::mt19937& random)
{
    std::uniform_real_distribution<float> position(0.0f, 1.0f);
    std::vector<RandomWrite> writes;
    for (int r = 0; r < t.declaredParamCount(); ++r) {
        const qvParamInfo& info = t.declaredParam(r);
        const bool numeric = info.kind == qvParamKind::Float || info.kind == qvParamKind::Switch ||
                             info.kind == qvParamKind::Int;
        if (!info.writable || !info.appliesOnAudioThread || !numeric) continue;
        const int id = info.ids.primary();
        // The tap-tempo press sets the time from the steady clock between presses,
        // so two units never agree on it.
        if (id == qvDelayId::TapTempo) continue;
        // These ends stay in force when a row has no declared range, so it still gets a write,
        // somewhere between 0 and 10.
        float lo = 0.0f, hi = 10.0f;
        rangeOf(info, id, lo, hi);
        const float u = position(random);
        // A position of 0.25 in a range of 20 to 220 gives 70. A switch takes the same position
        // and is on above 0.5.
        writes.push_back({id, info.kind, info.kind == qvParamKind::Switch ? (u > 0.5f ? 1.0f : 0.0f) : lo + (hi - lo) * u});
    }
    std::sort(writes.begin(), writes.end(), [](const RandomWrite& a, const RandomWrite& b) { return a.id < b.id; });
    return writes;
}

// Picks the overload of paramToCore by the row's kind, since the module has separate float, bool
// and int entries. The small addition before the floor lifts a value that lies a hair below a
// whole number: 2.995 becomes 3, while 2.9 stays 2.
template <typename T, int Q>
void apply(qelcModuleCore<T, Q>& m, const RandomWrite& w)
{
    if (w.kind == qvParamKind::Float) m.paramToCore(w.id, w.value);
    if (w.kind == qvParamKind::Switch) m.paramToCore(w.id, w.value > 0.5f);
    if (w.kind == qvParamKind::Int) m.paramToCore(w.id, static_cast<int>(std::floor(w.value + 0.01f)));
}

// Writes applied together (between beginWrites and endWrites, as the audio
// thread applies what was queued for its block) leave the module playing
// sample for sample as the same writes applied one by one.
template <typename T, int Q>
void checkWritesTogether(const std::string& name)
{
    // Both units start from the same defaults and get the same writes and the same noise, so a
    // difference can only come from how the writes were grouped. The list is drawn once from the
    // first unit's table and applied to both.
    Unit<T, Q> oneByOne(name), together(name);
    ASSERT_NE(oneByOne.module, nullptr);
    qvDeclaredParams* t = oneByOne.table();
    if (t == nullptr) return;
    oneByOne.module->prepare();
    together.module->prepare();
    // Fixed seeds make each run the same. Both generators live outside the rounds, so later rounds
    // bring new values and new noise to modules that still carry the state of the earlier ones.
    std::mt19937 random(17);
    std::minstd_rand noise(3);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::vector<RandomWrite> writes = randomWrites(*t, random);
        for (const RandomWrite& w : writes) apply(*oneByOne.module, w);
        together.module->beginWrites();
        for (const RandomWrite& w : writes) apply(*together.module, w);
        together.module->endWrites();
        // The records are compared before any sound is made, which separates a wrongly stored
        // value from one that is stored correctly but takes effect differently.
        EXPECT_EQ(oneByOne.record(), together.record());
        for (int block = 0; block < 4; ++block) {
            // The noise lies between -0.25 and just under 0.25, and the two channels get different
            // samples, so a mix-up of channels would be heard as well.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    oneByOne.data[c][i] = together.data[c][i] = static_cast<T>(int(noise() % 65536) - 32768) / T(131072);
            oneByOne.runBlock();
            together.runBlock();
            // Stops at the first block that differs: the two modules carry different state from
            // there on, and later differences would say nothing new.
            ASSERT_EQ(oneByOne.data[0], together.data[0]) << "block " << block;
            ASSERT_EQ(oneByOne.data[1], together.data[1]) << "block " << block;
        }
    }
}

TEST_P(Declared, WritesAppliedTogetherPlayAsTheSameWritesOneByOne)
{
    {
        // A failed assertion inside the helper returns only from the helper, so the 64-bit engine
        // is still checked when the 32-bit one fails. The braces end this trace before the next
        // begins.
        SCOPED_TRACE("32-bit engine");
        checkWritesTogether<float, 0>(GetParam());
    }
    {
        SCOPED_TRACE("64-bit engine");
        checkWritesTogether<double, 1>(GetParam());
    }
}

// Modules whose two channels are meant to differ (stereo spread, stereo
// impulses, phase-offset modulation, ping-pong echoes).
const std::set<std::string> kStereoBehaviour = {"fx_volume", "stereo_delay", "reverb_2", "fx_02",
                                                "reverb_3",  "fx_03",        "chorus",   "flanger",
                                                "amp_harlundMeridian"};

class EveryModule : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { qvtest::clearMessages(); }
};

TEST_P(EveryModule, EqualChannelsGiveEqualOutputs)
{
    if (kStereoBehaviour.count(GetParam()) != 0) GTEST_SKIP() << "stereo behaviour";
    forBothEngines(GetParam(), [](auto& unit) {
        using T = typename std::decay_t<decltype(unit)>::Sample;
        // Set before prepare, so that the module is prepared for both channels and the second one
        // is really processed.
        unit.module->setCurrentProcessingChannels(2);
        unit.module->prepare();
        std::minstd_rand random(5);
        for (int block = 0; block < 16; ++block) {
            for (int i = 0; i < 512; ++i)
                unit.data[0][i] = unit.data[1][i] = static_cast<T>(int(random() % 65536) - 32768) / T(65536);
            unit.runBlock();
            // The comparison is exact, with no tolerance: equal input through the same arithmetic
            // has to give equal samples, and a small difference would mean that the channels do
            // not share their settings or state.
            ASSERT_EQ(unit.data[0], unit.data[1]) << "block " << block;
        }
    });
}

TEST_P(EveryModule, RandomRecordsGiveFiniteOutput)
{
    forBothEngines(GetParam(), [](auto& unit) {
        auto& m = *unit.module;
        const int size = m.OnGetPresetSize();
        // One second of frames at the module's own rate, long enough for a growing feedback or an
        // unstable filter to leave the finite range.
        const int second = static_cast<int>(m.getSampleRate());
        std::mt19937 random(11);
        for (int k = 0; k < 12; ++k) {
            SCOPED_TRACE(k);
            std::vector<char> bytes(static_cast<size_t>(size));
            // Random bytes produce any float pattern, NaN and infinity included, and counts and
            // switches far outside their ranges, as a damaged record would.
            for (char& b : bytes) b = static_cast<char>(random());
            m.OnSetPreset(bytes.data(), size);
            // Prepare follows the record, so its derived values come from the random contents;
            // unprepare closes the round before the next record goes in. The one unit serves all
            // twelve rounds.
            m.prepare();
            EXPECT_TRUE(unit.runNoiseIsFinite(second, 100 + k));
            m.unprepare();
        }
    });
}

// The product's parameter table is built from the facts the rows name: every
// id of a row that the table describes names its facts (not a bare id), and
// every module names the one declaration of an id's facts, so that they are
// written once and cannot differ between modules.
TEST(DeclaredFacts, EveryDescribedIdOfARowNamesTheOneDeclarationOfItsFacts)
{
    // For each id, the facts object met first and the module that named it, kept so that a failure
    // can name both modules.
    std::map<int, std::pair<const qvParamFacts*, std::string>> first;
    for (const std::string& name : catalogueNames()) {
        Unit<float, 0> unit(name);
        qvDeclaredParams* t = unit.table();
        if (t == nullptr) continue;  // not on the frame: its ids are the table's own
        for (int r = 0; r < t->declaredParamCount(); ++r) {
            const qvParamIds& ids = t->declaredParam(r).ids;
            for (int k = 0; k < qvParamIds::kMax; ++k) {
                const int id = ids.id[k];
                float lo = 0, hi = 0;
                // Unfilled slots and ids to which the product's table gives no range are passed
                // over; there is nothing to compare them with.
                if (id < 0 || !qvParameterRange(id, lo, hi)) continue;
                const qvParamFacts* facts = ids.facts[k];
                // Reported and then skipped, because the checks below read through the pointer.
                if (facts == nullptr) {
                    ADD_FAILURE() << name << " names parameter " << id << " by a bare id, not by its facts";
                    continue;
                }
                EXPECT_EQ(facts->row.id, id) << name;
                // A host reads a stepped parameter's steps at once only when its facts say int.
                const qvParamKind kind = t->declaredParam(r).kind;
                // Decides which rows are compared at all. An int row must have int facts, and a
                // float or switch row must not; other kinds, such as a meter, may name int facts
                // and are left out.
                if (kind == qvParamKind::Int ||
                    (facts->row.type == QEL_PARAM_TYPE_INT && (kind == qvParamKind::Float || kind == qvParamKind::Switch))) {
                    EXPECT_EQ(kind == qvParamKind::Int, facts->row.type == QEL_PARAM_TYPE_INT)
                        << name << " id " << id << ": an int row names qvIntFacts, and qvIntFacts an int row";
                }
                EXPECT_EQ(facts->row.minimum, lo) << name << " id " << id;
                EXPECT_EQ(facts->row.maximum, hi) << name << " id " << id;
                // Emplace keeps an existing entry, so this is the first declaration seen, and the
                // first module is compared with itself. Addresses are compared, not contents: two
                // declarations with equal numbers still fail.
                const auto at = first.emplace(id, std::make_pair(facts, name)).first;
                EXPECT_EQ(at->second.first, facts)
                    << "parameter " << id << " has two declarations: " << at->second.second << "'s and " << name << "'s";
            }
        }
    }
    // Without this the test would pass on an empty catalogue or when no module had a table, having
    // compared nothing.
    EXPECT_FALSE(first.empty());
}

// Ids the engine and the panel frame send themselves are no module's to take:
// a row on one would take every panel's debug toggle, or never see a write.
TEST(DeclaredFacts, NoRowTakesAnIdTheFramesSendThemselves)
{
    // Kept with a description each, so the failure message can tell what the id is already used
    // for. A further reserved id needs only a new entry here.
    const struct {
        int id;
        const char* what;
    } reserved[] = {{QEL_PARAM_DEBUG, "every panel's debug toggle (QEL_PARAM_DEBUG)"},
                    {QEL_PARAM_ENABLE, "every module's enable switch (QEL_PARAM_ENABLE)"}};
    for (const std::string& name : catalogueNames()) {
        Unit<float, 0> unit(name);
        qvDeclaredParams* t = unit.table();
        if (t == nullptr) continue;
        for (int r = 0; r < t->declaredParamCount(); ++r)
            for (const auto& x : reserved)
                if (t->declaredParam(r).ids.has(x.id))
                    ADD_FAILURE() << name << " has a row on id " << x.id << ", " << x.what
                                  << ": take an id that neither docs/PARAMETERS.md nor a module's id constants use";
    }
}

// Makes one test per module name, so a module added to the catalogue is covered without a change
// here.
INSTANTIATE_TEST_SUITE_P(Catalogue, Declared, ::testing::ValuesIn(catalogueNames()), testName);
INSTANTIATE_TEST_SUITE_P(Catalogue, EveryModule, ::testing::ValuesIn(catalogueNames()), testName);

}  // namespace

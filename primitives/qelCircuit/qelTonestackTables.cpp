// Tone-stack type table and circuit data, in the order of their source so they
// can be checked line by line (tools/transcription-circuit checks them).
#include "primitives/qelCircuit/qelTonestackTables.h"

// Supplies the constant data of the tone stacks: a table that pairs ids with display names,
// component rows grouped by circuit family, and curves for ids described by tables. The two
// functions serve the name table, while the rest is read directly through the header's
// declarations. Rows carry their id as first field because position and id differ: id 9 stands in
// row 0 and id 21 does not occur. A curve is a list of {input, value} points, and bandSplitSets
// joins the curves of one id with their lengths. Ids 8 and 9 have a name but no circuit data here.
const TONESTACK_ID_NAME g_tonestack_id_name[22] = {
    {9, "No tonestack"},
    {0, "British"},
    {1, "Tweed guitar"},
    {7, "Tweed bass"},
    {8, "Fox"},
    {5, "Flathill \"Orange\""},
    {6, "Flathill \"Red\""},
    {4, "BluesMaker '62"},
    {2, "Sher'ff"},
    {3, "Driver"},
    {10, "ACM 900"},
    {11, "Harlund Basalt"},
    {12, "Harlund Heron"},
    {13, "Harlund Basalt+ (Lead)"},
    {14, "Harlund Basalt+ (Rhythm)"},
    {15, "Harlund Cobalt (Ultra)"},
    {16, "Harlund Cobalt (Crunch)"},
    {17, "Harlund Cobalt (Clean)"},
    {18, "Harlund Meridian (Clean)"},
    {19, "Harlund Meridian (Lead)"},
    {20, "Harlund Quarry (Crunch & Lead)"},
    {22, "Harlund Quarry (Clean)"},
};

// Counts rows and does not give the highest id: ids reach 22 with 21 left out, so a loop over ids
// 0 to 21 would miss id 22. The literal has to change together with the array size.
int getTonestackNumber()
{
    return 22;
}

// Finds the name by a linear search on id, since the id is no index. An id without a row, such as
// 21, gives nullptr, so callers have to test the result. The text is static and must not be freed.
const char* getTonestackName(int id)
{
    for (const auto& row : g_tonestack_id_name)
        if (row.id == id) return row.name;
    return nullptr;
}

namespace qelTonestackTables {

namespace {
// The base of 0 is a filler, as this kind uses the position unchanged.
constexpr Taper none{kTaperNone, 0.0f};
// Only records kind and base; the curve is not evaluated here. Being constexpr, it lets the rows
// below be filled at compile time.
constexpr Taper logT(float base)
{
    return Taper{kTaperLog, base};
}
constexpr Taper ltl(float base)
{
    return Taper{kTaperLinToLog, base};
}
// The same taper as ltl(0.3f), under a shorter name.
constexpr Taper ltlB{kTaperLinToLog, 0.3f};
}  // namespace

// clang-format off
const MarshallRow marshallRows[9] = {
    // id  slope      treblePot  bassPot  midPot   trebleCap  bassCap       midCap   outputLoad  bass        mid   treble     outputLevelDb
    {4,  56000.0f,  220000.0f, 1e6f,    22000.0f, 2.2e-10f, 2.2e-8f,      2.2e-8f, 1e6f,      logT(0.3f), none, none,      -3.0f},
    {5,  47000.0f,  220000.0f, 1e6f,    25000.0f, 5e-10f,   2e-8f,        2e-8f,   1e6f,      logT(0.3f), none, none,      0.0f},
    {11, 47000.0f,  250000.0f, 1e6f,    25000.0f, 5.7e-10f, 2.2e-8f,      2.2e-8f, 500000.0f, ltl(0.3f),  none, none,      -2.6f},
    {13, 47000.0f,  250000.0f, 1e6f,    25000.0f, 4.7e-10f, 2.2e-8f,      2.2e-8f, 1e6f,      ltl(0.3f),  none, none,      -5.0f},
    {14, 33000.0f,  250000.0f, 1e6f,    25000.0f, 5.7e-10f, 2.2e-8f,      2.2e-8f, 1e6f,      ltl(0.3f),  none, none,      -5.0f},
    {12, 68000.0f,  250000.0f, 1e6f,    25000.0f, 2.7e-10f, 2.2e-8f,      2.2e-8f, 500000.0f, ltl(0.3f),  none, none,      -2.6f},
    {17, 100000.0f, 250000.0f, 250000.0f, 10000.0f, 2.7e-10f, 9.9999994e-8f, 2.2e-8f, 1.5e6f,  ltl(0.3f),  ltlB, ltl(0.2f), -3.7f},
    {18, 100000.0f, 250000.0f, 1e6f,    20000.0f, 2.7e-10f, 9.9999994e-8f, 3.3e-8f, 750000.0f, ltl(0.05f), ltlB, ltlB,      0.0f},
    {19, 56000.0f,  250000.0f, 1e6f,    25000.0f, 2.7e-10f, 2.2e-8f,      2.2e-8f, 500000.0f, ltl(0.3f),  ltlB, ltlB,      0.0f},
};

// The component columns follow MarshallRow's order, but there are no taper columns, so a row
// cannot be copied across unchanged.
const QryCleanRow qryCleanRow = {22, 68000.0f, 250000.0f, 250000.0f, 50000.0f, 2.7e-10f, 9.9999994e-8f, 4.7e-8f, 1e6f, -2.9f};

// Id 10 differs from id 0 in Ct alone, 250 pF against 470 pF. D exceeds Rs by 25000 in all three
// rows (58000 - 33000, 72000 - 47000), so a change to Rs needs a look at D too.
const BritishRow britishRows[3] = {
    // id  Ct        Cb       Rs        Cm       D         outputLevelDb
    {0,  4.7e-10f, 2.2e-8f, 33000.0f, 2.2e-8f, 58000.0f, -5.0f},
    {10, 2.5e-10f, 2.2e-8f, 33000.0f, 2.2e-8f, 58000.0f, -5.0f},
    {6,  6.8e-10f, 2e-8f,   47000.0f, 2e-8f,   72000.0f, -5.0f},
};

// With m at 0.5, id 1 gets Rm = 0.5 x 10 x 1000 = 5000 ohms. Id 7 has factor 0 and so takes 8200
// ohms, or 2000 ohms with 94 nF when boosted. The others repeat Cm in CmBoost.
const TweedRow tweedRows[3] = {
    // id  Ct        Rs         Cm       CmBoost  rmMidFactor rmFixed  rmBoost  outputLevelDb
    {1, 2.5e-10f, 100000.0f, 4.7e-8f, 4.7e-8f, 10.0f,      0.0f,    0.0f,    -1.0f},
    {7, 5e-10f,   100000.0f, 4.7e-8f, 9.4e-8f, 0.0f,       8200.0f, 2000.0f, -1.0f},
    {3, 1.5e-10f, 75000.0f,  4.7e-8f, 4.7e-8f, 30.0f,      0.0f,    0.0f,    -2.0f},
};

// These points run down from 1 to 0, whereas the four tables below run up from 0, so a lookup must
// cope with both directions.
const iARRAY bassGainDb[6] = {{1, -11.5f}, {0.7f, -14}, {0.5f, -17.4f}, {0.2f, -22.4f}, {0.1f, -26.2f}, {0, -31.2f}};
// Shares its seven control positions with midLPFreq and midGainDb. They are unevenly spaced, so an
// index cannot be computed from the position.
const iARRAY midHPFreq[7] = {{0, 380}, {0.1f, 340}, {0.2f, 330}, {0.3f, 320}, {0.4f, 300}, {0.7f, 270}, {1, 260}};
const iARRAY midLPFreq[7] = {{0, 1600}, {0.1f, 1500}, {0.2f, 1400}, {0.3f, 1300}, {0.4f, 1200}, {0.7f, 1100}, {1, 980}};
const iARRAY midGainDb[7] = {{0, -50}, {0.1f, -35.7f}, {0.2f, -25.2f}, {0.3f, -23.6f}, {0.4f, -21.6f}, {0.7f, -19.3f}, {1, -13.8f}};
// Only the end points are given; interpolated linearly in dB, the middle position would be -35.
const iARRAY trebleGainDb[2] = {{0, -50}, {1, -20}};

namespace {
// Id 16.
const iARRAY type16_db_0[7] = {{250, 10}, {200, -0.5f}, {150, -6.1f}, {100, -10.6f}, {50, -16}, {25, -20.5f}, {5, -28}};
const iARRAY type16_db_1[7] = {{250, 12.5f}, {200, 1.36f}, {150, -4.3f}, {100, -9}, {50, -14.7f}, {25, -19.4f}, {5, -27}};
const iARRAY type16_db_2[7] = {{250, 1.1f}, {200, -7.2f}, {150, -12}, {100, -16}, {50, -21}, {25, -25}, {5, -35}};
const iARRAY type16_db_3[7] = {{250, -0.2f}, {200, -9}, {150, -14}, {100, -18}, {50, -22}, {25, -26}, {5, -35}};
const iARRAY type16_db_4[7] = {{250, 16}, {200, 7}, {150, 0.5f}, {100, -5.5f}, {50, -13}, {25, -20}, {5, -35}};
// Ends at 50 while the gain curves go down to 5, so inputs below 50 lie outside this table.
const iARRAY type16_freq_0[5] = {{250, 20000}, {200, 11000}, {150, 8300}, {100, 7350}, {50, 7000}};
const iARRAY type16_freq_1[7] = {{250, 17500}, {200, 7000}, {150, 5000}, {100, 4300}, {50, 3886}, {25, 3750}, {5, 3600}};
const iARRAY type16_freq_2[5] = {{250, 655}, {200, 480}, {150, 420}, {100, 390}, {50, 370}};
const iARRAY type16_freq_3[5] = {{250, 610}, {200, 425}, {150, 375}, {100, 355}, {50, 350}};

// Id 15.
const iARRAY type15_db_0[7] = {{250, 11.9f}, {200, 2}, {150, -3.6f}, {100, -8.5f}, {50, -15}, {25, -20}, {5, -28}};
const iARRAY type15_db_1[7] = {{250, 14}, {200, 4.4f}, {150, -1.5f}, {100, -6.9f}, {50, -13.5f}, {25, -18.8f}, {5, -27}};
const iARRAY type15_db_2[7] = {{250, 2}, {200, -5}, {150, -9.6f}, {100, -14}, {50, -19.5f}, {25, -25}, {5, -35}};
const iARRAY type15_db_3[7] = {{250, 0.5f}, {200, -7.2f}, {150, -12}, {100, -16}, {50, -21}, {25, -25}, {5, -33}};
const iARRAY type15_db_4[7] = {{250, 16}, {200, 7}, {150, 0.6f}, {100, -5.5f}, {50, -13.4f}, {25, -19}, {5, -24}};
const iARRAY type15_freq_0[5] = {{250, 22000}, {200, 11200}, {150, 8200}, {100, 7000}, {50, 6500}};
const iARRAY type15_freq_1[7] = {{250, 19000}, {200, 8000}, {150, 5300}, {100, 4300}, {50, 3750}, {25, 3600}, {5, 3425}};
const iARRAY type15_freq_2[6] = {{250, 660}, {200, 490}, {150, 425}, {100, 390}, {50, 370}, {25, 350}};
// Four points only, against six in type15_freq_2: lengths vary within one set, which is why each
// table is stored with its own count.
const iARRAY type15_freq_3[4] = {{250, 610}, {200, 420}, {150, 360}, {100, 337}};

// Id 20: its own set, with the values of id 15.
const iARRAY type20_db_0[7] = {{250, 11.9f}, {200, 2}, {150, -3.6f}, {100, -8.5f}, {50, -15}, {25, -20}, {5, -28}};
// These are separate arrays, so an edit to a curve of id 15 does not reach id 20.
const iARRAY type20_db_1[7] = {{250, 14}, {200, 4.4f}, {150, -1.5f}, {100, -6.9f}, {50, -13.5f}, {25, -18.8f}, {5, -27}};
const iARRAY type20_db_2[7] = {{250, 2}, {200, -5}, {150, -9.6f}, {100, -14}, {50, -19.5f}, {25, -25}, {5, -35}};
const iARRAY type20_db_3[7] = {{250, 0.5f}, {200, -7.2f}, {150, -12}, {100, -16}, {50, -21}, {25, -25}, {5, -33}};
const iARRAY type20_db_4[7] = {{250, 16}, {200, 7}, {150, 0.6f}, {100, -5.5f}, {50, -13.4f}, {25, -19}, {5, -24}};
const iARRAY type20_freq_0[5] = {{250, 22000}, {200, 11200}, {150, 8200}, {100, 7000}, {50, 6500}};
const iARRAY type20_freq_1[7] = {{250, 19000}, {200, 8000}, {150, 5300}, {100, 4300}, {50, 3750}, {25, 3600}, {5, 3425}};
const iARRAY type20_freq_2[6] = {{250, 660}, {200, 490}, {150, 425}, {100, 390}, {50, 370}, {25, 350}};
const iARRAY type20_freq_3[4] = {{250, 610}, {200, 420}, {150, 360}, {100, 337}};
}  // namespace

// Takes the array by reference so that its length is deduced: type16_freq_0 gives 5. A plain
// pointer does not compile here, which rules out a wrong count.
template <size_t N>
constexpr int points(const iARRAY (&)[N])
{
    return static_cast<int>(N);
}

// The arrays decay to pointers in this struct and lose their length, so each count must sit at the
// index of its table. A count too large would send a reader past the end, one too small would drop
// points. The sets are not sorted by id and have to be found by it.
const BandSplitSet bandSplitSets[3] = {
    {16,
     {type16_db_0, type16_db_1, type16_db_2, type16_db_3, type16_db_4},
     {points(type16_db_0), points(type16_db_1), points(type16_db_2), points(type16_db_3), points(type16_db_4)},
     {type16_freq_0, type16_freq_1, type16_freq_2, type16_freq_3},
     {points(type16_freq_0), points(type16_freq_1), points(type16_freq_2), points(type16_freq_3)}},
    {15,
     {type15_db_0, type15_db_1, type15_db_2, type15_db_3, type15_db_4},
     {points(type15_db_0), points(type15_db_1), points(type15_db_2), points(type15_db_3), points(type15_db_4)},
     {type15_freq_0, type15_freq_1, type15_freq_2, type15_freq_3},
     {points(type15_freq_0), points(type15_freq_1), points(type15_freq_2), points(type15_freq_3)}},
    {20,
     {type20_db_0, type20_db_1, type20_db_2, type20_db_3, type20_db_4},
     {points(type20_db_0), points(type20_db_1), points(type20_db_2), points(type20_db_3), points(type20_db_4)},
     {type20_freq_0, type20_freq_1, type20_freq_2, type20_freq_3},
     {points(type20_freq_0), points(type20_freq_1), points(type20_freq_2), points(type20_freq_3)}},
};
// clang-format on

}  // namespace qelTonestackTables

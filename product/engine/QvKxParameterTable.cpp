// Program-wide parameter ids: names, short names, ranges and value types, in id
// order, then the automatable ids in host-index order.
#include "product/engine/QvKxParameterTable.h"

#include "primitives/qelBase/qelTypes.h"

#include <algorithm>

namespace {
const qvParameterRow kRows[] = {
    {0, "Preamp Gain", "Pre Gain", 0.0f, 10.0f, 2},
    {1, "Bass (tone control)", "Bass", 0.0f, 10.0f, 2},
    {2, "Mid (tone control)", "Mid", 0.0f, 10.0f, 2},
    {3, "Treble (tone control)", "Treble", 0.0f, 10.0f, 2},
    {4, "Clean", "CleanDrt", 0.0f, 1.0f, 4},
    {11, "Frequency (1st)", nullptr, 10.0f, 22000.0f, 2},
    {12, "Db (1st)", nullptr, -24.0f, 24.0f, 2},
    {13, "Q-value, sharpness (1st)", nullptr, 0.0f, 10.0f, 2},
    {14, "Type (1st)", nullptr, 0.0f, 10.0f, 1},
    {15, "Frequency (2nd)", nullptr, 10.0f, 22000.0f, 2},
    {16, "Db (2nd)", nullptr, -24.0f, 24.0f, 2},
    {17, "Q-value, sharpness (2nd)", nullptr, 0.0f, 10.0f, 2},
    {18, "Type (2nd)", nullptr, 0.0f, 10.0f, 1},
    {19, "Enable or disable feature 1", nullptr, 0.0f, 1.0f, 4},
    {20, "Enable or disable feature 2", nullptr, 0.0f, 1.0f, 4},
    {21, "Enable or disable feature 3", nullptr, 0.0f, 1.0f, 4},
    {22, "Enable or disable feature 4", nullptr, 0.0f, 1.0f, 4},
    {23, "Power amp drive: lead post gain or master volume", "Drive", 0.0f, 10.0f, 2},
    {24, "Reverb length", "RevrbLen", 0.0f, 3000.0f, 2},
    {28, "Output level", "Out Vol", -32.0f, 32.0f, 2},
    {29, "From frequency", nullptr, 100.0f, 500.0f, 2},
    {30, "To frequency", nullptr, 200.0f, 2000.0f, 2},
    {31, "LFO rate", nullptr, 0.0f, 10.0f, 2},
    {61, "Enable or disable filter (1st)", nullptr, 0.0f, 1.0f, 4},
    {62, "Enable or disable filter (2nd)", nullptr, 0.0f, 1.0f, 4},
    {63, "Enable or disable filter (3rd)", nullptr, 0.0f, 1.0f, 4},
    {64, "Frequency (3rd)", nullptr, 10.0f, 22000.0f, 2},
    {65, "Db (3rd)", nullptr, -24.0f, 24.0f, 2},
    {66, "Q-value, sharpness (3rd)", nullptr, 0.0f, 10.0f, 2},
    {67, "Type (3rd)", nullptr, 0.0f, 10.0f, 1},
    {72, "Echo amount", nullptr, -24.0f, 0.0f, 2},
    {73, "Second order filter (1st)", nullptr, 0.0f, 1.0f, 4},
    {74, "Second order filter (2nd)", nullptr, 0.0f, 1.0f, 4},
    {75, "Second order filter (3rd)", nullptr, 0.0f, 1.0f, 4},
    {76, "Enable or disable filter (4th)", nullptr, 0.0f, 1.0f, 4},
    {77, "Frequency (4th)", nullptr, 10.0f, 22000.0f, 2},
    {78, "Db (4th)", nullptr, -24.0f, 24.0f, 2},
    {79, "Q-value, sharpness (4th)", nullptr, 0.0f, 10.0f, 2},
    {80, "Type (4th)", nullptr, 0.0f, 10.0f, 1},
    {81, "Second order filter (4th)", nullptr, 0.0f, 1.0f, 4},
    {82, "Enable or disable filter (5th)", nullptr, 0.0f, 1.0f, 4},
    {83, "Frequency (5th)", nullptr, 10.0f, 22000.0f, 2},
    {84, "Db (5th)", nullptr, -24.0f, 24.0f, 2},
    {85, "Q-value, sharpness (5th)", nullptr, 0.0f, 10.0f, 2},
    {86, "Type (5th)", nullptr, 0.0f, 10.0f, 1},
    {87, "Second order filter (5th)", nullptr, 0.0f, 1.0f, 4},
    {88, "Enable or disable filter (6th)", nullptr, 0.0f, 1.0f, 4},
    {89, "Frequency (6th)", nullptr, 10.0f, 22000.0f, 2},
    {90, "Db (6th)", nullptr, -24.0f, 24.0f, 2},
    {91, "Q-value, sharpness (6th)", nullptr, 0.0f, 10.0f, 2},
    {92, "Type (6th)", nullptr, 0.0f, 10.0f, 1},
    {93, "Second order filter (6th)", nullptr, 0.0f, 1.0f, 4},
    {94, "Enable or disable filter (7th)", nullptr, 0.0f, 1.0f, 4},
    {95, "Frequency (7th)", nullptr, 10.0f, 22000.0f, 2},
    {96, "Db (7th)", nullptr, -24.0f, 24.0f, 2},
    {97, "Q-value, sharpness (7th)", nullptr, 0.0f, 10.0f, 2},
    {98, "Type (7th)", nullptr, 0.0f, 10.0f, 1},
    {99, "Second order filter (7th)", nullptr, 0.0f, 1.0f, 4},
    {100, "Enable or disable filter (8th)", nullptr, 0.0f, 1.0f, 4},
    {101, "Frequency (8th)", nullptr, 10.0f, 22000.0f, 2},
    {102, "Db (8th)", nullptr, -24.0f, 24.0f, 2},
    {103, "Q-value, sharpness (8th)", nullptr, 0.0f, 10.0f, 2},
    {104, "Type (8th)", nullptr, 0.0f, 10.0f, 1},
    {105, "Second order filter (8th)", nullptr, 0.0f, 1.0f, 4},
    {106, "Amp gain 1: lead or channel gain, Heron normal", "Gain 1", 0.0f, 10.0f, 2},
    {107, "Amp gain 2: rhythm gain, volume, Heron pre gain", "Gain 2", 0.0f, 10.0f, 2},
    {108, "Amp gain 3 (no model uses it)", "Gain 3", 0.0f, 10.0f, 2},
    {110, "Compression", nullptr, 0.0f, 10.0f, 2},
    {111, "Threshold", nullptr, -48.0f, 0.0f, 2},
    {112, "Attack", nullptr, 0.0f, 10.0f, 2},
    {113, "Output level", nullptr, -16.0f, 16.0f, 2},
    {114, "Enable or disable module", nullptr, 0.0f, 1.0f, 4},
    {122, "Blend type 1", nullptr, 0.0f, 10.0f, 2},
    {123, "Blend type 2", nullptr, 0.0f, 10.0f, 2},
    {124, "Blend type 3", nullptr, 0.0f, 10.0f, 2},
    {127, "Enhancer frequency", nullptr, 1000.0f, 3000.0f, 2},
    {128, "Enhancer delay", nullptr, 0.0f, 20.0f, 2},
    {140, "Delay", nullptr, 0.0f, 100.0f, 2},
    {141, "Dry/wet mix", nullptr, 0.0f, 100.0f, 2},
    {142, "Feedback", nullptr, 0.0f, 10.0f, 2},
    {143, "Speed", nullptr, 0.0f, 10.0f, 2},
    {144, "Depth", nullptr, 0.0f, 10.0f, 2},
    {145, "Stereo width", nullptr, 0.0f, 10.0f, 2},
    {146, "Filter coloring", nullptr, 0.0f, 10.0f, 2},
    {150, "Bass adjust", nullptr, -16.0f, 16.0f, 2},
    {151, "Mid adjust", nullptr, -16.0f, 16.0f, 2},
    {152, "Treble adjust", nullptr, -16.0f, 16.0f, 2},
    {158, "Blend type", nullptr, 0.0f, 100.0f, 2},
    {159, "Trigger delay", nullptr, -20.0f, 20.0f, 2},
    {160, "Sensitivity", nullptr, 0.0f, 10.0f, 2},
    {161, "Filter coloring", nullptr, -32.0f, 32.0f, 2},
    {162, "Reverb amount", "RevrbMix", 0.0f, 100.0f, 2},
    {163, "Filter amount", nullptr, -16.0f, 16.0f, 2},
    {164, "Filter 2 amount", nullptr, -16.0f, 16.0f, 2},
    {165, "Depth 2", nullptr, 0.0f, 10.0f, 2},
    {166, "Tremolo depth", "TremDpt", 0.0f, 10.0f, 2},
    {167, "Tremolo speed", "TremSpd", 0.0f, 10.0f, 2},
    {168, "Threshold 1", nullptr, 0.0f, 10.0f, 2},
    {169, "Threshold 2", nullptr, 0.0f, 10.0f, 2},
    {170, "Threshold 3", nullptr, 0.0f, 10.0f, 2},
    {171, "Threshold 4", nullptr, 0.0f, 10.0f, 2},
    {172, "Custom gate frequency", nullptr, 10.0f, 22000.0f, 2},
    {173, "Stress, Type A", nullptr, 0.0f, 10.0f, 2},
    {174, "Stress, Type B", nullptr, 0.0f, 10.0f, 2},
    {178, "Overtones", nullptr, 0.0f, 10.0f, 2},
    {179, "Pedal control", nullptr, 0.0f, 10.0f, 2},
    {180, "Amp channel: rhythm, ultra or lead; Heron boost", "Channel", 0.0f, 1.0f, 4},
    {181, "Amp bright; Cobalt, Quarry: crunch channel", "Bright", 0.0f, 1.0f, 4},
    {182, "Amp crunch; Cobalt, Quarry: clean channel", "Crunch", 0.0f, 1.0f, 4},
    {183, "Amp fat switch (Cobalt)", "Fat", 0.0f, 1.0f, 4},
    {184, "Phase", nullptr, 0.0f, 10.0f, 2},
    {186, "Amount", nullptr, 0.0f, 10.0f, 2},
    {187, "Speed up", nullptr, 0.0f, 10.0f, 2},
    {188, "Speed down", nullptr, 0.0f, 10.0f, 2},
    {189, "Delay", nullptr, 0.0f, 10.0f, 2},
    {190, "Delay", nullptr, 1.0f, 1000.0f, 2},
    {191, "Direct tap", nullptr, 0.0f, 10.0f, 2},
    {192, "Tap 1", nullptr, 0.0f, 10.0f, 2},
    {193, "Tap 2", nullptr, 0.0f, 10.0f, 2},
    {194, "Tap 3", nullptr, 0.0f, 10.0f, 2},
    {195, "Tap 4", nullptr, 0.0f, 10.0f, 2},
    {196, "Mono / stereo", nullptr, 0.0f, 1.0f, 4},
    {197, "Tap tempo", nullptr, 0.0f, 1.0f, 4},
    {198, "Amp switch E (no model uses it)", "Switch E", 0.0f, 1.0f, 4},
    {199, "Presence", "Presence", 0.0f, 10.0f, 2},
    {200, "Normalize input", nullptr, 0.0f, 1.0f, 4},
    {201, "Normalize input", nullptr, 0.0f, 1.0f, 4},
    {202, "Input level", nullptr, -32.0f, 32.0f, 2},
    {203, "Dry/wet mix (No 2)", nullptr, 0.0f, 100.0f, 2},
    {205, "Noise Control", nullptr, 0.0f, 10.0f, 2},
    {206, "Attack", nullptr, 1.0f, 100.0f, 2},
    {207, "Release", nullptr, 1.0f, 1000.0f, 2},
    {208, "Saturation", nullptr, 0.0f, 10.0f, 2},
    {229, "Output level 2", nullptr, -32.0f, 32.0f, 2},
    {230, "Pan chain A", nullptr, 0.0f, 100.0f, 2},
    {231, "Pan chain B", nullptr, 0.0f, 100.0f, 2},
    {232, "Delay 2", nullptr, 0.0f, 100.0f, 2},
    {233, "Feedback", nullptr, -1.0f, 1.0f, 2},
    {234, "Distpedal Gain", "Ped Gain", 0.0f, 10.0f, 2},
    {235, "Distpedal Gain2", "Ped Gai2", 0.0f, 10.0f, 2},
    {236, "Distpedal Output volume", "Ped Out", -32.0f, 32.0f, 2},
    {237, "Distpedal Bass", "Ped Bass", 0.0f, 10.0f, 2},
    {238, "Distpedal Mid", "Ped Mid", 0.0f, 10.0f, 2},
    {239, "Distpedal Treble", "Ped Treb", 0.0f, 10.0f, 2},
    {240, "Distpedal Tone", "Ped Tone", 0.0f, 10.0f, 2},
    {241, "Distpedal Mix", "Ped Mix", 0.0f, 100.0f, 2},
    {242, "Wow-Wah Amount/Position", "Wah Pos", 0.0f, 10.0f, 2},
    {243, "Wow-Wah Mix", "Wah Mix", 0.0f, 100.0f, 2},
    {244, "Amp Bass (tone control)", "AmpBass", 0.0f, 10.0f, 2},
    {245, "Amp Mid (tone control)", "AmpMid", 0.0f, 10.0f, 2},
    {246, "Amp Treble (tone control)", "AmpTreb", 0.0f, 10.0f, 2},
    {247, "Amp Presence", "AmpPres", 0.0f, 10.0f, 2},
    {248, "Poweramp Output level", "Amp Out", -32.0f, 32.0f, 2},
    {249, "Preamp Output level", "Pre Out", -32.0f, 32.0f, 2},
    {250, "Power amp drive 2: rhythm or Heron post gain", "Drive 2", 0.0f, 10.0f, 2},
    {261, "Amp Resonance", "AmpRes", 0.0f, 10.0f, 2},
    {262, "Attack speed (ms)", "Attack", 1.0f, 500.0f, 2},
};

const int kAutomatable[] = {
    234, 235, 236, 237, 238, 239, 240, 241, 0,   106, 107, 108, 244, 245, 246, 247, 4,
    23,  28,  166, 167, 180, 181, 182, 183, 198, 162, 24,  242, 243, 248, 249, 250,
};
}  // namespace

const qvParameterRow* qvParameterRows(int& count)
{
    count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

const int* qvAutomatableIds(int& count)
{
    count = static_cast<int>(sizeof kAutomatable / sizeof kAutomatable[0]);
    return kAutomatable;
}

bool qvIsAutomatable(int id)
{
    for (int automatable : kAutomatable)
        if (automatable == id) return true;
    return false;
}

bool qvParameterRange(int id, float& minimum, float& maximum) noexcept
{
    const qvParameterRow* end = kRows + sizeof kRows / sizeof kRows[0];
    const qvParameterRow* row =
        std::lower_bound(kRows, end, id, [](const qvParameterRow& r, int wanted) { return r.id < wanted; });
    if (row == end || row->id != id) return false;
    minimum = row->minimum;
    maximum = row->maximum;
    return true;
}

float qvHeldToRange(float value, float minimum, float maximum) noexcept
{
    return std::clamp(qelCleanFloat(value), minimum, maximum);
}

float qvHeldToParameterRange(int id, float value) noexcept
{
    float minimum = 0.0f, maximum = 0.0f;
    return qvParameterRange(id, minimum, maximum) ? qvHeldToRange(value, minimum, maximum) : value;
}

// Program-wide parameter ids: names, short names, ranges and value types, in id
// order, then the automatable ids in host-index order.
#include "product/engine/QvKxParameterTable.h"

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelBase/qelTypes.h"

#include <algorithm>

namespace {
constexpr int kInt = QEL_PARAM_TYPE_INT;
constexpr int kFloat = QEL_PARAM_TYPE_FLOAT;
constexpr int kBool = QEL_PARAM_TYPE_BOOL;

const qvParameterRow kRows[] = {
    {0, "Preamp Gain", "Pre Gain", 0.0f, 10.0f, kFloat},
    {1, "Bass (tone control)", "Bass", 0.0f, 10.0f, kFloat},
    {2, "Mid (tone control)", "Mid", 0.0f, 10.0f, kFloat},
    {3, "Treble (tone control)", "Treble", 0.0f, 10.0f, kFloat},
    {4, "Clean", "CleanDrt", 0.0f, 1.0f, kBool},
    {11, "Frequency (1st)", nullptr, 10.0f, 22000.0f, kFloat},
    {12, "Db (1st)", nullptr, -24.0f, 24.0f, kFloat},
    {13, "Q-value, sharpness (1st)", nullptr, 0.0f, 10.0f, kFloat},
    {14, "Type (1st)", nullptr, 0.0f, 10.0f, kInt},
    {15, "Frequency (2nd)", nullptr, 10.0f, 22000.0f, kFloat},
    {16, "Db (2nd)", nullptr, -24.0f, 24.0f, kFloat},
    {17, "Q-value, sharpness (2nd)", nullptr, 0.0f, 10.0f, kFloat},
    {18, "Type (2nd)", nullptr, 0.0f, 10.0f, kInt},
    {19, "Enable or disable feature 1", nullptr, 0.0f, 1.0f, kBool},
    {20, "Enable or disable feature 2", nullptr, 0.0f, 1.0f, kBool},
    {21, "Enable or disable feature 3", nullptr, 0.0f, 1.0f, kBool},
    {22, "Enable or disable feature 4", nullptr, 0.0f, 1.0f, kBool},
    {23, "Power amp drive: lead post gain or master volume", "Drive", 0.0f, 10.0f, kFloat},
    {24, "Reverb length", "RevrbLen", 0.0f, 3000.0f, kFloat},
    {28, "Output level", "Out Vol", -32.0f, 32.0f, kFloat},
    {29, "From frequency", nullptr, 100.0f, 500.0f, kFloat},
    {30, "To frequency", nullptr, 200.0f, 2000.0f, kFloat},
    {31, "LFO rate", nullptr, 0.0f, 10.0f, kFloat},
    {61, "Enable or disable filter (1st)", nullptr, 0.0f, 1.0f, kBool},
    {62, "Enable or disable filter (2nd)", nullptr, 0.0f, 1.0f, kBool},
    {63, "Enable or disable filter (3rd)", nullptr, 0.0f, 1.0f, kBool},
    {64, "Frequency (3rd)", nullptr, 10.0f, 22000.0f, kFloat},
    {65, "Db (3rd)", nullptr, -24.0f, 24.0f, kFloat},
    {66, "Q-value, sharpness (3rd)", nullptr, 0.0f, 10.0f, kFloat},
    {67, "Type (3rd)", nullptr, 0.0f, 10.0f, kInt},
    {72, "Echo amount", nullptr, -24.0f, 0.0f, kFloat},
    {73, "Second order filter (1st)", nullptr, 0.0f, 1.0f, kBool},
    {74, "Second order filter (2nd)", nullptr, 0.0f, 1.0f, kBool},
    {75, "Second order filter (3rd)", nullptr, 0.0f, 1.0f, kBool},
    {76, "Enable or disable filter (4th)", nullptr, 0.0f, 1.0f, kBool},
    {77, "Frequency (4th)", nullptr, 10.0f, 22000.0f, kFloat},
    {78, "Db (4th)", nullptr, -24.0f, 24.0f, kFloat},
    {79, "Q-value, sharpness (4th)", nullptr, 0.0f, 10.0f, kFloat},
    {80, "Type (4th)", nullptr, 0.0f, 10.0f, kInt},
    {81, "Second order filter (4th)", nullptr, 0.0f, 1.0f, kBool},
    {82, "Enable or disable filter (5th)", nullptr, 0.0f, 1.0f, kBool},
    {83, "Frequency (5th)", nullptr, 10.0f, 22000.0f, kFloat},
    {84, "Db (5th)", nullptr, -24.0f, 24.0f, kFloat},
    {85, "Q-value, sharpness (5th)", nullptr, 0.0f, 10.0f, kFloat},
    {86, "Type (5th)", nullptr, 0.0f, 10.0f, kInt},
    {87, "Second order filter (5th)", nullptr, 0.0f, 1.0f, kBool},
    {88, "Enable or disable filter (6th)", nullptr, 0.0f, 1.0f, kBool},
    {89, "Frequency (6th)", nullptr, 10.0f, 22000.0f, kFloat},
    {90, "Db (6th)", nullptr, -24.0f, 24.0f, kFloat},
    {91, "Q-value, sharpness (6th)", nullptr, 0.0f, 10.0f, kFloat},
    {92, "Type (6th)", nullptr, 0.0f, 10.0f, kInt},
    {93, "Second order filter (6th)", nullptr, 0.0f, 1.0f, kBool},
    {94, "Enable or disable filter (7th)", nullptr, 0.0f, 1.0f, kBool},
    {95, "Frequency (7th)", nullptr, 10.0f, 22000.0f, kFloat},
    {96, "Db (7th)", nullptr, -24.0f, 24.0f, kFloat},
    {97, "Q-value, sharpness (7th)", nullptr, 0.0f, 10.0f, kFloat},
    {98, "Type (7th)", nullptr, 0.0f, 10.0f, kInt},
    {99, "Second order filter (7th)", nullptr, 0.0f, 1.0f, kBool},
    {100, "Enable or disable filter (8th)", nullptr, 0.0f, 1.0f, kBool},
    {101, "Frequency (8th)", nullptr, 10.0f, 22000.0f, kFloat},
    {102, "Db (8th)", nullptr, -24.0f, 24.0f, kFloat},
    {103, "Q-value, sharpness (8th)", nullptr, 0.0f, 10.0f, kFloat},
    {104, "Type (8th)", nullptr, 0.0f, 10.0f, kInt},
    {105, "Second order filter (8th)", nullptr, 0.0f, 1.0f, kBool},
    {106, "Amp gain 1: lead or channel gain, Heron normal", "Gain 1", 0.0f, 10.0f, kFloat},
    {107, "Amp gain 2: rhythm gain, volume, Heron pre gain", "Gain 2", 0.0f, 10.0f, kFloat},
    {108, "Amp gain 3 (no model uses it)", "Gain 3", 0.0f, 10.0f, kFloat},
    {110, "Compression", nullptr, 0.0f, 10.0f, kFloat},
    {111, "Threshold", nullptr, -48.0f, 0.0f, kFloat},
    {112, "Attack", nullptr, 0.0f, 10.0f, kFloat},
    {113, "Output level", nullptr, -16.0f, 16.0f, kFloat},
    {114, "Enable or disable module", nullptr, 0.0f, 1.0f, kBool},
    {122, "Blend type 1", nullptr, 0.0f, 10.0f, kFloat},
    {123, "Blend type 2", nullptr, 0.0f, 10.0f, kFloat},
    {124, "Blend type 3", nullptr, 0.0f, 10.0f, kFloat},
    {127, "Enhancer frequency", nullptr, 1000.0f, 3000.0f, kFloat},
    {128, "Enhancer delay", nullptr, 0.0f, 20.0f, kFloat},
    {140, "Delay", nullptr, 0.0f, 100.0f, kFloat},
    {141, "Dry/wet mix", nullptr, 0.0f, 100.0f, kFloat},
    {142, "Feedback", nullptr, 0.0f, 10.0f, kFloat},
    {143, "Speed", nullptr, 0.0f, 10.0f, kFloat},
    {144, "Depth", nullptr, 0.0f, 10.0f, kFloat},
    {145, "Stereo width", nullptr, 0.0f, 10.0f, kFloat},
    {146, "Filter coloring", nullptr, 0.0f, 10.0f, kFloat},
    {150, "Bass adjust", nullptr, -16.0f, 16.0f, kFloat},
    {151, "Mid adjust", nullptr, -16.0f, 16.0f, kFloat},
    {152, "Treble adjust", nullptr, -16.0f, 16.0f, kFloat},
    {158, "Blend type", nullptr, 0.0f, 100.0f, kFloat},
    {159, "Trigger delay", nullptr, -20.0f, 20.0f, kFloat},
    {160, "Sensitivity", nullptr, 0.0f, 10.0f, kFloat},
    {161, "Filter coloring", nullptr, -32.0f, 32.0f, kFloat},
    {162, "Reverb amount", "RevrbMix", 0.0f, 100.0f, kFloat},
    {163, "Filter amount", nullptr, -16.0f, 16.0f, kFloat},
    {164, "Filter 2 amount", nullptr, -16.0f, 16.0f, kFloat},
    {165, "Depth 2", nullptr, 0.0f, 10.0f, kFloat},
    {166, "Tremolo depth", "TremDpt", 0.0f, 10.0f, kFloat},
    {167, "Tremolo speed", "TremSpd", 0.0f, 10.0f, kFloat},
    {168, "Threshold 1", nullptr, 0.0f, 10.0f, kFloat},
    {169, "Threshold 2", nullptr, 0.0f, 10.0f, kFloat},
    {170, "Threshold 3", nullptr, 0.0f, 10.0f, kFloat},
    {171, "Threshold 4", nullptr, 0.0f, 10.0f, kFloat},
    {172, "Custom gate frequency", nullptr, 10.0f, 22000.0f, kFloat},
    {173, "Stress, Type A", nullptr, 0.0f, 10.0f, kFloat},
    {174, "Stress, Type B", nullptr, 0.0f, 10.0f, kFloat},
    {178, "Overtones", nullptr, 0.0f, 10.0f, kFloat},
    {179, "Pedal control", nullptr, 0.0f, 10.0f, kFloat},
    {180, "Amp channel: rhythm, ultra or lead; Heron boost", "Channel", 0.0f, 1.0f, kBool},
    {181, "Amp bright; Cobalt, Quarry: crunch channel", "Bright", 0.0f, 1.0f, kBool},
    {182, "Amp crunch; Cobalt, Quarry: clean channel", "Crunch", 0.0f, 1.0f, kBool},
    {183, "Amp fat switch (Cobalt)", "Fat", 0.0f, 1.0f, kBool},
    {184, "Phase", nullptr, 0.0f, 10.0f, kFloat},
    {186, "Amount", nullptr, 0.0f, 10.0f, kFloat},
    {187, "Speed up", nullptr, 0.0f, 10.0f, kFloat},
    {188, "Speed down", nullptr, 0.0f, 10.0f, kFloat},
    {189, "Delay", nullptr, 0.0f, 10.0f, kFloat},
    {190, "Delay", nullptr, 1.0f, 1000.0f, kFloat},
    {191, "Direct tap", nullptr, 0.0f, 10.0f, kFloat},
    {192, "Tap 1", nullptr, 0.0f, 10.0f, kFloat},
    {193, "Tap 2", nullptr, 0.0f, 10.0f, kFloat},
    {194, "Tap 3", nullptr, 0.0f, 10.0f, kFloat},
    {195, "Tap 4", nullptr, 0.0f, 10.0f, kFloat},
    {196, "Mono / stereo", nullptr, 0.0f, 1.0f, kBool},
    {197, "Tap tempo", nullptr, 0.0f, 1.0f, kBool},
    {198, "Amp switch E (no model uses it)", "Switch E", 0.0f, 1.0f, kBool},
    {199, "Presence", "Presence", 0.0f, 10.0f, kFloat},
    {200, "Normalize input", nullptr, 0.0f, 1.0f, kBool},
    {201, "Normalize input", nullptr, 0.0f, 1.0f, kBool},
    {202, "Input level", nullptr, -32.0f, 32.0f, kFloat},
    {203, "Dry/wet mix (No 2)", nullptr, 0.0f, 100.0f, kFloat},
    {205, "Noise Control", nullptr, 0.0f, 10.0f, kFloat},
    {206, "Attack", nullptr, 1.0f, 100.0f, kFloat},
    {207, "Release", nullptr, 1.0f, 1000.0f, kFloat},
    {208, "Saturation", nullptr, 0.0f, 10.0f, kFloat},
    {229, "Output level 2", nullptr, -32.0f, 32.0f, kFloat},
    {230, "Pan chain A", nullptr, 0.0f, 100.0f, kFloat},
    {231, "Pan chain B", nullptr, 0.0f, 100.0f, kFloat},
    {232, "Delay 2", nullptr, 0.0f, 100.0f, kFloat},
    {233, "Feedback", nullptr, -1.0f, 1.0f, kFloat},
    {234, "Distpedal Gain", "Ped Gain", 0.0f, 10.0f, kFloat},
    {235, "Distpedal Gain2", "Ped Gai2", 0.0f, 10.0f, kFloat},
    {236, "Distpedal Output volume", "Ped Out", -32.0f, 32.0f, kFloat},
    {237, "Distpedal Bass", "Ped Bass", 0.0f, 10.0f, kFloat},
    {238, "Distpedal Mid", "Ped Mid", 0.0f, 10.0f, kFloat},
    {239, "Distpedal Treble", "Ped Treb", 0.0f, 10.0f, kFloat},
    {240, "Distpedal Tone", "Ped Tone", 0.0f, 10.0f, kFloat},
    {241, "Distpedal Mix", "Ped Mix", 0.0f, 100.0f, kFloat},
    {242, "Wow-Wah Amount/Position", "Wah Pos", 0.0f, 10.0f, kFloat},
    {243, "Wow-Wah Mix", "Wah Mix", 0.0f, 100.0f, kFloat},
    {244, "Amp Bass (tone control)", "AmpBass", 0.0f, 10.0f, kFloat},
    {245, "Amp Mid (tone control)", "AmpMid", 0.0f, 10.0f, kFloat},
    {246, "Amp Treble (tone control)", "AmpTreb", 0.0f, 10.0f, kFloat},
    {247, "Amp Presence", "AmpPres", 0.0f, 10.0f, kFloat},
    {248, "Poweramp Output level", "Amp Out", -32.0f, 32.0f, kFloat},
    {249, "Preamp Output level", "Pre Out", -32.0f, 32.0f, kFloat},
    {250, "Power amp drive 2: rhythm or Heron post gain", "Drive 2", 0.0f, 10.0f, kFloat},
    {261, "Amp Resonance", "AmpRes", 0.0f, 10.0f, kFloat},
    {262, "Attack speed (ms)", "Attack", 1.0f, 500.0f, kFloat},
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

#include "product/modules/utility/qvNoteTable.h"

#include <cstdio>

namespace {
// The twelve steps from A; a name is the step, a blank and the octave number.
const char* const kSteps[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
}  // namespace

bool qvNoteTable::build(double reference) noexcept
{
    if (!std::isfinite(reference) || !(reference > 0.0)) return false;
    for (qvNoteEntry& e : entries) e = qvNoteEntry();
    const double base = reference * 0.0625;
    const double step = std::pow(2.0, 0.08333333333333333);
    for (int octave = 0; octave < 8; ++octave) {
        for (int k = 0; k < 12; ++k) {
            qvNoteEntry& e = entries[12 * octave + k];
            e.frequency = std::pow(step, 12 * octave + k) * base;
            std::snprintf(e.name, sizeof e.name, "%s %d", kSteps[k], octave);
        }
    }
    return true;
}

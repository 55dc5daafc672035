// The product's table of program-wide parameter ids: names, ranges, value types
// and the host-index order of the automatable ones. Each id's facts are declared
// once, as a qvParamFacts its modules' rows name; the table is built from the
// rows of the catalogue's modules.
#pragma once

#include <cmath>
#include <vector>

struct qvParameterRow {
    int id;
    const char* name;
    const char* shortName;  // null: none
    float minimum;
    float maximum;
    int type;  // QEL_PARAM_TYPE_INT, _FLOAT or _BOOL (1, 2, 4)
};

// One id's facts as the table describes it. A module's id constant is one (it
// reads as its int id); the rows that name it carry it into the table. Where
// several modules share an id they name one object (qvSharedParams.h).
struct qvParamFacts {
    qvParameterRow row;
    int hostIndex;  // -1: not automatable

    constexpr operator int() const { return row.id; }
};

// The described ids, in id order.
const qvParameterRow* qvParameterRows(int& count);
// Parameter ids in host-index order.
const int* qvAutomatableIds(int& count);
// Whether an id has a host automation index (only those may be sent to the host).
bool qvIsAutomatable(int id);

// The range of a described id, in its own unit; false for an id the table does
// not describe. The rows are in id order: a binary search, no allocation.
bool qvParameterRange(int id, float& minimum, float& maximum) noexcept;
// A value held to a range: NaN and infinities become 0.5 and a denormal 0 (the
// system's value cleaning), then the result is clamped to minimum..maximum.
float qvHeldToRange(float value, float minimum, float maximum) noexcept;
// The step a float gives an int parameter: a hundredth over, so that a value
// that came from a step (a host's position of it, a knob's) lands on it.
inline int qvStepOf(float value) noexcept
{
    const double v = static_cast<double>(value) + 0.01;
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(std::floor(v));
}
// A value of id held to id's range in the table (as qvHeldToRange); unchanged for
// an id the table does not describe. The gate of modules that declare no rows.
float qvHeldToParameterRange(int id, float value) noexcept;

// The table is built once, on first use (the engine's construction): the
// catalogue is registered with a gatherer for the thread, and each module's
// registration hands it the facts its rows name.
std::vector<const qvParamFacts*>* qvParamFactsGatherer() noexcept;

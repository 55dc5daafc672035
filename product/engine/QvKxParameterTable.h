// The product's table of program-wide parameter ids: names, ranges, value types
// and the host-index order of the automatable ones.
#pragma once

struct qvParameterRow {
    int id;
    const char* name;
    const char* shortName;  // null: none
    float minimum;
    float maximum;
    int type;  // QEL_PARAM_TYPE_INT, _FLOAT or _BOOL (1, 2, 4)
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
// A value of id held to id's range in the table (as qvHeldToRange); unchanged for
// an id the table does not describe. The gate of modules that declare no rows.
float qvHeldToParameterRange(int id, float value) noexcept;

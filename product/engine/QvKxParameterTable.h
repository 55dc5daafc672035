// The product's table of program-wide parameter ids: names, ranges, value types
// and the host-index order of the automatable ones.
#pragma once

struct qvParameterRow {
    int id;
    const char* name;
    const char* shortName;  // null: none
    float minimum;
    float maximum;
    int type;  // 1 integer, 2 float, 4 boolean
};

// The described ids (157), in id order.
const qvParameterRow* qvParameterRows(int& count);
// Parameter ids in host-index order (33).
const int* qvAutomatableIds(int& count);
// Whether an id has a host automation index (only those may be sent to the host).
bool qvIsAutomatable(int id);

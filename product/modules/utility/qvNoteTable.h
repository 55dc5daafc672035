// The tuners' equal-tempered note table: entry k lies k semitones above the A
// four octaves below the reference, named by its step and an octave number
// that goes up at every A ("A 0" ... "G# 7").
#pragma once

#include <cmath>

struct qvNoteEntry {
    double frequency;  // Hz
    char name[8];      // zero-terminated
};

class qvNoteTable {
public:
    static constexpr int kNotes = 96;

    // Builds the table for a reference A in Hz. A reference that is not a
    // positive finite number leaves the table as it was (no zero or negative
    // entry ever reaches a logarithm) and answers false.
    bool build(double reference) noexcept;

    // Nearest entry to a frequency: the lowest entry at or above it, or the one
    // below when that is strictly nearer (ties go to the lower note); the top
    // entry for a frequency above every entry. Distances are compared in S.
    template <typename S>
    int nearest(S hz) const noexcept
    {
        int k = 0;
        while (k < kNotes && entries[k].frequency < static_cast<double>(hz)) ++k;
        if (k == 0) return 0;
        if (k == kNotes) return kNotes - 1;
        const S below = static_cast<S>(std::fabs(entries[k - 1].frequency - static_cast<double>(hz)));
        const S above = static_cast<S>(std::fabs(entries[k].frequency - static_cast<double>(hz)));
        return below > above ? k : k - 1;
    }

    qvNoteEntry entries[kNotes + 1] = {};  // one spare entry for tables that add a rest
};

// Cents from b to a (positive when a is higher; 0 when equal, not a number or
// not positive),
// with the logarithm of the ratio taken in S and the scaling in double precision.
template <typename S>
inline S qvCents(S a, S b) noexcept
{
    if (!(a > S(0)) || !(b > S(0)) || a == b) return S(0);
    const S ratio = a > b ? a / b : b / a;
    const double cents = 1200.0 * static_cast<double>(std::log(ratio)) / std::log(2.0);
    return static_cast<S>(a > b ? cents : -cents);
}

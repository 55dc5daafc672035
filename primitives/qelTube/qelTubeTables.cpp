// Built-in tube types and tone characters. Checked against their source by
// tools/transcription/check_tube_tables.py.

#include "primitives/qelTube/qelTubeSet.h"

// clang-format off
const qelTubeTypeConstants kQelTubeTypes[kQelTubeTypeCount] = {
    // editor name,                      triode, mu,     ex,     kg1,    kp,     kvb,   Rp kOhm, Cgk pF, Cgp pF
    {"6DJ8 Triode",                      true,   28.0f,  1.3f,   330.0f, 320.0f, 300.0f, 5.0f,   2.3f,  2.4f},  // 0
    {"12AX7 / ECC83 Triode (Syl)",       true,   100.0f, 1.325f, 1613.1f, 774.41f, 322.5f, 62.5f, 2.3f, 2.4f},  // 1
    {"12AU7 Triode",                     true,   19.82f, 1.191f, 1044.6f, 89.34f, 514.8f, 7.0f,  2.1f,  2.1f},  // 2
    {"6550 Pentode",                     false,  7.9f,   1.35f,  890.0f, 60.0f,  24.0f,  1.5f,   15.0f, 1.5f},  // 3
    {"7025 Triode",                      true,   103.44f, 1.1245f, 1515.0f, 903.0f, 99.2f, 62.5f, 2.3f, 2.4f},  // 4
    {"12AT7 Triode",                     true,   67.49f, 1.234f, 419.1f, 213.96f, 300.0f, 12.0f, 2.3f,  2.9f},  // 5
    {"12AU7A Triode",                    true,   19.3f,  1.247f, 1263.8f, 112.98f, 300.0f, 7.0f, 2.3f,  2.3f},  // 6
    {"KT88 Pentode",                     false,  9.11f,  1.067f, 290.9f, 41.51f, 33.5f,  1.2f,   16.5f, 1.9f},  // 7
    {"EL84 Pentode",                     false,  19.21f, 1.35f,  570.0f, 50.17f, 46.6f,  3.0f,   6.5f,  1.4f},  // 8
    {"6L6GB Pentode",                    false,  8.77f,  1.265f, 1210.3f, 47.5f, 11.6f,  2.0f,   12.5f, 1.6f},  // 9
    {"6L6GC / 5881 Pentode",             false,  9.32f,  1.019f, 518.0f, 48.57f, 24.2f,  2.0f,   11.5f, 1.6f},  // 10
    {"6J5 / 6C5 Triode",                 true,   20.9f,  1.108f, 1044.6f, 192.86f, 300.0f, 7.0f, 4.1f,  4.1f},  // 11
    {"KT66 Triode mode",                 true,   8.49f,  1.463f, 1585.3f, 69.37f, 540.4f, 2.0f,  8.0f,  9.0f},  // 12
    {"KT66 Pentode mode",                false,  14.9f,  1.35f,  754.4f, 27.32f, 33.5f,  2.2f,   16.0f, 2.0f},  // 13
    {"6V6GT Pentode",                    false,  19.53f, 1.336f, 773.6f, 97.11f, 15.4f,  3.0f,   11.5f, 1.6f},  // 14
    {"EL34 Pentode",                     false,  11.0f,  1.336f, 773.6f, 97.11f, 15.4f,  1.7f,   11.5f, 1.6f},  // 15
    {"12AX7 / ECC83 Triode (Sov)",       true,   100.0f, 1.4f,   1060.0f, 600.0f, 300.0f, 62.5f, 2.3f,  2.4f},  // 16
    {"12AX7 / ECC83 Triode (Custom)",    true,   90.0f,  1.325f, 1613.1f, 774.41f, 322.5f, 62.5f, 2.3f, 2.4f},  // 17
};

// Type codes: 1 equaliser, 3 high shelf, 4 low pass.
const qelTubeCharacter kQelTubeCharacters[kQelTubeCharacterCount] = {
    // editor name,           pre: type, Hz, dB, Q            post: type, Hz, dB, Q
    {"Neutral",            {1, 2300.0f, -4.0f, 0.3f},  {1, 2300.0f, 4.0f, 0.3f}},    // 0
    {"Mellow",             {3, 2500.0f, 3.0f, 0.2f},   {3, 2500.0f, -8.0f, 0.2f}},   // 1
    {"Bright",             {1, 4400.0f, -8.0f, 0.35f}, {1, 4400.0f, 12.0f, 0.35f}},  // 2
    {"Round",              {1, 620.0f, -6.0f, 0.3f},   {1, 620.0f, 6.0f, 0.3f}},     // 3
    {"Clean",              {1, 1430.0f, 0.0f, 0.3f},   {1, 1430.0f, -3.0f, 0.5f}},   // 4
    {"No character",       {1, 100.0f, 0.0f, 0.7f},    {1, 1000.0f, 0.0f, 0.7f}},    // 5
    {"Lively",             {1, 3400.0f, -8.0f, 0.35f}, {1, 3400.0f, 8.0f, 0.35f}},   // 6
    {"Emphasize Bass 1",   {1, 200.0f, 8.0f, 0.5f},    {1, 200.0f, -8.0f, 0.5f}},    // 7
    {"Emphasize Bass 2",   {1, 300.0f, 8.0f, 0.5f},    {1, 300.0f, -4.0f, 0.25f}},   // 8
    {"Emphasize Bass 3",   {1, 400.0f, 8.0f, 0.5f},    {1, 600.0f, -4.0f, 0.35f}},   // 9
    {"Emphasize Mid 1",    {1, 500.0f, 8.0f, 0.5f},    {1, 500.0f, -8.0f, 0.5f}},    // 10
    {"Emphasize Mid 2",    {1, 600.0f, 8.0f, 0.5f},    {1, 600.0f, -4.0f, 0.25f}},   // 11
    {"Emphasize Mid 3",    {1, 700.0f, 8.0f, 0.5f},    {1, 1400.0f, -8.0f, 0.75f}},  // 12
    {"Emphasize Treble 1", {3, 4000.0f, 18.0f, 0.5f},  {4, 4000.0f, 0.0f, 0.7f}},    // 13
    {"Emphasize Treble 2", {3, 2000.0f, 18.0f, 0.5f},  {4, 2000.0f, 0.0f, 0.7f}},    // 14
    {"Emphasize Treble 3", {3, 1400.0f, 12.0f, 0.5f},  {4, 2900.0f, 0.0f, 1.0f}},    // 15
};
// clang-format on

const char* qelTubeTypeName(int type)
{
    // Both ends are tested before the table is indexed, since a stored record may carry a tubeType
    // outside the table. The type is the row number: 0 gives "6DJ8 Triode", 17 gives "12AX7 /
    // ECC83 Triode (Custom)", while -1 and 18 give the empty string. The result points at a string
    // literal, so a caller may keep it for the life of the program but must not free or change it.
    return type >= 0 && type < kQelTubeTypeCount ? kQelTubeTypes[type].editorName : "";
}

// Looks up the row whose number a record stores in its character field. Moving a row would
// therefore change the tone of saved records, and the template loader relies on row 5 being "No
// character". A new row belongs at the end, with kQelTubeCharacterCount raised to match: if the
// count is raised without a row, the code still compiles, but the missing row is zero-filled and
// its name is a null pointer.
const char* qelTubeCharacterName(int character)
{
    // The range test comes first and short-circuits, so the table is not read for a bad index. For
    // example, 5 gives "No character", 15 gives "Emphasize Treble 3", and 16 or -1 gives the empty
    // string. No row has an empty name, so an empty result tells the caller that the number was
    // out of range.
    return character >= 0 && character < kQelTubeCharacterCount ? kQelTubeCharacters[character].editorName : "";
}

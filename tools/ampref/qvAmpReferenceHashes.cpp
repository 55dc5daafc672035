// Hashes of the frozen reference renders, as printed by ampref.
#include "tools/ampref/qvAmpReference.h"

const uint64_t kQvAmpReferenceHashes[9][2] = {
    {0x3e1567d137581c62ull, 0x8dc8b23d3bd41d26ull},
    {0x93cc8c800edb3fa1ull, 0x43fe5495a414ea76ull},
    {0x16369e5ddde4539cull, 0x292d750e6a698f0bull},
    {0x03a46aff2f1ac0f7ull, 0xf2b0b7369c899eb4ull},
    {0x667ac9c5debb9bd8ull, 0x3488b9529db77349ull},
    {0x7572438a39e4874bull, 0x307d74812026341eull},
    {0x4d44e5b7f98daddeull, 0x49746320e043c4bdull},
    {0xf4ae9e7747fc1988ull, 0x3aef7946d45dbaccull},
    {0x2d868491c818928aull, 0x77b06565b120edd4ull},
};

// The 32-bit modules' own renders, pinned when the tube stage started rounding
// at signal scale (table positions from the settled operating point, plate
// values less the idle plate level): from then on they differ from the frozen
// float code by its rounding (-23 to -67 dB sample by sample) and keep their
// sound by a listener's measures (soundrule), not by a sample bound.
const uint64_t kQvAmpCurrentFloatHashes[9] = {
    0x7f8f458594fbe18bull, 0x35bbc8d7e0057d43ull, 0xac0b87324f9df7f0ull,
    0x9f4fccd9c20cc24eull, 0xe9849652f72ec0e9ull, 0x9e9a43374f843dd8ull,
    0xabb6fea0365df2d8ull, 0x0e7d406cba9e31d6ull, 0x981312687ff89ca8ull,
};

// Limits every fuzz target runs under: an input that takes longer or allocates
// more is a finding.
#pragma once

// libFuzzer's time limit for one input (a run by hand may pass its own -timeout).
constexpr int kFuzzTimeoutSeconds = 5;
// The seed replay runs as an ordinary test, on whatever machine runs the suite
// (two loaded cores, a sanitizer build): its limit only catches an input that
// hangs, so it is far above what any seed takes anywhere.
constexpr int kFuzzReplayTimeoutSeconds = 300;
constexpr int kFuzzRssLimitMb = 2048;    // the whole process
constexpr int kFuzzMallocLimitMb = 512;  // one allocation

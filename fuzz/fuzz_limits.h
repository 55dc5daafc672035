// Limits every fuzz target runs under, in libFuzzer and in the corpus replay: an
// input that takes longer or allocates more is a finding.
#pragma once

constexpr int kFuzzTimeoutSeconds = 5;
constexpr int kFuzzRssLimitMb = 2048;    // the whole process
constexpr int kFuzzMallocLimitMb = 512;  // one allocation

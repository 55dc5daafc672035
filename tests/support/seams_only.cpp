// Quiet seams for fuzz replays and benchmarks: messages are recorded, never shown.
#include "tests/support/qvTest.h"

namespace {
struct InstallSeams {
    InstallSeams() { qvtest::installSeams(); }
} g_installSeams;
}  // namespace

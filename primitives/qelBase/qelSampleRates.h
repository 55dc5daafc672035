// Sample rates the engine runs at: a host's rate is held to them, and an
// impulse file stating another is refused.
#pragma once

constexpr float kQelLowestSampleRate = 8000.0f;
constexpr float kQelHighestSampleRate = 768000.0f;

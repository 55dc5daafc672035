// The cabinet, speaker and microphone records edited by the cabinet editors of
// the tweak window. No processing block reads them yet.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#pragma pack(push, 1)

// Inner size of a speaker cabinet. Sizes are stored in units of 39.0625 inches
// (stored = inches * 2.56 / 100).
struct CABINETBOX_SET {
    float32le height;
    float32le width;
    float32le depth;
    int32le speakers;  // 1, 2 or 4
};

// The speaker model: 0 none, 1..8 the speaker editor's models in list order.
struct SPEAKER_MODEL_SET {
    int32le speakerType;
};

// The virtual microphone in front of the speaker.
struct MIKING_SET {
    float32le distance;  // fifths of an inch (stored = inches * 20 / 100)
    float32le position;  // 0 at the cone .. 1 at the speaker's edge
    float32le angle;     // radians between the two microphones in stereo
    int32le present;     // 1 a model is chosen, 0 none
    int32le model;       // 0..19; kept while present is 0
};

#pragma pack(pop)

static_assert(sizeof(CABINETBOX_SET) == 16, "stored layout");
static_assert(sizeof(SPEAKER_MODEL_SET) == 4, "stored layout");
static_assert(sizeof(MIKING_SET) == 20, "stored layout");

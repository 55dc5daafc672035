// The effVendorSpecific calls our own wrappers send the VST 2 effect: the index
// that marks them ("Qlsx") and what each value asks.
#pragma once

#include <cstdint>

constexpr int32_t kQelVendorSpecificIndex = 0x516C7378;

enum qelVendorCall : intptr_t {
    kQelVendorGuiOffsetX = 0,   // opt: the editor's offset in the host's window
    kQelVendorGuiOffsetY = 1,   // opt
    kQelVendorRefreshArea = 2,  // ptr: an ERect to draw again
    kQelVendorLog = 3,          // ptr: a line for the session log
    kQelVendorGuiOverrides = 4, // ptr: the editor's overrides, a text (none with no pointer)
    kQelVendorUnderRtas = 5,    // the effect runs inside another format's wrapper
};

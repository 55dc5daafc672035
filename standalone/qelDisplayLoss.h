// The session's end as the X server's: when the display connection breaks, the
// toolkit ends the process at once, in its own handler, with no way back to the
// event loop. A keeper runs there first.
#pragma once

// Runs keep (on the GUI thread, once) when the display connection is lost, before the
// toolkit's own handler ends the process. Call after the toolkit has opened its display.
void qelOnDisplayLost(void (*keep)());

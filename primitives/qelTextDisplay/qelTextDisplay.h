// Read-only display of up to eight rows of text over a skin background.
#pragma once

class qelTextDisplay;

// File dialog confined to a root folder.
#pragma once

class qelFileSelector;

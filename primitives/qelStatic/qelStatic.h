// Skinned static bitmap and static text.
#pragma once

class qelStaticBitmap;
class qelStaticText;

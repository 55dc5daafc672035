// Skinned progress bar drawn from two images.
#pragma once

class qelSimpleProgress;

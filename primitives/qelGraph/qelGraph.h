// Plot control: eight data sets on two scales, and the plot dialog.
#pragma once

class qelGraph;
class qelAutoGraph;

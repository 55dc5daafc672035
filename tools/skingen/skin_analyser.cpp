// The frequency analyser's panel: the spectrum graph, the axis-warp and
// level-offset sliders and the hold, mean, live and slow switches. The switch
// and slider assets are the effect panels'.
#include "tools/skingen/skinDraw.h"
#include "tools/skingen/skinPanel.h"

#include <string>

namespace {

using namespace skingen;

constexpr int kSwitchType = 44;
constexpr int kSwitchW = 40;
constexpr int kSwitchH = 24;
constexpr int kSliderType = 0;

Control sticky(const char* id, int x, int y, const char* label)
{
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label,
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kSwitchType) +
                "</Type><STICKY>1</STICKY><midiAware>1</midiAware>"};
}

Control slider(const char* id, int y, const char* label, float minimum, float maximum, float value, const char* tip)
{
    return {"qelSlider", id, 560, y, 110, 22, label,
            controlRange(minimum, maximum, value, false) + "<BITMAP_PATH>skins</BITMAP_PATH><Type>" +
                std::to_string(kSliderType) + "</Type><qelToolTip>" + tip + "</qelToolTip><midiAware>1</midiAware>"};
}

Panel analyserPanel()
{
    return {"utl_fanalyzer", "IDS_UTL_FANALYZER_GUI", "FREQUENCY ANALYSER", 260, 0x283038,
            {
                {"qelGraph", "IDS_GRAPH", 16, 28, 520, 222, "",
                 "<BITMAP_PATH>skins</BITMAP_PATH><TYPE>0</TYPE><ALINEARITY_X>6</ALINEARITY_X>"},
                slider("IDS_ALINEARITY", 40, "FREQUENCY WARP", -1, 20, 6, "%.1f"),
                slider("IDS_DB_OFFSET", 92, "LEVEL OFFSET", -60, 60, 0, "%.0f dB"),
                sticky("IDS_HOLD1", 552, 144, "HOLD 1"),
                sticky("IDS_HOLD2", 600, 144, "HOLD 2"),
                sticky("IDS_HOLD3", 648, 144, "HOLD 3"),
                sticky("IDS_BUILD_MEAN", 552, 196, "MEAN"),
                sticky("IDS_REALTIME", 600, 196, "LIVE"),
                sticky("IDS_SLOW", 648, 196, "SLOW"),
                // Not part of the panel: it removes this control when it finds it.
                sticky("IDS_STEREODIFF", 700, 196, ""),
            }};
}

void drawAnalyserSkin(const std::string& root)
{
    const Panel panel = analyserPanel();
    drawBackground(root + "/skins", panel);
    addXrc(xrcPanel(panel));
}

const bool registered = registerArea("analyser", &drawAnalyserSkin);

}  // namespace

// Data, axes and mappings of the plot control, kept apart from any window so the
// arithmetic runs and is tested without a display.
#pragma once

#include <wx/string.h>

#include <vector>

struct qelGraphColour {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
};

struct qelGraphPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// One data set: samples evenly spaced over its scale's x range.
struct DATA_HOLD {
    std::vector<float> values;          // the samples; empty until set
    int count = 0;                      // number of samples
    qelGraphColour colour;              // curve colour unless the scale's colour is set
    int scale = 0;                      // 0 or 1
    bool shown = true;
    std::vector<qelGraphPoint> points;  // cached curve in plot-area pixels
    bool pointsValid = false;           // false: rebuilt on the next compose
    int pointCount = 0;
    float peak = 1.0f;                  // largest magnitude, 1 when all samples are 0
    float inversePeak = 1.0f;
};

struct VALUE_ANNOTATION {
    float x = 0.0f;
    float y = 0.0f;
    wxString text;  // empty: free slot
    int scale = 0;  // 0 or 1: annotated point of that scale; other values: legend line only
};

class qelGraphData {
public:
    static constexpr int kDataSets = 8;
    static constexpr int kAnnotations = 12;

    qelGraphData();

    // Control size in pixels; the plot area of scale s is this less the margins.
    int controlWidth = 0;
    int controlHeight = 0;

    bool templateStale = true;
    bool envelopeMode = false;
    bool normalise = false;
    VALUE_ANNOTATION annotations[kAnnotations];
    bool hideCurves = false;
    float linearityX[2];
    float linearityY[2];  // stored only: y mappings are linear
    int marginX[2];
    int marginY[2];
    bool autoRangeY[2];
    float minY[2], maxY[2];
    float minX[2], maxX[2];
    wxString unitX[2], unitY[2];
    float zoomMinX[2], zoomMaxX[2];
    float zoomMinY[2], zoomMaxY[2];
    DATA_HOLD dataSets[kDataSets];
    float visibleMinX = -1000000.0f;
    float visibleMaxX = 1000000.0f;
    int dragStartX = 0, dragEndX = 0, dragStartY = 0, dragEndY = 0;

    // Copies the samples (doubles win when both are given); null or count 0 hides
    // the set. Recomputes the y range of scales with autoRangeY.
    void storeData(const float* floats, const double* doubles, int count, int set, qelGraphColour colour,
                   int scale);

    // First free slot of the twelve; false when all are in use (the text is dropped).
    bool addAnnotation(float x, float y, const wxString& text, int scale);
    void clearAnnotations();
    bool hasAnnotations() const { return !annotations[0].text.empty(); }

    // Defaults of everything except the data sets and the unit texts.
    void resetAxes();

    int plotWidth(int scale) const { return controlWidth - 2 * marginX[scale]; }
    int plotHeight(int scale) const { return controlHeight - 2 * marginY[scale]; }

    // Mappings between values and plot-area pixels (top-left origin, y downwards).
    float xValue2Pixel(float x, int scale) const;
    float xPixel2Value(float px, int scale) const;
    float yValue2Pixel(float y, int scale) const;
    float yPixel2Value(float py, int scale) const;
    float xValue2Bin(float x, int set, int scale) const;
    float xBin2Value(float bin, int set, int scale) const;
    static float getLinearity(float p, float a);
    static float getInverseLinearity(float p, float a);

    // Visible x and y ranges and the effective x warp of a scale (zoom included).
    // An empty or non-finite range is widened so that no mapping divides by zero.
    void xRange(int scale, float& lo, float& hi, float& warp) const;
    void yRange(int scale, float& lo, float& hi) const;

    // Sample i of a set, normalised when `normalise` is on.
    float sample(int set, int i) const;

    // The points -dB below sample `bin` of set 0, searched in set s.
    bool findBoundariesDB(int bin, float& lower, float& upper, float dB, int s) const;

    // SI-prefixed number text ("%.2f" by default, "0.0" for zero). The format
    // must hold exactly one floating conversion; anything else falls back to
    // "%.2f", so text from a caller is never used as a format as it stands.
    static wxString getStringFromNumber(float x, const wxString& unit = wxString(),
                                        wxString format = wxString());
    // Tick label texts of the template.
    static wxString yLabel(float value);
    static wxString xLabel(float value);
    // Grid intervals over an extent of pixels at the given spacing.
    static int gridIntervals(int extent, int spacing) { return extent > 0 ? extent / spacing + 1 : 1; }

    // Rebuilds the cached curve of a set for its scale.
    void buildCurve(int set);
    void invalidateCurves();

    // Zooms both scales to the band between two control-pixel corners; false for a
    // band of zero width or height.
    bool zoomToBand(int x1, int y1, int x2, int y2);
    void zoomOutFull();

    // Cursor read-out text for a pointer at control pixel (x, y); empty outside the
    // plot area of scale 0 or without samples in set 0.
    wxString cursorReadout(int x, int y) const;

private:
    bool validSet(int set) const { return set >= 0 && set < kDataSets; }
    static int validScale(int scale) { return scale == 1 ? 1 : 0; }
};

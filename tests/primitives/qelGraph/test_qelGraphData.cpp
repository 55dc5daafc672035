/*
 * Exercises the data side of a graph control: the mapping between axis values and pixels, the
 * stored data sets, the curves built from them, zooming, text and axis ticks. The axis limits,
 * zoom limits and warp are shared state that the mapping reads on each call, so the tests set them
 * before they build curves or ask for readouts. Samples enter through storeData, which also
 * updates peaks and automatic ranges; buildCurve then turns a set into points, while
 * findBoundariesDB and cursorReadout look the samples up again. The tick functions stand apart and
 * take their range, and where needed a pixel mapping, as arguments.
 */
#include "primitives/qelGraph/qelGraphData.h"
#include "primitives/qelGraph/qelGraphTicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A 490 x 400 control with 45-pixel margins: a 400 x 310 plot area.
qelGraphData makeGraph()
{
    // The axis limits stay at their defaults, 0 .. 1 on each axis, which the first mapping test
    // relies on: 0.25 of 400 pixels is 100.
    qelGraphData g;
    g.controlWidth = 490;
    g.controlHeight = 400;
    return g;
}

TEST(GraphMapping, LinearScaleMapsBothWays)
{
    qelGraphData g = makeGraph();
    EXPECT_FLOAT_EQ(g.xValue2Pixel(0.25f, 0), 100.0f);
    EXPECT_FLOAT_EQ(g.xPixel2Value(100.0f, 0), 0.25f);
    // A linear scale extrapolates outside the plot area.
    EXPECT_FLOAT_EQ(g.xPixel2Value(-40.0f, 0), -0.1f);
    // Pixels count downwards from the top edge, so the upper limit sits at 0 and the lower limit
    // at 310.
    EXPECT_FLOAT_EQ(g.yValue2Pixel(1.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(g.yValue2Pixel(0.0f, 0), 310.0f);
    EXPECT_FLOAT_EQ(g.yPixel2Value(155.0f, 0), 0.5f);
}

TEST(GraphMapping, WarpEightOverAudioRange)
{
    qelGraphData g = makeGraph();
    g.linearityX[0] = 8.0f;
    g.maxX[0] = 22050.0f;
    // The expected pixels are 400 * ln(1 + u * (e^8 - 1)) / 8 with u = value / 22050. For 1000 Hz
    // that is ln(136.15) * 50 = 245.7, where a linear scale would give 18.
    struct Case {
        float value, pixel;
    } cases[] = {{1000.0f, 245.7f}, {11025.0f, 365.4f}, {100.0f, 133.8f}};
    for (const Case& c : cases) {
        const float px = g.xValue2Pixel(c.value, 0);
        EXPECT_NEAR(px, c.pixel, 0.05f) << c.value;
        EXPECT_NEAR(g.xPixel2Value(px, 0), c.value, c.value * 1e-4f) << c.value;
    }
    // A warped scale clamps to its range outside the plot area.
    EXPECT_FLOAT_EQ(g.xPixel2Value(-10.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(g.xPixel2Value(410.0f, 0), 22050.0f);
}

TEST(GraphMapping, LinearityFunctionsAreInverse)
{
    // The ends 0 and 1 must map to themselves for every warp; the points between check the round
    // trip on gentle and strong bends.
    for (float a : {0.5f, 2.0f, 8.0f})
        for (float p : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
            EXPECT_NEAR(qelGraphData::getLinearity(qelGraphData::getInverseLinearity(p, a), a), p, 1e-5f);
    // A negative warp leaves the position unchanged as well.
    EXPECT_FLOAT_EQ(qelGraphData::getLinearity(0.3f, -1.0f), 0.3f);
    // A warp of 0 is linear instead of mapping every pixel to the start.
    EXPECT_FLOAT_EQ(qelGraphData::getLinearity(0.3f, 0.0f), 0.3f);
}

TEST(GraphMapping, ZoomToHalfHalvesTheWarp)
{
    qelGraphData g = makeGraph();
    g.linearityX[0] = 8.0f;
    g.maxX[0] = 22050.0f;
    g.zoomMinX[0] = 0.0f;
    g.zoomMaxX[0] = 11025.0f;
    float lo, hi, warp;
    // xRange gives the limits in force and scales the warp by the visible share of the axis: 8 *
    // 11025 / 22050 = 4.
    g.xRange(0, lo, hi, warp);
    EXPECT_FLOAT_EQ(warp, 4.0f);
    EXPECT_FLOAT_EQ(hi, 11025.0f);
}

TEST(GraphMapping, EmptyRangesAreWidenedNotNaN)
{
    qelGraphData g = makeGraph();
    g.minY[0] = g.maxY[0] = -12.0f;
    g.minX[0] = g.maxX[0] = 5.0f;
    EXPECT_TRUE(std::isfinite(g.yValue2Pixel(-12.0f, 0)));
    // An empty range is widened evenly around its value, which puts the value in the middle: 310 /
    // 2 = 155.
    EXPECT_NEAR(g.yValue2Pixel(-12.0f, 0), 155.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(g.xValue2Pixel(5.0f, 0)));
    EXPECT_TRUE(std::isfinite(g.xPixel2Value(10.0f, 0)));
    // Zero needs a case of its own, since widening in proportion to the value would leave the
    // range empty.
    g.minY[0] = g.maxY[0] = 0.0f;
    EXPECT_NEAR(g.yValue2Pixel(0.0f, 0), 155.0f, 1e-3f);
    // A plot area of no width maps without dividing by zero.
    g.controlWidth = 90;
    EXPECT_TRUE(std::isfinite(g.xPixel2Value(3.0f, 0)));
}

// Samples are spread over the axis limits and not the zoomed part, so zooming must not change
// which sample belongs to a value.
TEST(GraphMapping, BinsUseTheFullRangeAndClamp)
{
    qelGraphData g = makeGraph();
    std::vector<float> v(100, 0.0f);
    g.storeData(v.data(), nullptr, 100, 0, {}, 0);
    g.minX[0] = 10.0f;
    g.maxX[0] = 20.0f;
    g.zoomMinX[0] = 12.0f;
    g.zoomMaxX[0] = 13.0f;
    // 100 samples over 10 .. 20 lie 0.1 apart. 5 is below the range and clamps to bin 0; 20 would
    // be bin 100 and clamps to 99; 15.05 falls at 50.5 and gives bin 50.
    EXPECT_FLOAT_EQ(g.xValue2Bin(5.0f, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(g.xValue2Bin(20.0f, 0, 0), 99.0f);
    EXPECT_FLOAT_EQ(g.xValue2Bin(15.05f, 0, 0), 50.0f);
    EXPECT_FLOAT_EQ(g.xBin2Value(99.0f, 0, 0), 19.9f);
}

TEST(GraphData, PeakAndArrayReuse)
{
    qelGraphData g = makeGraph();
    std::vector<float> zeros(10, 0.0f);
    g.storeData(zeros.data(), nullptr, 10, 2, {}, 0);
    // All-zero data gets a peak of 1, which keeps the inverse finite.
    EXPECT_FLOAT_EQ(g.dataSets[2].peak, 1.0f);
    EXPECT_FLOAT_EQ(g.dataSets[2].inversePeak, 1.0f);
    const float three[] = {0.5f, -2.0f, 1.0f};
    const double threeD[] = {4.0, 1.0, 1.0};
    g.storeData(three, nullptr, 3, 2, {}, 1);
    // The peak is the largest magnitude, so -2 counts as 2.
    EXPECT_FLOAT_EQ(g.dataSets[2].peak, 2.0f);
    EXPECT_FLOAT_EQ(g.dataSets[2].inversePeak, 0.5f);
    EXPECT_EQ(g.dataSets[2].scale, 1);
    g.storeData(three, threeD, 3, 2, {}, 1);
    EXPECT_FLOAT_EQ(g.dataSets[2].values[0], 4.0f);  // doubles win
    // With neither array given the set is hidden, yet its count of 3 stays.
    g.storeData(nullptr, nullptr, 3, 2, {}, 1);
    EXPECT_FALSE(g.dataSets[2].shown);
    EXPECT_EQ(g.dataSets[2].count, 3);
    // Out-of-range set indexes are ignored instead of writing past the array.
    g.storeData(three, nullptr, 3, 8, {}, 0);
    g.storeData(three, nullptr, 3, -1, {}, 0);
}

TEST(GraphData, AutoRangeScansEverySet)
{
    qelGraphData g = makeGraph();
    g.autoRangeY[1] = true;
    const float a[] = {0.2f, 0.4f};
    g.storeData(a, nullptr, 2, 3, {}, 1);
    // Set 0 empty: the running range starts at 1 .. -1 and takes in the samples.
    EXPECT_FLOAT_EQ(g.minY[1], 0.2f);
    EXPECT_FLOAT_EQ(g.maxY[1], 0.4f);
    const float high[] = {2.0f, 3.0f};
    g.storeData(high, nullptr, 2, 3, {}, 1);
    // Set 0 is still empty, so the range starts at 1 .. -1, and samples of 2 and 3 cannot lift the
    // lower limit above 1.
    EXPECT_FLOAT_EQ(g.minY[1], 1.0f);
    const float b[] = {-5.0f, 3.0f};
    // Stored on scale 0, yet the next store on scale 1 takes in its -5 and 3: the scan covers the
    // sets whatever scale they use.
    g.storeData(b, nullptr, 2, 0, {}, 0);
    g.storeData(a, nullptr, 2, 3, {}, 1);
    EXPECT_FLOAT_EQ(g.minY[1], -5.0f);
    EXPECT_FLOAT_EQ(g.maxY[1], 3.0f);
}

TEST(GraphData, AnnotationSlots)
{
    qelGraphData g = makeGraph();
    // There are twelve slots. A thirteenth annotation is refused and leaves the stored ones alone,
    // and after clearing, filling begins again at slot 0.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(g.addAnnotation(1, 2, wxString::Format("a%d", i), 0));
    EXPECT_FALSE(g.addAnnotation(1, 2, "thirteenth", 0));
    EXPECT_EQ(g.annotations[11].text, "a11");
    g.clearAnnotations();
    EXPECT_FALSE(g.hasAnnotations());
    EXPECT_TRUE(g.addAnnotation(3, 4, "again", 1));
    EXPECT_EQ(g.annotations[0].text, "again");
    EXPECT_EQ(g.annotations[0].scale, 1);
}

TEST(GraphText, NumbersWithSiPrefixes)
{
    // The prefix follows from the value before rounding: 999.999 stays without one and prints as
    // 1000.00, while 1000 becomes 1.00k. An empty format means two decimals, and zero gives "0.0"
    // whatever the format.
    struct Case {
        float value;
        const char* format;
        const char* text;
    } cases[] = {
        {1234.5f, "", "1.23k"},   {0.0f, "", "0.0"},       {0.0f, "%.4f", "0.0"},   {999.999f, "", "1000.00"},
        {1000.0f, "", "1.00k"},   {0.0005f, "", "500.00u"}, {-2.5f, "", "-2.50"},   {3000000.0f, "%.0f", "3M"},
        {0.25f, "", "250.00m"},   {2.0e9f, "", "2.00G"},
        // Formats that are not a single floating conversion fall back to "%.2f".
        {1.5f, "%s", "1.50"},     {1.5f, "%n%f", "1.50"},   {1.5f, "%.2f%.2f", "1.50"}, {1.5f, "%*f", "1.50"},
        {1.5f, "%.1f %%", "1.5 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelGraphData::getStringFromNumber(c.value, "%s%n", c.format), c.text) << c.value << " " << c.format;
}

TEST(GraphText, TickLabels)
{
    // The two axes change prefix at different points: the same 0.0005 reads 500.0u on the y axis
    // and 0.5m on the x axis.
    EXPECT_EQ(qelGraphData::yLabel(0.0005f), "500.0u");
    EXPECT_EQ(qelGraphData::xLabel(0.0005f), "0.5m");
    EXPECT_EQ(qelGraphData::xLabel(20000.0f), "20.0k");
    EXPECT_EQ(qelGraphData::yLabel(-3.0f), "-3.0");
    EXPECT_EQ(qelGraphData::xLabel(0.0f), "0.0");
}

TEST(GraphTemplate, GridIntervals)
{
    // 310 / 20 = 15.5 becomes 16 intervals, so the lines end up 19.375 pixels apart instead of 20;
    // 422 / 40 = 10.55 becomes 11. No length still gives one interval, so dividing by the count
    // stays possible.
    EXPECT_EQ(qelGraphData::gridIntervals(310, 20), 16);
    EXPECT_FLOAT_EQ(310.0f / 16, 19.375f);
    EXPECT_EQ(qelGraphData::gridIntervals(422, 40), 11);
    EXPECT_EQ(qelGraphData::gridIntervals(0, 40), 1);
}

TEST(GraphBoundaries, ThreeDbPointsAroundAPeak)
{
    qelGraphData g = makeGraph();
    // Ten samples over 0 .. 100 put bin n at 10 n.
    g.maxX[0] = 100.0f;
    //                 0      1      2      3     4      5      6      7      8      9
    const float v[] = {-9.0f, -5.0f, -2.0f, -1.0f, 0.0f, -1.0f, -2.5f, -3.0f, -5.0f, -9.0f};
    g.storeData(v, nullptr, 10, 0, {}, 0);
    float lower, upper;
    // From 0 dB at bin 4 the search goes outwards to the first sample at or below -3. On the left
    // -2 is not enough and -5 at bin 1 is, giving 10; on the right exactly -3 at bin 7 counts,
    // giving 70.
    EXPECT_TRUE(g.findBoundariesDB(4, lower, upper, 3.0f, 0));
    EXPECT_FLOAT_EQ(lower, 10.0f);
    EXPECT_FLOAT_EQ(upper, 70.0f);
    // Five samples lie 20 apart, and the level to reach is 1 - 3 = -2. Bin 2 with -3 gives 40 on
    // the left; nothing lies to the right of the peak, so the upper bound becomes -1 and the call
    // returns false.
    const float rising[] = {-9.0f, -6.0f, -3.0f, 0.0f, 1.0f};
    g.storeData(rising, nullptr, 5, 0, {}, 0);
    EXPECT_FALSE(g.findBoundariesDB(4, lower, upper, 3.0f, 0));
    EXPECT_FLOAT_EQ(lower, 40.0f);
    EXPECT_FLOAT_EQ(upper, -1.0f);
    EXPECT_FALSE(g.findBoundariesDB(7, lower, upper, 3.0f, 0));  // bin beyond the data
}

TEST(GraphCurves, SparseAndDenseCurves)
{
    qelGraphData g = makeGraph();
    std::vector<float> few(100);
    for (int i = 0; i < 100; ++i) few[static_cast<size_t>(i)] = 0.5f;
    g.storeData(few.data(), nullptr, 100, 0, {}, 0);
    g.buildCurve(0);
    // With fewer samples than pixel columns each sample gets a point, here 400 / 100 = 4 pixels
    // apart.
    ASSERT_EQ(g.dataSets[0].pointCount, 100);
    EXPECT_FLOAT_EQ(g.dataSets[0].points[1].x, 4.0f);
    EXPECT_FLOAT_EQ(g.dataSets[0].points[1].y, 155.0f);

    std::vector<float> many(10000, 0.25f);
    g.storeData(many.data(), nullptr, 10000, 1, {}, 0);
    g.buildCurve(1);
    // 10000 samples on 400 columns make 25 per column, which are reduced to one point each.
    EXPECT_EQ(g.dataSets[1].pointCount, 400);

    // Samples below the range sit on the bottom edge.
    std::vector<float> low(10, -5.0f);
    g.storeData(low.data(), nullptr, 10, 2, {}, 0);
    g.buildCurve(2);
    EXPECT_FLOAT_EQ(g.dataSets[2].points[0].y, 310.0f);

    // Four columns share each sample: one point per sample.
    std::vector<float> hundred(400, 0.0f);
    g.controlWidth = 1690;  // plot 1600 wide
    g.storeData(hundred.data(), nullptr, 400, 3, {}, 0);
    g.buildCurve(3);
    EXPECT_EQ(g.dataSets[3].pointCount, 400);
}

TEST(GraphCurves, VisibleWindowAndAnnotatedPeaks)
{
    qelGraphData g = makeGraph();
    g.maxX[0] = 22050.0f;
    g.linearityX[0] = 8.0f;
    std::vector<float> v(8192);
    // Every seventh sample is a spike, so a column that covers seven or more samples in a row is
    // sure to contain one.
    for (size_t i = 0; i < v.size(); ++i) v[i] = (i % 7 == 3) ? 0.9f : 0.1f;
    g.storeData(v.data(), nullptr, 8192, 0, {}, 0);
    g.visibleMinX = 10.0f;
    g.visibleMaxX = 30000.0f;
    g.buildCurve(0);
    for (int i = 0; i < g.dataSets[0].pointCount; ++i)
        EXPECT_GE(g.xPixel2Value(g.dataSets[0].points[static_cast<size_t>(i)].x, 0), 10.0f);

    // Near the right end many samples share a column; with annotations each
    // column shows its peak.
    g.visibleMinX = -1000000.0f;
    // Any annotation switches the columns to their peaks, so a label placed on a peak meets the
    // drawn curve. At the right end a column spans about 441 Hz, or some 160 samples.
    g.addAnnotation(1000.0f, 0.9f, "peak", 0);
    g.buildCurve(0);
    const qelGraphPoint last = g.dataSets[0].points[static_cast<size_t>(g.dataSets[0].pointCount - 2)];
    EXPECT_FLOAT_EQ(last.y, g.yValue2Pixel(0.9f, 0));

    g.envelopeMode = true;
    g.buildCurve(0);
    // The envelope can take two points per column, so 800 is the limit. Columns at the stretched
    // left end hold too few samples to reach it everywhere.
    EXPECT_GT(g.dataSets[0].pointCount, 400);
    EXPECT_LE(g.dataSets[0].pointCount, 800);
}

TEST(GraphZoom, BandZoomsBothScalesAndZoomOutRestores)
{
    qelGraphData g = makeGraph();
    EXPECT_FALSE(g.zoomToBand(100, 80, 160, 80));  // only horizontal
    // Worked out before the zoom, because zoomToBand changes the mapping these calls use. The band
    // is in control coordinates, so the 45-pixel margin comes off first.
    const float x60 = g.xPixel2Value(60 - 45, 0), x100 = g.xPixel2Value(100 - 45, 0);
    const float y200 = g.yPixel2Value(200 - 45, 0), y80 = g.yPixel2Value(80 - 45, 0);
    // Dragged from right to left: the corners may come in any order, and the smaller value still
    // becomes the lower limit. Pixel 200 lies below pixel 80, so it gives the lower y value.
    EXPECT_TRUE(g.zoomToBand(100, 80, 60, 200));
    EXPECT_FLOAT_EQ(g.zoomMinX[0], x60);
    EXPECT_FLOAT_EQ(g.zoomMaxX[0], x100);
    EXPECT_FLOAT_EQ(g.zoomMinY[0], y200);
    EXPECT_FLOAT_EQ(g.zoomMaxY[0], y80);
    // The grid and labels belong to the old limits, so a zoom has to mark them for redrawing.
    EXPECT_TRUE(g.templateStale);
    g.zoomOutFull();
    EXPECT_EQ(g.zoomMinX[1], 0.0f);
    EXPECT_EQ(g.zoomMaxY[0], 0.0f);
}

TEST(GraphReadout, CursorTextAndBandwidth)
{
    qelGraphData g = makeGraph();
    // 400 units on 400 pixels: one pixel is one unit, and each of the 40 samples covers ten.
    g.maxX[0] = 400.0f;
    g.minY[0] = -20.0f;
    g.maxY[0] = 5.0f;
    // The unit holds a conversion on purpose: it must appear in the text as it stands and never
    // act as a format.
    g.unitX[0] = "Hz%n";
    g.unitY[0] = "dB";
    std::vector<float> v(40, -10.0f);
    // Bins 15 to 25 form a plateau at 0 dB. The first samples 3 dB down are bins 14 and 26, hence
    // the bandwidth 140 - 260.
    for (int i = 15; i <= 25; ++i) v[static_cast<size_t>(i)] = 0.0f;
    g.storeData(v.data(), nullptr, 40, 0, {}, 0);
    EXPECT_TRUE(g.cursorReadout(10, 100).empty());  // in the margin
    const wxString tip = g.cursorReadout(45 + 200, 100);
    EXPECT_NE(tip.Find("Cursor position: 200.00Hz%n = "), wxNOT_FOUND) << tip;
    EXPECT_NE(tip.Find("Graph values: 200.00Hz%n = 0.0dB"), wxNOT_FOUND) << tip;
    EXPECT_NE(tip.Find("\nBandwidth: 140 - 260 Hz (+/-3dB)"), wxNOT_FOUND) << tip;

    // Now the level never drops to the left of the cursor, so the lower bound is shown as "<".
    for (int i = 0; i < 15; ++i) v[static_cast<size_t>(i)] = 0.0f;
    g.storeData(v.data(), nullptr, 40, 0, {}, 0);
    EXPECT_NE(g.cursorReadout(45 + 200, 100).Find("Bandwidth: < - 260 Hz"), wxNOT_FOUND);
    // The bandwidth line depends on the unit being exactly "dB"; a different case leaves it out.
    g.unitY[0] = "db";
    EXPECT_EQ(g.cursorReadout(45 + 200, 100).Find("Bandwidth"), wxNOT_FOUND);
}

}  // namespace

namespace {

// Axis ticks fall on round steps (1, 2 or 5 times a power of ten), zero among them
// whenever the range holds it; their texts carry the step's decimals and no more.
TEST(GraphTicks, RoundStepsAndTheirTexts)
{
    // The step is the smallest round one for which range / step does not exceed maxIntervals,
    // before any rounding. For -0.3853 .. 0.3422 with 3 intervals, 0.2 would give 3.64, so the
    // step is 0.5 and only 0 falls inside.
    const struct {
        double low, high;
        int maxIntervals;
        double step;
        std::vector<const char*> labels;
    } cases[] = {
        // The frequency-response view's dB axis: highest level -63 .. +1.
        {-23.3, 40.7, 8, 10.0, {"-20", "-10", "0", "10", "20", "30", "40"}},
        {-63.0, 1.0, 12, 10.0, {"-60", "-50", "-40", "-30", "-20", "-10", "0"}},
        // Its phase axis in radians.
        {-0.3853, 0.3422, 8, 0.1, {"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"}},
        {-0.3853, 0.3422, 3, 0.5, {"0.0"}},
        {-32.0, 32.0, 6, 20.0, {"-20", "0", "20"}},
        {0.0, 1.0, 5, 0.2, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {1.0, 0.0, 5, 0.2, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},  // either order
        {-0.015, 0.015, 6, 0.005, {"-0.015", "-0.010", "-0.005", "0.000", "0.005", "0.010", "0.015"}},
        {-1e-17, 0.4, 2, 0.2, {"0.0", "0.2", "0.4"}},  // no "-0.0"
        {100.0, 22050.0, 10, 5000.0, {"5000", "10000", "15000", "20000"}},
        {2.5, 7.5, 1, 5.0, {"5"}},
        {3.0, 3.0, 5, 0.0, {}},
    };
    for (const auto& c : cases) {
        const qelTicks ticks = qelRoundTicks(c.low, c.high, c.maxIntervals);
        EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.low << " .. " << c.high;
        std::vector<std::string> labels;
        for (double v : ticks.values) labels.push_back(std::string(qelTickLabel(v, ticks.step).utf8_str()));
        EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end())) << c.low << " .. " << c.high;
        if (ticks.step > 0.0) {
            // Rounding down forgives a quotient that comes out a hair above a whole number, as
            // 0.03 / 0.005 may.
            EXPECT_LE(std::floor((std::max(c.low, c.high) - std::min(c.low, c.high)) / ticks.step), c.maxIntervals);
        }
    }
    const double nan = std::nan("");
    // A limit that is NaN or infinite has no usable step, so there are no ticks at all.
    EXPECT_TRUE(qelRoundTicks(nan, 1.0, 5).values.empty());
    EXPECT_TRUE(qelRoundTicks(0.0, HUGE_VAL, 5).values.empty());
}

// The frequency axis of the measurement views: 0 .. 22050 Hz over 440 pixels,
// from linear to strongly warped. Every tick is a multiple of a round step of
// its decade, no two closer than the spacing, 0 and the decades marked where
// they fit, and the labels say the round values.
TEST(GraphTicks, AWarpedFrequencyAxisHasRoundTicksThatKeepTheirSpacing)
{
    const double high = 22050.0, width = 440.0, spacing = 40.0;
    const struct {
        double warp;  // the graph's linearity: 0 linear, larger more logarithmic
        std::vector<const char*> labels;
    } cases[] = {
        {0.0, {"0", "5k", "10k", "15k", "20k"}},  // 2 kHz would be 39.9 pixels
        {3.0, {"0", "1k", "2k", "5k", "10k", "20k"}},
        {4.5, {"0", "200", "500", "1k", "2k", "5k", "10k", "20k"}},  // the views' default
        {8.0, {"0", "10", "100", "1k", "10k"}},
        {12.0, {"0", "10", "100", "1k", "10k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warp);
        // The same warped scale the graph uses, written out here so the ticks are judged by an
        // independent mapping. Warp 0 needs the linear branch, as the formula would divide 0 by 0.
        const auto pixelOf = [&](double v) {
            const double u = v / high;
            return width * (c.warp > 0.0 ? std::log1p(u * std::expm1(c.warp)) / c.warp : u);
        };
        const std::vector<double> ticks = qelSpacedTicks(0.0, high, pixelOf, spacing);
        // Stops here on a short list, since front and back are read below.
        ASSERT_GE(ticks.size(), 5u);
        EXPECT_EQ(ticks.front(), 0.0);
        std::vector<std::string> labels;
        for (size_t i = 0; i < ticks.size(); ++i) {
            labels.push_back(std::string(qelTickLabelKilo(ticks[i]).utf8_str()));
            if (i > 0) {
                // With warp 8, 10 kHz falls at pixel 396.5 and 20 kHz at 434.6. The gap of 38.1 is
                // under the spacing, which is why that row ends at 10k.
                EXPECT_GE(pixelOf(ticks[i]) - pixelOf(ticks[i - 1]), spacing) << ticks[i];
            }
            // Zero has no decade, and its logarithm is not finite.
            if (ticks[i] == 0.0) continue;
            // A multiple of 1, 2 or 5 tenths of its decade, with at most two figures.
            const double decade = std::pow(10.0, std::floor(std::log10(ticks[i]) + 1e-9));
            // 2500 has decade 1000 and gives 25 tenths, a whole number; 2550 would give 25.5 and
            // fail.
            const double tenths = ticks[i] / (0.1 * decade);
            EXPECT_NEAR(tenths, std::round(tenths), 1e-9) << ticks[i];
        }
        if (!c.labels.empty()) {
            EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end()));
        }
        std::string all;
        for (const std::string& l : labels) all += l + " ";
        std::printf("warp %.1f: %s\n", c.warp, all.c_str());
        // The decades that have room are there.
        for (double decade : {1000.0, 10000.0})
            if (pixelOf(decade) - pixelOf(0.1 * decade) >= 2 * spacing) {
                // A decade is required only where it lies two spacings from its tenth. On the
                // linear axis 1000 Hz is about 18 pixels from 100 Hz and may be missing, while 10
                // kHz is about 180 from 1 kHz and may not.
                EXPECT_NE(std::find(ticks.begin(), ticks.end(), decade), ticks.end()) << decade;
            }
        // The top of the axis is marked, not left bare.
        EXPECT_LE(pixelOf(high) - pixelOf(ticks.back()), width / 2);
    }
    EXPECT_EQ(qelTickLabelKilo(2500.0), "2.5k");
    EXPECT_EQ(qelTickLabelKilo(50.0), "50");
    EXPECT_EQ(qelTickLabelKilo(0.5), "0.5");
    // A range starting below zero gives no ticks, nor does one with a NaN limit.
    EXPECT_TRUE(qelSpacedTicks(-1.0, high, [](double v) { return v; }, spacing).empty());
    EXPECT_TRUE(qelSpacedTicks(0.0, std::nan(""), [](double v) { return v; }, spacing).empty());
}

}  // namespace

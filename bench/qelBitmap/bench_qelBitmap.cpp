// Composing costs of one control face: the knob's rotated blit, the film strip's
// cross-fade and a background copy.
#include "primitives/qelBitmap/qelBitmap.h"

#include <benchmark/benchmark.h>

namespace {
// The casts keep only the low eight bits, so the pattern repeats on large bitmaps: x = 100 gives
// 300, stored as 44.
void fillPattern(qelBitmap& b)
{
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            b.setPixel(x, y, static_cast<unsigned char>(x * 3), static_cast<unsigned char>(y * 5),
                       static_cast<unsigned char>(x ^ y), static_cast<unsigned char>((x * y) & 255));
}

void BM_KnobRotatedBlit(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    qelBitmap source(2 * size, 2 * size), overlay(size, size), shadow(size, size), face(size, size);
    fillPattern(source);
    fillPattern(overlay);
    fillPattern(shadow);
    float angle = 0.0f;
    for (auto _ : state) {
        face.BlitRotatedOverlayBackground(&source, &overlay, &shadow, angle, 1.0f);
        // The angle moves a little after each blit, so the timing covers many angles and not one
        // fixed case.
        angle += 0.01f;
        benchmark::DoNotOptimize(face.pixels());
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_KnobRotatedBlit)->Arg(48)->Arg(96);

void BM_FilmStripCrossFade(benchmark::State& state)
{
    qelBitmap strip(64, 6400), face(64, 64);
    fillPattern(strip);
    int frame = 0;
    for (auto _ : state) {
        face.normal3(&strip, &strip, 0.5f, 0, 0, 64, 64, 0, frame * 64, 0, (frame + 1) * 64, 1.0f);
        // The strip holds 6400 / 64 = 100 frames and each pass reads frame and frame + 1. Wrapping
        // at 99 makes 98 and 99 the last pair, which ends on the strip's last row.
        frame = (frame + 1) % 99;
        benchmark::DoNotOptimize(face.pixels());
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_FilmStripCrossFade);

void BM_BackgroundCopy(benchmark::State& state)
{
    qelBitmap panel(480, 200), face(64, 64);
    fillPattern(panel);
    for (auto _ : state) {
        // The 64 x 64 area at 128, 52 ends at 192, 116, well inside the 480 x 200 panel. No item
        // count is set, so only the time per copy is reported.
        face.fastBlit2(&panel, 0, 0, 64, 64, 128, 52);
        benchmark::DoNotOptimize(face.pixels());
    }
}
BENCHMARK(BM_BackgroundCopy);
}  // namespace

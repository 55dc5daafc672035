// The tube editor's Bode run of a 12AX7 plate follower (20 record lengths of
// probe reports through the stage, then the response), and the presenter's
// import of a long simulator export. The run's budget is one second.

#include "primitives/qelBode/qelBodeFlogger.h"
#include "primitives/qelBode/qelMultipleBodePresenter.h"
#include "primitives/qelTube/qelTube.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void BodeRunOf12AX7Stage(benchmark::State& state)
{
    TUBE_SET record;
    qelcTube3<double, 1>::loadTemplate(1, record);
    for (auto _ : state) {
        // Logger and stage are made anew in each pass, so no record or circuit state carries over;
        // their construction and setup are part of the time.
        qelBodeFlogger<double, 1> logger;
        qelcTube3<double, 1> stage;
        stage.setup(44100.0f, &record);
        const int samples = 20 * logger.recordLength;
        for (int i = 0; i < samples; ++i) {
            // x starts at zero for each sample; the stage is fed what the first probe_line call
            // leaves in it, and the second call takes the stage's output.
            double x = 0.0;
            logger.probe_line(x, true, -1, nullptr);
            // Arithmetic on subnormal numbers can be many times slower on common processors, which
            // would distort the timing.
            if (std::fpclassify(x) == FP_SUBNORMAL) x = 0.0;
            double y = stage.process_plate_follower_sag_new2_os(x, 1.0, 0);
            logger.probe_line(y, true, 959, nullptr);
        }
        qelBodeFlogger<double, 1>::Curves curves = logger.calculateBode(1, 0);
        benchmark::DoNotOptimize(curves.first.get());
    }
}
// Real time is used because the budget is the time a user waits for the run.
BENCHMARK(BodeRunOf12AX7Stage)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImportOfSimulatorExport(benchmark::State& state)
{
    // Must be a writable array: mkstemp replaces the X's with the name it chose.
    char path[] = "/tmp/qvBodeExportXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::string text = "Freq.\tV(out)\n";
    char line[128];
    for (int step = 0; step < 10; ++step) {
        text += "Step Information: R1=" + std::to_string(step) + "k  (Run: " + std::to_string(step + 1) + "/10)\n";
        // Each step has 2000 points from 10 Hz to about 29 kHz (10 * 1.004^1999), so the file
        // holds 20000 data lines. The byte b0 is the degree sign in Latin-1.
        for (int i = 0; i < 2000; ++i) {
            std::snprintf(line, sizeof line, "%.14e\t(%.14edB,%.14e\xb0)\n", 10.0 * std::pow(1.004, i), -0.01 * i, -0.1);
            text += line;
        }
    }
    // A short write counts as a failure too, so that a truncated file is never timed.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
        ::unlink(path);
        state.SkipWithError("temporary file not written");
        return;
    }
    for (auto _ : state) {
        // A new list for each pass, so the imports do not pile up; freeing it is timed as well.
        std::vector<std::unique_ptr<IMPORTED_OVERLAY>> overlays;
        qelImportSimulatorExport(path, overlays);
        benchmark::DoNotOptimize(overlays.data());
    }
    ::unlink(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ImportOfSimulatorExport)->Unit(benchmark::kMillisecond);

}  // namespace

// The plug-in scan over Debian's VST 2 set: a first scan queries every file in the
// helper process; a refresh of an unchanged tree only walks the folders.
#include "primitives/qelVSThost/vstpluginlist.h"
#include "primitives/qelVSThost/vstscanhelper.h"

#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

namespace {

const std::vector<wxString> kFolders = {"/usr/lib/vst", "/usr/lib/lxvst"};

void BM_ScanNewPlugins(benchmark::State& state)
{
    wxInitializer wx;
    qvtest::TempDir shared;
    g_sharedDirectory = shared.path();
    size_t files = 0;
    for (auto _ : state) {
        VSTpluginList list;
        list.searchPaths = kFolders;
        list.setQueryFunction(VSTScanRunner(QV_VSTSCAN));
        list.scanForPlugins(true);
        files = list.plugins.size();
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ScanNewPlugins)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefreshUnchanged(benchmark::State& state)
{
    wxInitializer wx;
    qvtest::TempDir shared;
    g_sharedDirectory = shared.path();
    VSTpluginList list;
    list.searchPaths = kFolders;
    list.setQueryFunction(VSTScanRunner(QV_VSTSCAN));
    list.scanForPlugins(true);
    for (auto _ : state) benchmark::DoNotOptimize(list.scanForPlugins(true));
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace


// Debian's VST 2 plug-ins of three makers as peers of our host. Under CI they must
// be installed; elsewhere a missing package skips its test.
#include "primitives/qelVSThost/qelVSThost.h"
#include "primitives/qelVSThost/vstpluginlist.h"
#include "primitives/qelVSThost/vstscanhelper.h"

#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvPeers.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The scan must list this one file as kNotAPlugin, so the test below picks it out by path and
// leaves it out of the maker's count.
constexpr const char* kLsp = "/usr/lib/vst/lsp-plugins/lsp-plugins-vst2-1.2.5.so";
constexpr const char* kZam = "/usr/lib/vst/ZamDelay-vst.so";
constexpr const char* kDragonflyRoom = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

TEST(DebianPeers, ScanFindsEveryPluginOfTheThreeMakers)
{
    QV_REQUIRE_PEER(kLsp);
    QV_REQUIRE_PEER(kZam);
    QV_REQUIRE_PEER(kDragonflyRoom);
    qvtest::TempDir shared;
    // g_sharedDirectory is global to the test binary. It points at a temporary folder for the
    // length of the test, so the scan starts without a stored list, and it is put back on the last
    // line.
    const std::string saved = g_sharedDirectory;
    g_sharedDirectory = shared.path();
    VSTpluginList list;
    list.searchPaths = {"/usr/lib/vst", "/usr/lib/lxvst"};
    list.setQueryFunction(VSTScanRunner(QV_VSTSCAN));
    EXPECT_TRUE(list.scanForPlugins(true));
    int lsp = 0, zam = 0, dragonfly = 0, negative = 0;
    bool coreHidden = false;
    for (const VST_METAINFO& r : list.plugins) {
        const std::string path(r.path.utf8_str());
        // This check comes before the one for negative ids because kNotAPlugin is itself negative:
        // the expected record would otherwise be reported as a failure.
        if (path == kLsp) {
            coreHidden = r.id == VST_METAINFO::kNotAPlugin;
            continue;
        }
        if (r.id < 0) {
            ++negative;
            ADD_FAILURE() << path << " got " << r.id;
        }
        // rfind(prefix, 0) can match only at position 0, so comparing it with 0 is a starts-with
        // test.
        if (path.rfind("/usr/lib/vst/lsp-plugins/", 0) == 0) ++lsp;
        else if (path.rfind("/usr/lib/vst/Za", 0) == 0 && r.path.EndsWith("-vst.so")) ++zam;
        else if (path.rfind("/usr/lib/lxvst/", 0) == 0) ++dragonfly;
    }
    // The counts are exact, so an installed package that adds or drops a plug-in fails here even
    // when the scan works.
    EXPECT_EQ(lsp, 134);
    EXPECT_EQ(zam, 17);
    EXPECT_EQ(dragonfly, 4);
    EXPECT_TRUE(coreHidden);
    EXPECT_EQ(negative, 0);
    // An unchanged tree queries nothing.
    const int queried = list.queriedCount;
    EXPECT_FALSE(list.scanForPlugins(true));
    // The idle scan must leave the counter as it was, neither raised nor reset to zero.
    EXPECT_EQ(list.queriedCount, queried);
    g_sharedDirectory = saved;
}

// One second of a 1 kHz sine in blocks of 256: the output stays finite. Returns the
// RMS of the output's last 100 ms after the input stops (for the reverb).
double runSine(qelVSThost& host, bool thenSilence)
{
    const int rate = 44100, block = 256;
    std::vector<float> l(block), r(block);
    float* ch[2] = {l.data(), r.data()};
    long n = 0;
    bool finite = true;
    // 44100 / 256 gives 172 whole blocks, 44032 frames, a little under a second.
    for (int b = 0; b < rate / block; ++b) {
        // The host processes in place, so l and r hold the last output and are refilled for each
        // block. n runs on across blocks, which keeps the sine free of jumps at block edges.
        for (int i = 0; i < block; ++i, ++n) l[i] = r[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * n / rate));
        EXPECT_EQ(host.processReplacing(ch, block, 2, rate), block);
        for (int i = 0; i < block; ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
    }
    EXPECT_TRUE(finite) << host.getName().utf8_str();
    if (!thenSilence) return 0.0;
    double sum = 0.0;
    int count = 0;
    // 4410 / 256 gives 17 blocks of silence, and the output of blocks 13 to 16 alone is summed:
    // 1024 frames, taken after the first 13 blocks have let the direct sound die away.
    for (int b = 0; b < (rate / 10) / block; ++b) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        host.processReplacing(ch, block, 2, rate);
        if (b >= (rate / 10) / block - 4)
            for (int i = 0; i < block; ++i, ++count) sum += l[i] * l[i] + r[i] * r[i];
    }
    // count goes up once a frame while sum takes two samples, one from each channel, hence 2 *
    // count, here 2048.
    return std::sqrt(sum / (2 * count));
}

TEST(DebianPeers, OnePluginPerMakerProcessesAndKeepsItsState)
{
    const char* plugins[] = {"/usr/lib/vst/lsp-plugins/comp-delay-stereo.so", kZam, kDragonflyRoom};
    for (const char* path : plugins) {
        QV_REQUIRE_PEER(path);
        qelVSThost host;
        ASSERT_TRUE(host.loadPlugin(path)) << path;
        EXPECT_NE(host.getVSTIdOfLoadedPlugin(), 0);
        const double tail = runSine(host, true);
        // Only the reverb has to ring on after its input stops; for the other two the returned
        // level is ignored.
        if (std::string(path) == kDragonflyRoom) {
            EXPECT_GT(tail, 1e-4) << "the room still sounds";
        }

        // The state round-trips into a fresh instance: the chunk when there is one, else the parameters.
        int size = 0;
        auto chunk = host.getChunk(size);
        int count = 0;
        auto params = host.getParams(count);
        qelVSThost again;
        ASSERT_TRUE(again.loadPlugin(path));
        // For a chunk only the size is compared, not the bytes. Parameters are compared one by one
        // within 1e-6, and the test needs at least one of them, so a plug-in offering neither form
        // of state fails.
        if (size > 0) {
            again.setChunk(chunk.get(), size);
            int size2 = 0;
            auto chunk2 = again.getChunk(size2);
            EXPECT_EQ(size2, size) << path;
        } else {
            ASSERT_GT(count, 0) << path;
            again.setParams(params.get(), count);
            int count2 = 0;
            auto params2 = again.getParams(count2);
            ASSERT_EQ(count2, count);
            for (int i = 0; i < count; ++i) EXPECT_NEAR(params2[i], params[i], 1e-6) << path << " " << i;
        }
        // The restored instance must process audio with finite output too, not merely accept the
        // state.
        runSine(again, false);
    }
}

}  // namespace

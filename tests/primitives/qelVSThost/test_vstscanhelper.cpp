#include "primitives/qelVSThost/vstscanhelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<wxString> files(std::initializer_list<const char*> names)
{
    std::vector<wxString> out;
    for (const char* n : names) out.push_back(wxString("/plugins/") + n + ".so");
    return out;
}

TEST(VSTScanRunner, CrashesAndHangsCostOneFileEachAndAFreshHelperGoesOn)
{
    VSTScanRunner runner(QV_FAKE_VSTSCAN);
    runner.setTimeoutMs(1500);
    const auto paths = files({"alpha", "crash1", "beta", "hang1", "notplugin", "noisy", "long", "gamma"});
    const std::vector<VSTQueryResult> r = runner(paths);
    ASSERT_EQ(r.size(), paths.size());
    EXPECT_EQ(runner.helpersStarted, 3);

    EXPECT_TRUE(r[0].ok);
    EXPECT_EQ(r[0].id, 5);
    EXPECT_EQ(r[0].name, "alpha");
    for (size_t i : {1u, 3u}) {
        EXPECT_FALSE(r[i].ok) << i;
        EXPECT_EQ(r[i].id, -1) << i;
        EXPECT_EQ(r[i].name, vstNameFromPath(paths[i]));
    }
    EXPECT_EQ(r[2].name, "beta");
    EXPECT_EQ(r[4].id, -2);
    EXPECT_FALSE(r[4].ok);
    EXPECT_EQ(r[5].id, 5);  // what the plug-in printed did not reach the protocol
    EXPECT_EQ(r[6].id, 7);
    EXPECT_LT(r[6].name.length(), VSTScanRunner::kMaxLineBytes);
    EXPECT_EQ(r[7].name, "gamma");
}

TEST(VSTScanRunner, AMissingHelperGivesNoResultsAtAll)
{
    VSTScanRunner runner("/nonexistent/quovane-vstscan");
    EXPECT_TRUE(runner(files({"alpha"})).empty());
    EXPECT_TRUE(VSTScanRunner(QV_FAKE_VSTSCAN)({}).empty());
}

TEST(VSTScanRunner, NamesOfCrashedFilesDropTheFolderAndSuffix)
{
    EXPECT_EQ(vstNameFromPath("/a/b/Zam Comp-vst.so"), "Zam Comp-vst");
    EXPECT_EQ(vstNameFromPath("plain"), "plain");
}

}  // namespace

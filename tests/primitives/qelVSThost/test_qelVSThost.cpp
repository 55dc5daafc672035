/*
 * Drives the VST host against small test plug-ins and checks both what the host returns and what
 * reached the plug-in. Most tests load a variant into a qelVSThost, feed it blocks in place, and
 * read the calls back through PluginLog, whose second dlopen of the same path shares the library's
 * state with the host's copy. Tests clear that log after loading when only later calls matter,
 * because loading makes calls of its own. Other tests call HostCallback directly, query single
 * files, or hand a batch of files to the external scan helper. The last one repeats the load,
 * process and state round trip with a full plug-in.
 */
#include "primitives/qelVSThost/qelVSThost.h"

#include "primitives/qelVSThost/vstscanhelper.h"
#include "tests/primitives/qelVSThost/qvPluginLog.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qvtest::PluginLog;
using qvtest::pluginPath;

// Keeps the remaining lines in their order, so that the last few can be compared as a fixed
// sequence. The space after 25 stops the prefix from matching a longer opcode number.
std::vector<std::string> withoutProcessingNoise(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind("dispatch 25 ", 0) != 0 && l.rfind("event ", 0) != 0) out.push_back(l);
    return out;
}

TEST(qelVSThost, LoadProcessUnloadGiveThePluginItsCallsInOrder)
{
    // This object holds its own handle on the library, so the library and its log stay in memory
    // after the host has unloaded the plug-in, and the lines can still be read at the end.
    PluginLog log("qvtp_io22");
    log.clear();
    {
        qelVSThost host;
        ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
        EXPECT_EQ(host.getName(), "QvTest 2/2");
        EXPECT_EQ(host.getVSTIdOfLoadedPlugin(), 0x51540001);
        std::vector<float> l(256, 0.25f), r(256, -0.5f);
        float* ch[2] = {l.data(), r.data()};
        // The first block makes the host send the sample rate, the block size and mains on;
        // loading alone sends none of them.
        EXPECT_EQ(host.processReplacing(ch, 256, 2, 44100.0f), 256);
        EXPECT_FLOAT_EQ(l[10], 0.25f);
        EXPECT_FLOAT_EQ(r[10], -0.5f);
        // Unloading turns the mains off before closing. The host's destructor runs right after
        // this at the end of the scope and must not close a second time, as the expected list ends
        // with a single effClose.
        host.unloadPlugin();
        EXPECT_FALSE(host.isPluginLoaded());
    }
    const std::vector<std::string> expected = {
        "entry",
        "dispatch 0 0 0 0",        // effOpen
        "dispatch 45 0 0 0",       // effGetEffectName
        "dispatch 48 0 0 0",       // effGetProductString
        "dispatch 51 0 0 0",       // effCanDo
        "canDo receiveVstMidiEvent",
        "dispatch 10 0 0 44100",   // effSetSampleRate
        "dispatch 11 0 256 0",     // effSetBlockSize
        "dispatch 12 0 1 0",       // mains on
        "processReplacing 256",
        "dispatch 12 0 0 0",       // mains off
        "dispatch 1 0 0 0",        // effClose
    };
    // The whole log is compared, so one extra, missing or reordered call fails the test.
    EXPECT_EQ(log.lines(), expected);
}

TEST(qelVSThost, UnusableFilesLeaveTheHostEmpty)
{
    qelVSThost host;
    // A working plug-in is loaded first, so that the first failed load below shows the old plug-in
    // is gone too rather than left in place.
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    for (const char* variant : {"qvtp_noentry", "qvtp_null", "missing"}) {
        EXPECT_FALSE(host.loadPlugin(pluginPath(variant))) << variant;
        EXPECT_FALSE(host.isPluginLoaded());
        EXPECT_EQ(host.getName(), "");
    }
    EXPECT_FALSE(host.loadPlugin(""));
    // A plug-in exporting only "main" loads through it.
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_mainonly")));
    EXPECT_EQ(host.getVSTIdOfLoadedPlugin(), 0x51540008);
}

TEST(qelVSThost, HostCallbackAnswers)
{
    // A null effect is a valid caller: a plug-in may ask for the version from inside its entry
    // function, before its AEffect exists.
    EXPECT_EQ(HostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    AEffect foreign{};
    foreign.magic = 0x12345678;
    // An effect that is not null but carries another magic gets 0, even for the version that a
    // null caller is told.
    EXPECT_EQ(HostCallback(&foreign, audioMasterVersion, 0, 0, nullptr, 0.0f), 0);
    char yes[] = "sendVstMidiEvents", capital[] = "SendVstMidiEvents", other[] = "offline";
    EXPECT_EQ(HostCallback(nullptr, audioMasterCanDo, 0, 0, yes, 0.0f), 1);
    // The canDo strings are matched with case, so a capital S makes this an unknown ability.
    EXPECT_EQ(HostCallback(nullptr, audioMasterCanDo, 0, 0, capital, 0.0f), 0);
    EXPECT_EQ(HostCallback(nullptr, audioMasterCanDo, 0, 0, other, 0.0f), 0);
    EXPECT_EQ(HostCallback(nullptr, audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
    // The time belongs to a loaded plug-in's host; without an effect there is none to report and
    // the answer is 0, a null pointer to the caller.
    EXPECT_EQ(HostCallback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    char text[256] = {};
    HostCallback(nullptr, audioMasterGetProductString, 0, 0, text, 0.0f);
    EXPECT_STREQ(text, "qelVSThost");
    EXPECT_EQ(HostCallback(nullptr, audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f), 2);
    EXPECT_EQ(HostCallback(nullptr, 9999, 0, 0, nullptr, 0.0f), 0);
}

TEST(qelVSThost, TimeInfoCountsFromTheLoad)
{
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    AEffect* effect = host.getEffect();
    auto* before = reinterpret_cast<VstTimeInfo*>(HostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->samplePos, 0.0);
    EXPECT_EQ(before->ppqPos, 0.0);
    EXPECT_EQ(before->nanoSeconds, 0.0);
    // The expected value is 0x2402: the bits 0x100 and 0x200 stay off until audio has been
    // processed and are both on in the second check.
    EXPECT_EQ(before->flags, 0x2702 & ~0x300);

    std::vector<float> l(441), r(441);
    float* ch[2] = {l.data(), r.data()};
    // 100 blocks of 441 frames make 44100 frames, exactly one second at this rate: 1e9
    // nanoseconds, and 2 quarter notes at 120 beats a minute.
    for (int i = 0; i < 100; ++i) host.processReplacing(ch, 441, 2, 44100.0f);
    auto* t = reinterpret_cast<VstTimeInfo*>(HostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f));
    EXPECT_EQ(t->samplePos, 44100.0);
    EXPECT_EQ(t->sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ(t->nanoSeconds, 1e9);
    EXPECT_DOUBLE_EQ(t->ppqPos, 2.0);
    EXPECT_EQ(t->tempo, 120.0);
    EXPECT_EQ(t->timeSigNumerator, 4);
    EXPECT_EQ(t->timeSigDenominator, 4);
    EXPECT_EQ(t->flags, 0x2702);
}

TEST(qelVSThost, BlockSizeIsAMaximumAndFormatChangesReconfigure)
{
    PluginLog log("qvtp_io22");
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    std::vector<float> l(512), r(512);
    float* ch[2] = {l.data(), r.data()};
    // Cleared after the load, so that inits() counts only what the blocks below cause.
    log.clear();
    auto inits = [&] {
        int n = 0;
        // Counts the effSetBlockSize calls: each comparison adds 1 or 0. The space after 11 keeps
        // longer opcode numbers out.
        for (const std::string& line : log.lines()) n += line.rfind("dispatch 11 ", 0) == 0;
        return n;
    };
    // The first block configures for 256. 200 frames fit within that maximum, and going back to
    // 256 does not exceed it, so there is still one configuration.
    for (int frames : {256, 200, 256}) host.processReplacing(ch, frames, 2, 44100.0f);
    EXPECT_EQ(inits(), 1);
    host.processReplacing(ch, 512, 2, 44100.0f);
    EXPECT_EQ(inits(), 2);
    // The size is unchanged here; the drop from two channels to one is enough to configure again.
    host.processReplacing(ch, 512, 1, 44100.0f);
    EXPECT_EQ(inits(), 3);
    host.processReplacing(ch, 512, 1, 48000.0f);
    EXPECT_EQ(inits(), 4);
    // A change while running: mains off, the format, mains on.
    const auto lines = withoutProcessingNoise(log.lines());
    // The last five lines belong to the change to 48000 alone: four calls to reconfigure and the
    // block itself. lines is a named local because both iterators must come from the same vector.
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"dispatch 12 0 0 0", "dispatch 10 0 0 48000", "dispatch 11 0 512 0",
                                              "dispatch 12 0 1 0", "processReplacing 512"}));
}

TEST(qelVSThost, EveryChannelLayoutGetsValidPointers)
{
    const struct {
        const char* variant;
        int channels;
    } cases[] = {{"qvtp_io42", 2}, {"qvtp_io12", 1}, {"qvtp_io298", 2}, {"qvtp_io1616", 2}, {"qvtp_io22", 1},
                 {"qvtp_io11", 2}, {"qvtp_io1616", 1}};
    // The pairs put streams of one or two channels against plug-ins with fewer, equal or more
    // pins, where the host has to supply buffers for pins the stream does not fill.
    for (const auto& c : cases) {
        PluginLog log(c.variant);
        qelVSThost host;
        ASSERT_TRUE(host.loadPlugin(pluginPath(c.variant))) << c.variant;
        log.clear();
        std::vector<float> l(300, 0.5f), r(300, -0.25f);
        float* ch[2] = {l.data(), r.data()};
        // The second, shorter block runs over the output of the first. Sample 5 lies in both, so
        // finding its starting value afterwards shows that two passes in a row left it unchanged.
        for (int frames : {300, 128}) EXPECT_EQ(host.processReplacing(ch, frames, c.channels, 44100.0f), frames);
        EXPECT_FALSE(log.mentions("NULL")) << c.variant;
        EXPECT_FALSE(log.mentions("BAD")) << c.variant;
        // Pass-through keeps the stream's channels.
        EXPECT_FLOAT_EQ(l[5], 0.5f) << c.variant;
        // With a one-channel stream r is not part of the audio, so its content is not checked.
        if (c.channels == 2) {
            EXPECT_FLOAT_EQ(r[5], -0.25f) << c.variant;
        }
    }
}

TEST(qelVSThost, MonoStreamIsDuplicatedForAStereoInput)
{
    PluginLog log("qvtp_io22");
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    std::vector<float> mono(64, 0.75f);
    float* ch[1] = {mono.data()};
    EXPECT_EQ(host.processReplacing(ch, 64, 1, 44100.0f), 64);
    // Index 63 is the last sample of the block, so the whole length must have come back at its
    // original level.
    EXPECT_FLOAT_EQ(mono[63], 0.75f);
    EXPECT_FALSE(log.mentions("NULL"));
}

TEST(qelVSThost, QueuedMidiReachesThePluginBeforeTheBlock)
{
    PluginLog log("qvtp_io22");
    qelVSThost host;
    // A message kept from before the load would turn up as a fourth event at the next block, and
    // the list compared below has only three.
    host.processMidiMessage(0x90, 1, 2);  // nothing loaded: dropped
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    // Removes the calls made by loading; the filter below then drops the rate, block size and
    // mains calls of the first block.
    log.clear();
    host.processMidiMessage(0x90, 60, 100);
    host.processMidiMessage(0xb0, 7, 64);
    host.processMidiMessage(0x80, 60, 0);
    std::vector<float> l(32), r(32);
    float* ch[2] = {l.data(), r.data()};
    host.processReplacing(ch, 32, 2, 44100.0f);
    std::vector<std::string> got;
    for (const std::string& line : log.lines())
        if (line.rfind("dispatch 25", 0) == 0 || line.rfind("event", 0) == 0 || line.rfind("process", 0) == 0)
            got.push_back(line);
    // The log prints data in hex: note 60 is 3c, velocity 100 is 64, controller value 64 is 40.
    // Each message travels in its own event dispatch, in the order queued, and all come before the
    // audio.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "dispatch 25 0 0 0", "event type 1 size 24 flags 1 data 90 3c 64",
                       "dispatch 25 0 0 0", "event type 1 size 24 flags 1 data b0 07 40",
                       "dispatch 25 0 0 0", "event type 1 size 24 flags 1 data 80 3c 00", "processReplacing 32"}));
}

TEST(qelVSThost, ParametersAreCleanedAndLimitedToThePlugin)
{
    PluginLog log("qvtp_io22");
    qelVSThost host;
    const float values[5] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::denorm_min(), 0.25f, 0.75f};
    EXPECT_FALSE(host.setParams(values, 3));  // nothing loaded
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    log.clear();
    // A count of zero is refused before the plug-in is touched, which the empty log confirms.
    EXPECT_FALSE(host.setParams(values, 0));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(host.setParams(values, 5));  // the plug-in has 3
    // NaN and infinity both become 0.5, the denormal becomes 0. The values 0.25 and 0.75 have no
    // parameter to go to and are dropped without making the call fail.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"setParameter 0 0.5", "setParameter 1 0.5", "setParameter 2 0"}));
    int count = -1;
    const auto back = host.getParams(count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(back[0], 0.5f);
    EXPECT_EQ(back[2], 0.0f);
}

TEST(qelVSThost, ChunksProgramsAndNames)
{
    PluginLog log("qvtp_chunk");
    qelVSThost host;
    int size = -1;
    // With nothing loaded the result is a null pointer, unlike a loaded plug-in without chunks,
    // which at the end of this test gives a pointer that is not null and size 0.
    EXPECT_EQ(host.getChunk(size), nullptr);
    EXPECT_EQ(host.getProgramNameIndexed(0), "");
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_chunk")));
    auto chunk = host.getChunk(size);
    ASSERT_EQ(size, 4);
    // The chunk is raw bytes with a separate size and no terminator to count on, so the string is
    // built with its length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.get()), 4), "qvtp");
    const unsigned char next[3] = {1, 2, 3};
    EXPECT_TRUE(host.setChunk(next, 3));
    // Reading back must follow the new size: 3 bytes now, where the chunk had 4 before.
    chunk = host.getChunk(size);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(chunk[2], 3);

    EXPECT_EQ(host.getProgramNameIndexed(127), "Program 127");
    EXPECT_EQ(host.getProgramNameIndexed(199), "Program 199");
    // Cleared so that the BAD check below covers only the calls from here on. Index 200 is the
    // first one past the programs, since 199 still has a name.
    log.clear();
    EXPECT_EQ(host.getProgramNameIndexed(200), "");
    EXPECT_EQ(host.getProgramNameIndexed(-1), "");
    EXPECT_FALSE(host.loadPreset(200));
    EXPECT_TRUE(host.loadPreset(7));
    EXPECT_FALSE(log.mentions("BAD"));

    // A plug-in without chunks gives an empty one.
    ASSERT_TRUE(host.loadPlugin(pluginPath("qvtp_io22")));
    chunk = host.getChunk(size);
    EXPECT_EQ(size, 0);
    EXPECT_NE(chunk, nullptr);
    EXPECT_EQ(host.getProgramNameIndexed(0), "");  // no programs
}

TEST(qelVSThost, QueryOfOneFile)
{
    // The outputs start with values no query should give, so one that is left unwritten shows up.
    int32_t id = 5;
    wxString name = "x";
    EXPECT_TRUE(qelVSThost::queryFile(pluginPath("qvtp_io42"), id, name, false));
    EXPECT_EQ(id, 0x51540003);
    EXPECT_EQ(name, "QvTest 4/2");
    EXPECT_FALSE(qelVSThost::queryFile(pluginPath("qvtp_noentry"), id, name, false));
    // The id tells the failures apart: -2 for a file without an entry point, 0 for one whose entry
    // gives no effect, -1 for a crash.
    EXPECT_EQ(id, -2);
    EXPECT_FALSE(qelVSThost::queryFile(pluginPath("qvtp_null"), id, name, false));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(name, "");
    // With the last argument true the same file counts as a success and is named after its file,
    // without folder and extension.
    EXPECT_TRUE(qelVSThost::queryFile(pluginPath("qvtp_null"), id, name, true));
    EXPECT_EQ(name, "qvtp_null");
    EXPECT_FALSE(qelVSThost::queryFileCrashed(pluginPath("qvtp_hang"), id, name));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(name, "qvtp_hang");
}

TEST(qelVSThost, ScanHelperMarksCrashesAndHangsAndGoesOn)
{
    VSTScanRunner runner(QV_VSTSCAN);
    // Limits how long the hanging file can hold up its helper before it is given up and marked as
    // crashed.
    runner.setTimeoutMs(2000);
    std::vector<wxString> paths;
    for (const char* v : {"qvtp_crashentry", "qvtp_io22", "qvtp_hang", "qvtp_crashopen", "qvtp_noentry", "qvtp_null",
                          "qvtp_mainonly"})
        paths.push_back(pluginPath(v));
    const auto r = runner(paths);
    // Results are matched to paths by index, so a file that kills its helper must still leave a
    // record in its place.
    ASSERT_EQ(r.size(), paths.size());
    EXPECT_EQ(r[0].id, -1);
    EXPECT_EQ(r[0].name, "qvtp_crashentry");
    EXPECT_TRUE(r[1].ok);
    EXPECT_EQ(r[1].id, 0x51540001);
    EXPECT_EQ(r[2].id, -1);
    EXPECT_EQ(r[3].id, -1);
    EXPECT_EQ(r[4].id, -2);
    EXPECT_FALSE(r[5].ok);
    EXPECT_EQ(r[5].id, 0);
    EXPECT_TRUE(r[6].ok);
    EXPECT_EQ(r[6].id, 0x51540008);
    // A helper goes on through files that merely fail and is replaced only when it dies or hangs.
    // That happens at indexes 0, 2 and 3, so three replacements follow the first start, and the
    // fourth helper handles the last three files.
    EXPECT_EQ(runner.helpersStarted, 4);
}

}  // namespace

namespace {

TEST(qelVSThost, LoadsOurOwnPlugin)
{
    qelVSThost host;
    ASSERT_TRUE(host.loadPlugin(QUOVANE_VST_SO));
    EXPECT_EQ(host.getVSTIdOfLoadedPlugin(), 0x34313968);
    std::vector<float> l(512), r(512);
    for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
    float* ch[2] = {l.data(), r.data()};
    // The buffers are not refilled, so each block takes the output of the one before it as input.
    for (int b = 0; b < 8; ++b) EXPECT_EQ(host.processReplacing(ch, 512, 2, 44100.0f), 512);
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
    int size = 0;
    auto chunk = host.getChunk(size);
    ASSERT_GT(size, 0);
    qelVSThost second;
    ASSERT_TRUE(second.loadPlugin(QUOVANE_VST_SO));
    second.setChunk(chunk.get(), size);
    int size2 = 0;
    auto chunk2 = second.getChunk(size2);
    // The sizes must be equal before memcmp runs, since it reads size bytes from both chunks. The
    // comparison is of every byte, so saving state has to be repeatable across instances.
    ASSERT_EQ(size2, size);
    EXPECT_EQ(0, std::memcmp(chunk.get(), chunk2.get(), static_cast<size_t>(size)));
}

}  // namespace

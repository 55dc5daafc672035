/*
 * Drives the plug-in host module with real shared-object plug-ins, through its program record, its
 * levels and its audio path. A test enters plug-in files in a shared list, which the module's path
 * finder searches by id. Setting a record keeps the stored state pending; prepare then looks up
 * the plug-in, loads it and hands the state over, so the list must be filled before prepare.
 * Saving goes the other way, from the loaded plug-in into a record. A second handle on the test
 * plug-in's file shows which calls reached it.
 */
#include "product/modules/vsthost/vsthost.h"

#include "tests/support/qvPeers.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string pluginPath(const char* variant) { return std::string(QV_TESTPLUGIN_DIR) + "/" + variant + ".so"; }

// The plug-in list as the tests install it: id -> file.
std::map<int32_t, std::string>& installed()
{
    // One map for the whole process, because the finder is a plain function without a context
    // argument. The fixture empties it before each test.
    static std::map<int32_t, std::string> files;
    return files;
}

wxString findInstalled(int32_t id, bool& listEmpty)
{
    // An empty list and an unknown id are reported apart: the flag tells of the first, while an
    // empty path is returned in both cases.
    listEmpty = installed().empty();
    const auto it = installed().find(id);
    return it == installed().end() ? wxString() : wxString::FromUTF8(it->second.c_str());
}

// The test plug-in's log and chunk setter through a second dlopen of its file.
struct PluginHooks {
    // Opening a library that the process has already loaded from the same file gives the same
    // instance, so the log read here is the one the hosted plug-in writes to. The handle also
    // keeps the library, and with it the log, in memory after the host lets go of it.
    explicit PluginHooks(const char* variant) : handle(dlopen(pluginPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        log = reinterpret_cast<const char* (*)()>(dlsym(handle, "qvTestPluginLog"));
        clear = reinterpret_cast<void (*)()>(dlsym(handle, "qvTestPluginClearLog"));
        setChunk = reinterpret_cast<void (*)(AEffect*, const unsigned char*, size_t)>(dlsym(handle, "qvTestPluginSetChunk"));
        // The log is shared by all users of the library, so counting starts from an empty one.
        clear();
    }
    ~PluginHooks() { dlclose(handle); }
    int count(const std::string& prefix) const
    {
        std::istringstream in(log());
        int n = 0;
        // rfind with position 0 matches only at the start of the line. The prefix may end inside a
        // number, so callers add a trailing space where "dispatch 24" must not also count a longer
        // one.
        for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    void* handle;
    const char* (*log)();
    void (*clear)();
    void (*setChunk)(AEffect*, const unsigned char*, size_t);
};

template <typename T, int Q>
struct Engine : qelcGenericNative<T, Q> {
    // The module type has to be registered in this engine's stock before createNewModule can find
    // it by name.
    Engine() : qelcGenericNative<T, Q>(nullptr)
    {
        vsthost_register(this->getStock());
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
    }
};

template <typename T, int Q>
struct Module {
    // Declared before the module on purpose: members are destroyed in reverse order, so the engine
    // is created first and outlives the module it made.
    std::unique_ptr<Engine<T, Q>> engine = std::make_unique<Engine<T, Q>>();
    std::unique_ptr<vsthost<T, Q>> module{static_cast<vsthost<T, Q>*>(engine->createNewModule("vsthost"))};

    void run(std::vector<T>& left, std::vector<T>& right, int block)
    {
        qelSafeStorage<T> b[2];
        // Only whole blocks are processed, in place. A remainder shorter than block keeps its
        // input values, so tests choose lengths that are multiples of the block.
        for (size_t at = 0; at + static_cast<size_t>(block) <= left.size(); at += static_cast<size_t>(block)) {
            b[0].attach(left.data() + at, block);
            b[1].attach(right.data() + at, block);
            module->processSamples(b, block, 2);
        }
        // Detaches the caller's memory before the storages are destroyed.
        b[0].attach(nullptr, 0);
        b[1].attach(nullptr, 0);
    }
    std::vector<char> save()
    {
        // The module returns an array that the caller must free; the copy has the full record
        // size, whatever part of the data is in use.
        std::unique_ptr<char[]> p(module->OnGetPreset());
        return std::vector<char>(p.get(), p.get() + sizeof(PRESET_VSTHOST));
    }
};

class VsthostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installed().clear();
        // The finder is a process-wide hook, so it is set for each test and taken out again in
        // TearDown.
        qelSetVSTPathFinder(findInstalled);
        qvtest::clearMessages();
    }
    void TearDown() override { qelSetVSTPathFinder(nullptr); }
};

PRESET_VSTHOST recordFor(int32_t id, const char* name)
{
    PRESET_VSTHOST r;
    // Zeroes the whole record, padding included. The levels then are 0 dB, there is no stored
    // state, and the name stays terminated because strncpy below leaves the last byte alone.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.uniqueId = id;
    std::strncpy(r.name, name, sizeof r.name - 1);
    return r;
}

std::vector<unsigned char> randomBytes(size_t n, unsigned seed)
{
    // The same seed gives the same bytes on each run. Being random, they do not shrink under
    // compression, which the size limits below depend on.
    std::mt19937 g(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(g());
    return v;
}

TEST_F(VsthostTest, TheCatalogueHoldsTheModule)
{
    Engine<float, 0> e;
    std::unique_ptr<qelcModuleCore<float, 0>> m(e.createNewModule("vsthost"));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getName(), "vsthost");
    EXPECT_EQ(m->getCategory(), 1);
    EXPECT_EQ(m->getPresetSize(QEL_PRESET_VERSION), 10452 + QEL_PRESET_HEADER_10);
}

TEST_F(VsthostTest, ANewModulePassesAtUnityAndLevelsFollowTheLaw)
{
    Module<float, 0> m;
    m.module->prepare();
    // With no plug-in chosen there is nothing to miss, so prepare must not report anything.
    EXPECT_TRUE(qvtest::messages().empty());
    std::vector<float> l(512, 0.5f), r(512, -0.5f);
    m.run(l, r, 256);
    EXPECT_EQ(l[100], 0.5f);
    m.module->paramToCore(qvVstHostId::InputLevel, -6.0f);
    m.run(l, r, 256);
    // The gain is exp(dB / 8.656): -6 dB gives very nearly 0.5, and the 0.5 left by the first run
    // becomes about 0.25.
    EXPECT_FLOAT_EQ(l[100], 0.5f * std::exp(-6.0f / 8.656f));
    // NaN neither keeps the -6 dB nor resets to 0: the level becomes 0.5 dB, and the record takes
    // that same value.
    m.module->paramToCore(qvVstHostId::InputLevel, std::nanf(""));
    float back = 0;
    EXPECT_TRUE(m.module->paramFromCore(qvVstHostId::InputLevel, back));
    EXPECT_EQ(back, 0.5f);
    EXPECT_EQ(m.module->record().inputLevelDb.raw(), 0.5f) << "kept as the value in use";
}

// The two levels are held to the parameter table's -32..+32 dB like every other
// module's: written ones and stored ones.
TEST_F(VsthostTest, LevelsAreHeldToTheirRangeWrittenOrStored)
{
    const float lowest = -3.4028235e38f;
    struct Case {
        float written;
        float held;
    } cases[] = {{672.0f, 32.0f},   {3.4028235e38f, 32.0f}, {std::numeric_limits<float>::infinity(), 0.5f},
                 {lowest, -32.0f},  {-40.0f, -32.0f},       {std::nanf(""), 0.5f},
                 {12.5f, 12.5f}};
    for (int id : {int(qvVstHostId::InputLevel), int(qvVstHostId::OutputLevel)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + " <- " + std::to_string(c.written));
            // A fresh module for each case keeps the other level at 0 dB, so the output shows the
            // gain of the tested level alone.
            Module<float, 0> written;
            written.module->prepare();
            written.module->paramToCore(id, c.written);
            float back = 0;
            EXPECT_TRUE(written.module->paramFromCore(id, back));
            EXPECT_EQ(back, c.held);
            std::vector<float> l(256, 0.25f), r(256, 0.25f);
            written.run(l, r, 256);
            EXPECT_FLOAT_EQ(l[100], 0.25f * std::exp(c.held / 8.656f)) << "the gain of the held level";

            PRESET_VSTHOST record = recordFor(0, "");
            (id == qvVstHostId::InputLevel ? record.inputLevelDb : record.outputLevelDb) = c.written;
            Module<float, 0> stored;
            // The level is read back without a prepare: a record's levels are held to their range
            // as soon as it is set.
            stored.module->OnSetPreset(reinterpret_cast<const char*>(&record), sizeof record);
            EXPECT_TRUE(stored.module->paramFromCore(id, back));
            // A stored level that is not finite is 0 dB.
            EXPECT_EQ(back, std::isfinite(c.written) ? c.held : 0.0f);
        }
    }
}

TEST_F(VsthostTest, ChunkRoundTripsThroughAProgramCompressedOrRaw)
{
    installed()[0x51540002] = pluginPath("qvtp_chunk");
    PluginHooks hooks("qvtp_chunk");
    const struct {
        std::vector<unsigned char> chunk;
        bool stored;
        int compressed;
    } cases[] = {
        {std::vector<unsigned char>(100000, 7), true, 1},  // shrinks a lot
        {randomBytes(10240, 1), true, 0},                  // does not shrink, fits raw
        {randomBytes(10241, 2), false, 0},                 // too large
    };
    for (const auto& c : cases) {
        qvtest::clearMessages();
        Module<float, 0> m;
        // Loaded by path here, past the finder. The second module below gets only the record and
        // has to find the plug-in by its id.
        ASSERT_TRUE(m.module->host().loadPlugin(pluginPath("qvtp_chunk")));
        hooks.setChunk(m.module->host().getEffect(), c.chunk.data(), c.chunk.size());
        const std::vector<char> saved = m.save();
        const auto* rec = reinterpret_cast<const PRESET_VSTHOST*>(saved.data());
        EXPECT_EQ(rec->uniqueId, 0x51540002);
        EXPECT_STREQ(rec->name, "QvTest 2/2");
        // A chunk that does not fit is left out as a whole, never cut. Id and name are still
        // saved, and a single message names the plug-in.
        if (!c.stored) {
            EXPECT_EQ(rec->dataSize, 0);
            ASSERT_EQ(qvtest::messages().size(), 1u);
            EXPECT_NE(qvtest::messages()[0].text.find("QvTest 2/2"), std::string::npos);
            continue;
        }
        EXPECT_EQ(rec->compressed, c.compressed);
        EXPECT_TRUE(qvtest::messages().empty());

        Module<float, 0> back;
        back.module->OnSetPreset(saved.data(), static_cast<int>(saved.size()));
        back.module->prepare();
        int size = 0;
        // This module was given its chunk by the record alone, so equal bytes show that packing,
        // unpacking and handing over all worked.
        auto chunk = back.module->host().getChunk(size);
        ASSERT_EQ(static_cast<size_t>(size), c.chunk.size());
        EXPECT_EQ(0, std::memcmp(chunk.get(), c.chunk.data(), c.chunk.size()));
    }
}

TEST_F(VsthostTest, ParametersAreStoredUpTo2560)
{
    // The limit follows from the data area: 2560 floats of 4 bytes fill its 10240 bytes exactly,
    // and one more would need 10244.
    for (const auto& [variant, id, stored] :
         {std::tuple{"qvtp_io11", 0x51540007, true}, std::tuple{"qvtp_params2561", 0x51540009, false}}) {
        qvtest::clearMessages();
        installed()[id] = pluginPath(variant);
        Module<float, 0> m;
        ASSERT_TRUE(m.module->host().loadPlugin(pluginPath(variant)));
        // Only the first two parameters are set, yet the record must hold all 2560, not just the
        // changed ones.
        const float values[2] = {0.125f, 0.875f};
        m.module->host().setParams(values, 2);
        const std::vector<char> saved = m.save();
        const auto* rec = reinterpret_cast<const PRESET_VSTHOST*>(saved.data());
        if (!stored) {
            EXPECT_EQ(rec->dataSize, 0) << variant;
            EXPECT_EQ(qvtest::messages().size(), 1u);
            continue;
        }
        EXPECT_EQ(rec->paramCount, 2560);
        EXPECT_EQ(rec->dataSize, 10240);
        Module<float, 0> back;
        back.module->OnSetPreset(saved.data(), static_cast<int>(saved.size()));
        back.module->prepare();
        int count = 0;
        auto params = back.module->host().getParams(count);
        ASSERT_EQ(count, 2560);
        EXPECT_EQ(params[0], 0.125f);
        EXPECT_EQ(params[1], 0.875f);
    }
}

std::vector<unsigned char> zlibOf(const std::vector<unsigned char>& data)
{
    // compressBound gives the largest size the result can have. compress2 then sets n to the real
    // length, and the buffer is cut to it.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::vector<unsigned char> out(n);
    compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(n);
    return out;
}

TEST_F(VsthostTest, HostileRecordsLoadCleanAndGiveThePluginNothing)
{
    installed()[0x51540002] = pluginPath("qvtp_chunk");
    PluginHooks hooks("qvtp_chunk");
    std::vector<unsigned char> truncated = zlibOf(randomBytes(4000, 3));
    // Half of a genuine stream: it starts correctly and its stated size is true, so only the
    // inflation itself can notice that the end is missing.
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* what;
        int32_t size;
        int32_t count;
        int32_t compressed;
        std::vector<unsigned char> data;
        // The length passed to OnSetPreset, by default the whole record. The last case passes 100
        // bytes while the record claims 200 bytes of data. In "count beyond size", three floats
        // would need 12 bytes where 8 are stated.
        int length = sizeof(PRESET_VSTHOST);
    };
    const Case cases[] = {
        {"huge size", 0x7fffffff, 0, 0, {}},
        {"negative size", -4, 0, 0, {}},
        {"count beyond size", 8, 3, 0, {}},
        {"negative count", 8, -1, 0, {}},
        {"truncated stream", static_cast<int32_t>(truncated.size()), 0, 1, truncated},
        {"size past the block", 200, 0, 0, {}, 100},
    };
    for (const Case& c : cases) {
        PRESET_VSTHOST r = recordFor(0x51540002, "QvTest 2/2");
        r.dataSize = c.size;
        r.paramCount = c.count;
        r.compressed = c.compressed;
        if (!c.data.empty()) std::memcpy(r.data, c.data.data(), c.data.size());
        Module<float, 0> m;
        m.module->OnSetPreset(reinterpret_cast<const char*>(&r), c.length);
        // The state is refused while the record is being set, before any plug-in is involved.
        EXPECT_EQ(m.module->pendingBytes(), 0u) << c.what;
        // Drops the lines left by the previous case, since all cases share one log.
        hooks.clear();
        m.module->prepare();
        // Bad state costs only the state: the id is still good, so the plug-in is loaded and keeps
        // its own defaults.
        EXPECT_TRUE(m.module->host().isPluginLoaded()) << c.what;
        EXPECT_EQ(hooks.count("dispatch 24 "), 0) << c.what;
        EXPECT_EQ(hooks.count("setParameter"), 0) << c.what;
    }
}

TEST_F(VsthostTest, InflationIsCappedAndRefusesDamagedStreams)
{
    // A stored record holds at most 10240 compressed bytes, which inflate to about
    // 10 MiB: below the cap. The cap itself is checked on a larger bomb.
    const std::vector<unsigned char> bomb = zlibOf(std::vector<unsigned char>(20u << 20, 0));
    std::vector<unsigned char> out;
    EXPECT_FALSE(qelInflateCapped(bomb, vsthost<float, 0>::kMaxInflatedBytes, out));
    // On refusal the output is empty, not filled up to the cap.
    EXPECT_TRUE(out.empty());
    // The same stream passes under a cap of 21 MiB, so the refusal above was due to the cap and
    // not to the data.
    EXPECT_TRUE(qelInflateCapped(bomb, 21u << 20, out));
    EXPECT_EQ(out.size(), 20u << 20);

    const std::vector<unsigned char> big = zlibOf(std::vector<unsigned char>(10u << 20, 1));
    // Must stop the test on failure: the copy below would otherwise run past the record's data
    // area.
    ASSERT_LE(big.size(), 10240u);
    PRESET_VSTHOST r = recordFor(0x51540002, "QvTest 2/2");
    r.dataSize = static_cast<int32_t>(big.size());
    r.compressed = 1;
    std::memcpy(r.data, big.data(), big.size());
    Module<float, 0> m;
    m.module->OnSetPreset(reinterpret_cast<const char*>(&r), sizeof r);
    // pendingBytes counts inflated bytes, here 10485760 from a stream of at most 10240: the data
    // is unpacked when the record is set, not at prepare.
    EXPECT_EQ(m.module->pendingBytes(), 10u << 20);

    std::vector<unsigned char> junk = randomBytes(500, 5);
    EXPECT_FALSE(qelInflateCapped(junk, 1u << 20, out));
    EXPECT_FALSE(qelInflateCapped({}, 1u << 20, out));
}

TEST_F(VsthostTest, MissingPluginKeepsItsProgramUntilItIsInstalled)
{
    const std::vector<unsigned char> chunk = randomBytes(3000, 9);
    std::vector<char> program;
    {
        installed()[0x51540002] = pluginPath("qvtp_chunk");
        PluginHooks hooks("qvtp_chunk");
        Module<float, 0> m;
        ASSERT_TRUE(m.module->host().loadPlugin(pluginPath("qvtp_chunk")));
        hooks.setChunk(m.module->host().getEffect(), chunk.data(), chunk.size());
        // A level other than 0 dB, so that the record and the gain in use can be told apart while
        // the plug-in is missing.
        m.module->paramToCore(qvVstHostId::InputLevel, -6.0f);
        program = m.save();
    }
    installed().clear();
    Module<float, 0> m;
    m.module->OnSetPreset(program.data(), static_cast<int>(program.size()));
    m.module->prepare();
    m.module->unprepare();
    m.module->prepare();
    // The second prepare looks for the plug-in in vain again but must not repeat the message.
    EXPECT_EQ(qvtest::messages().size(), 1u);
    EXPECT_FALSE(m.module->host().isPluginLoaded());
    std::vector<float> l(256, 0.5f), r(256, 0.5f);
    m.run(l, r, 256);
    EXPECT_EQ(l[10], 0.5f);  // 0 dB while the plug-in is missing
    // The record comes back byte for byte, with the -6 dB and the pending chunk, although audio
    // runs at 0 dB. Saving a project without the plug-in thus loses nothing.
    EXPECT_EQ(m.save(), program);

    installed()[0x51540002] = pluginPath("qvtp_chunk");
    Module<float, 0> again;
    again.module->OnSetPreset(program.data(), static_cast<int>(program.size()));
    again.module->prepare();
    int size = 0;
    auto back = again.module->host().getChunk(size);
    ASSERT_EQ(static_cast<size_t>(size), chunk.size());
    EXPECT_EQ(0, std::memcmp(back.get(), chunk.data(), chunk.size()));
}

TEST_F(VsthostTest, PendingStateGoesOnlyToThePluginItCameFrom)
{
    installed()[0x51540002] = pluginPath("qvtp_chunk");
    PluginHooks hooks("qvtp_io22");
    PRESET_VSTHOST r = recordFor(0x51540099, "Elsewhere");
    r.dataSize = 8;
    r.paramCount = 2;
    Module<float, 0> m;
    // A plug-in with another id is already loaded when the record arrives, and the record's own id
    // is not in the list. Prepare must not give the two parameters to whichever plug-in happens to
    // be there.
    ASSERT_TRUE(m.module->host().loadPlugin(pluginPath("qvtp_io22")));
    m.module->OnSetPreset(reinterpret_cast<const char*>(&r), sizeof r);
    hooks.clear();
    m.module->prepare();
    EXPECT_EQ(hooks.count("setParameter"), 0);
    // The state stays pending rather than being dropped, so it can still be saved.
    EXPECT_EQ(m.module->pendingBytes(), 8u);
}

TEST_F(VsthostTest, SixtyFourBitEngineRunsThePluginAtTheHostRate)
{
    installed()[0x51540001] = pluginPath("qvtp_io22");
    PluginHooks hooks("qvtp_io22");
    Module<double, 1> m;
    // The name differs from the plug-in's own on purpose or not, it plays no part: the finder is
    // given the id only.
    const PRESET_VSTHOST rec = recordFor(0x51540001, "x");
    m.module->OnSetPreset(reinterpret_cast<const char*>(&rec), sizeof rec);
    m.module->prepare();
    ASSERT_TRUE(m.module->host().isPluginLoaded());
    const double rate = m.module->getSampleRate();
    // This engine runs at four times the external rate, 176400 Hz, while the plug-in is to work at
    // 44100.
    ASSERT_EQ(rate, 4 * 44100.0);
    const size_t n = 512 * 400;
    std::vector<double> l(n), r(n);
    for (size_t i = 0; i < n; ++i) l[i] = r[i] = 0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / rate);
    std::vector<double> in = l;
    hooks.clear();
    m.run(l, r, 512);
    // Each engine block of 512 samples reaches the plug-in as 512 / 4 = 128, once per block, so
    // 400 calls for 400 blocks.
    EXPECT_EQ(hooks.count("processReplacing 128"), 400);
    // The log was cleared after prepare, so this line comes from the processing itself, and it
    // must not be repeated for each block.
    EXPECT_EQ(hooks.count("dispatch 10 0 0 44100"), 1);
    auto rms = [&](const std::vector<double>& v) {
        double s = 0;
        // Only the second half is measured, which leaves out the start, where the rate conversion
        // has not settled yet.
        for (size_t i = n / 2; i < n; ++i) s += v[i] * v[i];
        return std::sqrt(s / static_cast<double>(n / 2));
    };
    EXPECT_NEAR(20 * std::log10(rms(l) / rms(in)), 0.0, 0.1);
}

// One plug-in per maker: a changed parameter comes back through a saved program
// into a fresh module, from the plug-in's chunk (byte-identical) or from the
// stored parameters.
TEST_F(VsthostTest, DebianPluginsKeepTheirStateThroughAProgram)
{
    for (const char* path : {"/usr/lib/vst/lsp-plugins/compressor-stereo.so", "/usr/lib/vst/ZamDelay-vst.so",
                             "/usr/lib/lxvst/DragonflyRoomReverb-vst.so"}) {
        QV_REQUIRE_PEER(path);
        std::vector<char> program;
        std::vector<float> defaults, expected;
        std::vector<unsigned char> chunk;
        int32_t id = 0;
        int changed = -1;
        {
            Module<float, 0> m;
            ASSERT_TRUE(m.module->host().loadPlugin(path)) << path;
            // The ids of these plug-ins are asked from the plug-ins themselves; the list needs the
            // id later so that the finder can return the path.
            id = m.module->host().getVSTIdOfLoadedPlugin();
            int count = 0;
            auto before = m.module->host().getParams(count);
            ASSERT_GT(count, 0) << path;
            defaults.assign(before.get(), before.get() + count);
            AEffect* effect = m.module->host().getEffect();
            changed = count / 2;
            // Picks a value on the other side of the middle, at least 0.25 away from the default:
            // 0.5 becomes 0.25, and 0.4 becomes 0.75.
            effect->setParameter(effect, changed, defaults[static_cast<size_t>(changed)] < 0.5f ? 0.75f : 0.25f);
            // Read back instead of assumed, since a plug-in may round a value or move other
            // parameters along with it.
            auto after = m.module->host().getParams(count);
            expected.assign(after.get(), after.get() + count);
            int size = 0;
            auto bytes = m.module->host().getChunk(size);
            chunk.assign(bytes.get(), bytes.get() + size);
            program = m.save();
        }
        installed()[id] = path;
        Module<float, 0> again;
        again.module->OnSetPreset(program.data(), static_cast<int>(program.size()));
        again.module->prepare();
        ASSERT_TRUE(again.module->host().isPluginLoaded()) << path;
        int count = 0;
        auto restored = again.module->host().getParams(count);
        ASSERT_EQ(static_cast<size_t>(count), expected.size()) << path;
        // Compares with the defaults, not with the expected values: a plug-in that had ignored the
        // change would otherwise pass.
        EXPECT_GT(std::fabs(restored[changed] - defaults[static_cast<size_t>(changed)]), 0.05f)
            << path << ": parameter " << changed << " came back changed";
        // A plug-in that delivers a chunk must return the same bytes; one without is compared
        // parameter by parameter, within 1e-6.
        if (!chunk.empty()) {
            int size = 0;
            auto back = again.module->host().getChunk(size);
            EXPECT_EQ(std::vector<unsigned char>(back.get(), back.get() + size), chunk) << path;
        } else {
            for (int k = 0; k < count; ++k)
                EXPECT_NEAR(restored[k], expected[static_cast<size_t>(k)], 1e-6) << path << " " << k;
        }
        EXPECT_EQ(again.save(), program) << path << ": saved again unchanged";
        installed().clear();
    }
}

}  // namespace

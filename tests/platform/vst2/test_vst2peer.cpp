// A real Linux VST 2 host, run headless: Debian's ardour indexes QuovaneVST.so
// with its scanner, then its Lua session tool (dummy audio backend) inserts the
// plug-in on a track, sets a parameter, rolls, saves the session with our chunk
// and, in a second run, loads the session again.
#include "plugins/vst/qelVSTWrapper.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
const char* const kLua = "/usr/bin/ardour7-lua";

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) { return opcode == audioMasterVersion ? 2400 : 0; }

// One effect of our own, in this process, for making the bank and reading chunks.
class Effect {
public:
    Effect() : effect(VSTPluginMain(&host)) {}
    ~Effect()
    {
        if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    Zed_miscNativeAccess* engine()
    {
        return static_cast<qelVSTWrapper*>(AudioEffect::fromAeffect(effect))->getCurrentEngine();
    }
    AEffect* effect;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> fromBase64(const std::string& text)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (v < 0) continue;
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(uint8_t((bits >> count) & 0xFF));
        }
    }
    return out;
}

class ArdourPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef QUOVANE_SANITIZER
        // A host built without the sanitizer cannot run the sanitizer build's plug-in.
        GTEST_SKIP() << "the peer host runs the plug-in of a normal build only";
#endif
        if (access(kScanner, X_OK) != 0 || access(kLua, X_OK) != 0) {
            if (std::getenv("CI") != nullptr) FAIL() << "ardour is missing: scripts/install-deps.sh installs it";
            GTEST_SKIP() << "ardour is not installed";
        }
        root = dir.path();
        shared = std::getenv("QUOVANE_SHARED_DIR");
        for (const char* sub : {"/home", "/plugins"}) ASSERT_EQ(0, mkdir((root + sub).c_str(), 0700));
        // The plug-in's folder holds the .so and, beside it, the factory content.
        ASSERT_EQ(0, symlink(QUOVANE_VST_SO, (root + "/plugins/QuovaneVST.so").c_str()));
        ASSERT_EQ(0, symlink(QUOVANE_BUILD_SHARE, (root + "/plugins/share").c_str()));
    }

    // Runs a host program with a fresh HOME and our folders; answers its exit status.
    int run(const std::string& program, const std::vector<std::string>& arguments, std::string& output)
    {
        std::string quoted;
        for (const std::string& a : arguments) quoted += " '" + a + "'";
        const std::string log = root + "/run.log";
        const std::string command = "cd '" + root + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + root + "/home' QUOVANE_SHARED_DIR='" + shared +
                                    "' VST_PATH='" + root + "/plugins' LXVST_PATH='" + root +
                                    "/plugins' LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 300 '" +
                                    program + "'" + quoted + " > '" + log + "' 2>&1";
        const int status = std::system(command.c_str());
        output = readFile(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string writeScript(const std::string& name, const std::string& text)
    {
        const std::string path = root + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    qvtest::TempDir dir;
    std::string root;
    std::string shared;
};

// Rolls until a second has played (the dummy backend runs in real time), then stops.
const char* const kRollOneSecond = R"lua(
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local waited = 0
while Session:transport_sample() < 44100 and waited < 120000 do
  ARDOUR.LuaAPI.usleep(10000)
  waited = waited + 10
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
print("position " .. Session:transport_sample())
)lua";

TEST_F(ArdourPeer, ScansRollsSavesAndRestoresTheChunk)
{
    // A bank whose first program has an amplifier: every new instance starts with it.
    {
        Effect maker;
        ASSERT_NE(nullptr, maker.effect);
        Zed_miscNativeAccess* engine = maker.engine();
        const int bank = engine->newBank();
        ASSERT_GE(bank, 0);
        engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
        ASSERT_EQ(0, engine->savePresetToBank(wxT("Peer"), bank, wxT("Amp"), -1));
    }
    {
        Effect check;
        ASSERT_EQ(1, check.engine()->getCurrentModuleNumber()) << "a new instance loads program 0";
    }

    std::string out;
    ASSERT_EQ(0, run(kScanner, {"-f", root + "/plugins/QuovaneVST.so"}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("Found Plugin")) << out;

    const std::string session = root + "/session";
    const std::string first = std::string(R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(")lua") + session + R"lua(", "peer", 44100), "no session")
local p = ARDOUR.LuaAPI.new_plugin(Session, "Quovane LUX", ARDOUR.PluginType.LXVST, "")
assert(not p:isnil(), "plug-in not found")
local tracks = Session:new_audio_track(2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
assert(tracks:front():add_processor_by_index(p, 0, nil, true) == 0, "plug-in not inserted")
assert(ARDOUR.LuaAPI.set_processor_param(p, 17, 0.625), "parameter not set")
)lua" + kRollOneSecond + R"lua(
Session:save_state("", false, false, false, false, false)
close_session()
print("done")
)lua";
    ASSERT_EQ(0, run(kLua, {writeScript("first.lua", first)}, out)) << out;
    ASSERT_NE(std::string::npos, out.find("done")) << out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, std::regex("position ([0-9]+)"))) << out;
    EXPECT_GE(std::stol(match[1]), 40000) << "samples rolled";
    std::printf("first run rolled %s samples\n", match[1].str().c_str());

    const std::string state = readFile(session + "/peer.ardour");
    ASSERT_NE(std::string::npos, state.find("type=\"lxvst\"")) << "the plug-in is in the session";
    ASSERT_TRUE(std::regex_search(state, match, std::regex("<chunk[^>]*>([A-Za-z0-9+/=]+)</chunk>")));
    const std::vector<uint8_t> chunk = fromBase64(match[1]);
    ASSERT_GT(chunk.size(), 76u);
    EXPECT_EQ(0, std::memcmp(chunk.data(), "TQ2a", 4)) << "our program state blob";
    {
        Effect reader;
        reader.engine()->deleteModule(reader.engine()->findFirstModule("amp_harlundBasalt"));
        ASSERT_EQ(0, reader.engine()->getCurrentModuleNumber());
        reader.effect->dispatcher(reader.effect, effSetChunk, 0, intptr_t(chunk.size()),
                                  const_cast<uint8_t*>(chunk.data()), 0.0f);
        EXPECT_EQ(1, reader.engine()->getCurrentModuleNumber());
        EXPECT_NEAR(0.625f, reader.effect->getParameter(reader.effect, 17), 1e-6f) << "the chunk carries the value";
    }

    const std::string second = std::string(R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(")lua") + session + R"lua(", "peer"), "session not loaded")
local track = Session:route_by_name("Guitar")
assert(not track:isnil(), "no track")
local p = track:nth_plugin(0)
assert(not p:isnil(), "no plug-in")
local value = ARDOUR.LuaAPI.get_processor_param(p, 17, true)
print(string.format("value %.4f", value))
)lua" + kRollOneSecond + R"lua(
close_session()
print("done")
)lua";
    ASSERT_EQ(0, run(kLua, {writeScript("second.lua", second)}, out)) << out;
    ASSERT_NE(std::string::npos, out.find("done")) << out;
    EXPECT_NE(std::string::npos, out.find("value 0.6250")) << out;
    ASSERT_TRUE(std::regex_search(out, match, std::regex("position ([0-9]+)"))) << out;
    EXPECT_GE(std::stol(match[1]), 40000);
    std::printf("second run rolled %s samples\n", match[1].str().c_str());
}

}  // namespace

// Real Linux VST 2 hosts. Debian's ardour, run headless, indexes QuovaneVST.so
// with its scanner, then its Lua session tool (dummy audio backend) inserts the
// plug-in on a track, sets a parameter, rolls, saves the session with our chunk
// and, in a second run, loads the session again; from the install step's prefix it
// lists the programs and parameters. Debian's Audacity, under Xvfb on a fresh
// home, scans the installed plug-in at start-up.
#include "plugins/vst/qelVSTWrapper.h"
#include "tests/support/qvSharedFolder.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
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

// A peer host's programs, with a fresh home and a plug-in folder of ours.
class PeerHost : public ::testing::Test {
protected:
    // Skips (fails under CI) when a program of the peer is missing.
    void SetUpFor(const char* package, std::initializer_list<const char*> programs)
    {
#ifdef QUOVANE_SANITIZER
        // A host built without the sanitizer cannot run the sanitizer build's plug-in.
        GTEST_SKIP() << "the peer host runs the plug-in of a normal build only";
#endif
        for (const char* program : programs)
            if (access(program, X_OK) != 0) {
                if (std::getenv("CI") != nullptr) FAIL() << package << " is missing: scripts/install-deps.sh installs it";
                GTEST_SKIP() << package << " is not installed";
            }
        root = dir.path();
        shared = std::getenv("QUOVANE_SHARED_DIR");
        plugins = root + "/plugins";
        for (const char* sub : {"/home", "/plugins", "/tmp"}) ASSERT_EQ(0, mkdir((root + sub).c_str(), 0700));
        // The plug-in's folder holds the .so and, beside it, the factory content.
        ASSERT_EQ(0, symlink(QUOVANE_VST_SO, (root + "/plugins/QuovaneVST.so").c_str()));
        ASSERT_EQ(0, symlink(QUOVANE_BUILD_SHARE, (root + "/plugins/share").c_str()));
    }

    // Runs a host program with a fresh HOME, TMPDIR and our folders; answers its exit status.
    int run(const std::string& program, const std::vector<std::string>& arguments, std::string& output)
    {
        std::string quoted;
        for (const std::string& a : arguments) quoted += " '" + a + "'";
        const std::string log = root + "/run.log";
        const std::string command = "cd '" + root + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + root +
                                    "/home' TMPDIR='" + root + "/tmp' QUOVANE_SHARED_DIR='" + shared +
                                    "' VST_PATH='" + plugins + "' LXVST_PATH='" + plugins +
                                    "' LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 300 '" + program + "'" + quoted +
                                    " > '" + log + "' 2>&1";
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
    std::string plugins;  // the host's plug-in path
};

class ArdourPeer : public PeerHost {
protected:
    void SetUp() override { SetUpFor("ardour", {kScanner, kLua}); }
};

// Qtractor's scanner asks for the rate from inside the plug-in's own call and
// sets it from its answer: the description comes back all the same.
TEST_F(PeerHost, QtractorsScannerDescribesThePlugIn)
{
    const char* const scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
    SetUpFor("qtractor", {scanner});
    if (IsSkipped() || HasFatalFailure()) return;
    shared = root + "/shared";  // the scan fills a shared folder of its own, not the other tests'
    const std::string input = writeScript("scan.txt", "VST2:" + plugins + "/QuovaneVST.so\n");
    std::string output;
    const int status = run("/bin/sh", {"-c", "timeout 60 " + std::string(scanner) + " < '" + input + "'"}, output);
    EXPECT_NE(124, status) << "the scan hung: " << output;
    EXPECT_EQ(0, status) << output;
    EXPECT_NE(std::string::npos, output.find("|Quovane LUX|2:2|")) << output;
    EXPECT_NE(std::string::npos, output.find(plugins + "/QuovaneVST.so")) << output;
}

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
    // Scanned without a display, the plug-in still says it has an editor: Ardour
    // keeps the answer for its runs with one.
    {
        const std::string cache = root + "/home/.cache/ardour7/vst";
        std::string entries;
        if (DIR* dir = opendir(cache.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (std::strstr(entry->d_name, ".v2i") != nullptr) entries += readFile(cache + "/" + entry->d_name);
            closedir(dir);
        }
        EXPECT_NE(std::string::npos, entries.find("has_editor=\"1\"")) << entries;
    }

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

TEST_F(ArdourPeer, FromAnInstalledPrefixItListsTheFactoryProgramsAndDistinctParameterNames)
{
    // The install step's prefix, as a producer's host sees it: only P/lib/vst on its
    // path, and a shared folder the plug-in has never filled.
    plugins = QUOVANE_TEST_PREFIX "/lib/vst";
    shared = root + "/fresh-shared";
    std::string out;
    ASSERT_EQ(0, run(kScanner, {"-f", plugins + "/QuovaneVST.so"}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("Found Plugin")) << out;

    const std::string script = std::string(R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(")lua") + root + R"lua(/session", "installed", 44100), "no session")
local p = ARDOUR.LuaAPI.new_plugin(Session, "Quovane LUX", ARDOUR.PluginType.LXVST, "")
assert(not p:isnil(), "plug-in not found")
local plugin = p:to_insert():plugin(0)
for r in plugin:get_info():get_presets(false):iter() do
  print("program [" .. r.label .. "]")
end
for i = 0, plugin:parameter_count() - 1 do
  print("parameter [" .. plugin:parameter_label(i) .. "]")
end
close_session()
print("done")
)lua";
    ASSERT_EQ(0, run(kLua, {writeScript("installed.lua", script)}, out)) << out;
    ASSERT_NE(std::string::npos, out.find("done")) << out;

    std::vector<std::string> programs, parameters;
    const std::regex line("(program|parameter) \\[([^\\]]*)\\]");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        ((*it)[1] == "program" ? programs : parameters).push_back((*it)[2]);
    // Ardour numbers the programs in its labels.
    const char* const first[] = {"0 - Basalt Clean", "1 - Basalt Lead", "4 - Cobalt Clean", "16 - Wah Lead"};
    for (const char* name : first)
        EXPECT_NE(programs.end(), std::find(programs.begin(), programs.end(), name)) << name << "\n" << out;
    const auto named = std::count_if(programs.begin(), programs.end(), [](const std::string& p) {
        return p.find("<EMPTY>") == std::string::npos;
    });
    EXPECT_GE(named, 10) << out;
    std::printf("Ardour lists %d programs, %d by name\n", int(programs.size()), int(named));

    // The host's automation lanes: every one named, no two alike.
    ASSERT_FALSE(parameters.empty()) << out;
    for (size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_FALSE(parameters[i].empty()) << i;
        for (size_t k = 0; k < i; ++k) EXPECT_NE(parameters[k], parameters[i]) << k << " and " << i;
    }
    struct stat st;
    EXPECT_EQ(0, stat((shared + "/banks/0.bank").c_str(), &st)) << "the factory bank was copied from the prefix";
}

// ---------------------------------------------------------------------------
// Debian's Audacity: its start-up scan of the installed plug-in.

const char* const kAudacity = "/usr/bin/audacity";
const char* const kXvfbRun = "/usr/bin/xvfb-run";

// The toolkit libraries a file links directly (its DT_NEEDED entries).
std::vector<std::string> toolkitsLinkedBy(const std::string& file)
{
    std::vector<std::string> found;
    FILE* pipe = popen(("readelf -d '" + file + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return found;
    const std::regex needed("\\(NEEDED\\).*\\[(lib(wx_|gtk|gdk|glib|gobject|gio)[^\\]]*)\\]");
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::cmatch match;
        if (std::regex_search(line, match, needed)) found.push_back(match[1]);
    }
    pclose(pipe);
    return found;
}

// The sections of a wxFileConfig file, each a map of its keys.
using ConfigSections = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

ConfigSections readConfig(const std::string& path)
{
    ConfigSections sections;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            sections.push_back({line.substr(1, line.size() - 2), {}});
        else if (!sections.empty() && line.find('=') != std::string::npos)
            sections.back().second.push_back({line.substr(0, line.find('=')), line.substr(line.find('=') + 1)});
    }
    return sections;
}

std::string valueOf(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& key)
{
    for (const auto& k : keys)
        if (k.first == key) return k.second;
    return std::string();
}

// A program started in a process group of its own, ended with the whole group.
class Group {
public:
    Group(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& log)
    {
        std::vector<char*> argv, envp;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // Members the leader leaves behind become ours, so end() can wait for them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        leader = fork();
        if (leader == 0) {
            setpgid(0, 0);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (leader > 0) setpgid(leader, leader);
        group = leader;
    }
    ~Group() { end(); }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    bool running()
    {
        if (leader <= 0) return false;
        int status = 0;
        if (waitpid(leader, &status, WNOHANG) == leader) leader = -1;
        return leader > 0;
    }
    // SIGTERM to the group, then SIGKILL if it has not gone within the bound. Every
    // member is waited for, not only the leader: an X server killed while it shuts
    // down leaves its lock and socket in /tmp.
    void end()
    {
        if (group <= 0) return;
        kill(-group, SIGTERM);
        for (int i = 0; i < 3000 && groupAlive(); ++i) usleep(10000);
        kill(-group, SIGKILL);
        while (waitpid(-group, nullptr, 0) > 0) {
        }
        leader = group = -1;
    }

private:
    bool groupAlive()
    {
        while (waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        return kill(-group, 0) == 0;
    }

    pid_t leader = -1;
    pid_t group = -1;
};

TEST(AudacityPeer, ListsTheInstalledPlugInAsAValidEffectAfterItsStartUpScan)
{
#ifdef QUOVANE_SANITIZER
    GTEST_SKIP() << "the peer host runs the plug-in of a normal build only";
#endif
    if (access(kAudacity, X_OK) != 0 || access(kXvfbRun, X_OK) != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "audacity is missing: scripts/install-deps.sh installs it";
        GTEST_SKIP() << "audacity is not installed";
    }
    const std::string plugin = QUOVANE_TEST_PREFIX "/lib/vst/QuovaneVST.so";
    ASSERT_EQ(0, access(plugin.c_str(), R_OK)) << "the install step's prefix";
    const std::vector<std::string> toolkits = toolkitsLinkedBy(plugin);
    if (!toolkits.empty())
        GTEST_SKIP() << "QuovaneVST.so links " << toolkits.front()
                     << ": Audacity's scanner loads it beside its own wxWidgets and dies on the shared toolkit "
                        "state; only a plug-in that runs in a process of its own passes";

    qvtest::TempDir dir;
    const std::string home = dir.path() + "/home", temporary = dir.path() + "/tmp";
    ASSERT_EQ(0, mkdir(home.c_str(), 0700));
    // xvfb-run, ended by a signal, leaves its folder there, and Audacity its own.
    ASSERT_EQ(0, mkdir(temporary.c_str(), 0700));
    // A fresh home and fresh folders of ours; the plug-in on Audacity's VST path.
    std::vector<std::string> environment = {
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_STATE_HOME=" + home + "/.local/state",
        "QUOVANE_SHARED_DIR=" + dir.path() + "/shared",
        "VST_PATH=" QUOVANE_TEST_PREFIX "/lib/vst",
        "NO_AT_BRIDGE=1",
        "GDK_BACKEND=x11",
        "TMPDIR=" + temporary,
    };
    for (const char* keep : {"PATH", "LANG"})
        if (const char* value = std::getenv(keep)) environment.push_back(std::string(keep) + "=" + value);
    const std::string log = dir.path() + "/audacity.log";
    Group audacity({kXvfbRun, "-a", "-s", "-screen 0 1280x1024x24", kAudacity}, environment, log);

    // The scan ends with the registry naming our file; a generous bound for a loaded machine.
    const std::string registry = home + "/.config/audacity/pluginregistry.cfg";
    ConfigSections sections;
    const std::pair<std::string, std::vector<std::pair<std::string, std::string>>>* entry = nullptr;
    for (int i = 0; i < 6000 && entry == nullptr; ++i) {
        if (!audacity.running()) break;
        if (access(registry.c_str(), R_OK) == 0) {
            sections = readConfig(registry);
            // An effect's path ends in ";<index>", the effect's number inside its file.
            for (const auto& section : sections) {
                const std::string path = valueOf(section.second, "Path");
                if (path.substr(0, path.rfind(';')) == plugin || path == plugin) entry = &section;
            }
        }
        if (entry == nullptr) usleep(50000);
    }
    const bool stillRunning = audacity.running();
    audacity.end();
    // A helper still ending would make the shared folder again after dir is gone.
    qvtest::removeSharedFolderOnceUnused(dir.path() + "/shared");
    ASSERT_NE(nullptr, entry) << (stillRunning ? "the scan did not list the plug-in within five minutes"
                                               : "Audacity ended before listing the plug-in")
                              << "\n" << readFile(log);
    std::printf("Audacity lists %s: Name=%s Version=%s Valid=%s Enabled=%s EffectFamily=%s\n",
                valueOf(entry->second, "Path").c_str(), valueOf(entry->second, "Name").c_str(),
                valueOf(entry->second, "Version").c_str(), valueOf(entry->second, "Valid").c_str(),
                valueOf(entry->second, "Enabled").c_str(), valueOf(entry->second, "EffectFamily").c_str());
    EXPECT_EQ(0u, entry->first.rfind("pluginregistry/Effect/", 0)) << "an effect, not a stub";
    EXPECT_EQ("1", valueOf(entry->second, "Valid"));
    EXPECT_EQ("VST", valueOf(entry->second, "EffectFamily"));
    EXPECT_EQ("Quovane LUX", valueOf(entry->second, "Name"));
    EXPECT_EQ("Harlund Electronics", valueOf(entry->second, "Vendor"));
    EXPECT_NE("", valueOf(entry->second, "Version")) << "the vendor version";
}

}  // namespace

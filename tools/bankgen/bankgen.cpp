// Writes the factory bank at build time: bankgen <share/quovane folder> [work folder].
// Every program is built through the product engine itself: modules inserted from
// the catalogue, channels switched through their parameters, the amplifier's own
// cabinet loaded as the editor would, and the chain's state blob taken with
// getPreset. The bank thus always holds what the engine of this build reads.
// The file is rewritten only when its bytes changed.
#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"

#include <wx/init.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFactoryBank = 0;

class ToolWrapper : public qelFormatWrapper {
public:
    ~ToolWrapper() override { destroyEngines(); }
    void OnSendAutomationToHost(int, float, float, float) override {}
    void OnSendAutomationToHost(int, int, int, int) override {}
    void OnSendAutomationToHost(int, bool) override {}
    wxString OnGetFormatType() override { return wxT("Live Host"); }
    void OnSendAutomationToHostBegin(int) override {}
    void OnSendAutomationToHostEnd(int) override {}
};

// One switch of one module, set after the chain is built.
struct Setting {
    const char* module;
    int id;
    bool on;
};

struct Program {
    const char* name;
    std::vector<const char*> chain;  // catalogue names, in chain order
    std::vector<Setting> settings;
};

// Each amplifier on its clean and its drive channel, then a few effect chains.
// Channel switches: Basalt and Basalt Plus 180 = rhythm; Cobalt and Quarry 182
// clean, 181 crunch, 180 ultra / lead; Heron and Meridian 4 = clean.
const std::vector<Program>& programs()
{
    static const std::vector<Program> list = {
        {"Basalt Clean", {"amp_harlundBasalt"}, {{"amp_harlundBasalt", 180, true}}},
        {"Basalt Lead", {"amp_harlundBasalt"}, {{"amp_harlundBasalt", 180, false}}},
        {"Basalt Plus Rhythm", {"amp_harlundDiruzeruvu"}, {{"amp_harlundDiruzeruvu", 180, true}}},
        {"Basalt Plus Lead", {"amp_harlundDiruzeruvu"}, {{"amp_harlundDiruzeruvu", 180, false}}},
        {"Cobalt Clean", {"amp_harlundCobalt"}, {{"amp_harlundCobalt", 182, true}}},
        {"Cobalt Crunch", {"amp_harlundCobalt"}, {{"amp_harlundCobalt", 181, true}}},
        {"Quarry Clean", {"amp_harlundQuarry"}, {{"amp_harlundQuarry", 182, true}}},
        {"Quarry Lead", {"amp_harlundQuarry"}, {{"amp_harlundQuarry", 180, true}}},
        {"Heron Clean", {"amp_harlundHeron"}, {{"amp_harlundHeron", 4, true}}},
        {"Heron Lead", {"amp_harlundHeron"}, {{"amp_harlundHeron", 4, false}}},
        {"Meridian Clean", {"amp_harlundMeridian"}, {{"amp_harlundMeridian", 4, true}}},
        {"Meridian Lead", {"amp_harlundMeridian"}, {{"amp_harlundMeridian", 4, false}}},
        {"Chorus Clean", {"chorus", "amp_harlundCobalt", "reverb_2"}, {{"amp_harlundCobalt", 182, true}}},
        {"Overdrive Lead", {"fx_noisegate", "ped_screamer", "amp_harlundBasalt", "delay2"},
         {{"amp_harlundBasalt", 180, false}}},
        {"Compressed Spring", {"compressor_simple", "amp_harlundHeron"}, {{"amp_harlundHeron", 4, true}}},
        {"Phaser Crunch", {"fx_03", "amp_harlundQuarry", "stereo_delay"}, {{"amp_harlundQuarry", 181, true}}},
        {"Wah Lead", {"wah", "amp_harlundMeridian", "fx_02"}, {{"amp_harlundMeridian", 4, false}}},
    };
    return list;
}

bool readWhole(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Builds one program's chain in the engine and answers its state blob (empty on failure).
std::vector<char> buildProgram(Zed_miscNativeAccess& engine, const Program& program)
{
    engine.setNullPreset();
    for (const char* name : program.chain) {
        const int index = engine.findFirstFromStock(name);
        if (index < 0) {
            std::fprintf(stderr, "bankgen: no module %s in the catalogue\n", name);
            return {};
        }
        engine.insertModuleLast(index);
        // The amplifier's own cabinet right after it, as the editor loads it.
        Zed_miscCoreAccess* module = engine.findFirstModule(name);
        const wxString cabinet = module != nullptr ? module->prefersDefaultCabinet() : wxString();
        if (!cabinet.empty()) {
            engine.insertModuleAfter(module, engine.findFirstFromStock("convolver"));
            if (Zed_miscCoreAccess* convolver = engine.findFirstModule("convolver")) convolver->loadDefaultCabinet(cabinet);
        }
    }
    for (const Setting& setting : program.settings) {
        Zed_miscCoreAccess* module = engine.findFirstModule(setting.module);
        if (module == nullptr || !module->paramToCore(setting.id, setting.on)) {
            std::fprintf(stderr, "bankgen: %s: cannot set %d on %s\n", program.name, setting.id, setting.module);
            return {};
        }
    }
    char* data = nullptr;
    int size = 0;
    const bool got = engine.getPreset(&data, &size) != 0;
    std::unique_ptr<char[]> owned(data);
    if (!got || data == nullptr || size <= 0) return {};
    return std::vector<char>(data, data + size);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bankgen <output folder> [work folder]\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string work = argc == 3 ? std::string(argv[2]) : root + ".work";
    wxInitializer wx;
    // The engine's own files (options, session log) go to the work folder, which
    // holds the factory impulses the cabinets load.
    qelCopyFactoryContent(root, work);
    setenv("QUOVANE_SHARED_DIR", work.c_str(), 1);

    std::vector<GENERIC_NATIVE_PROGRAM> bank;
    {
        ToolWrapper wrapper;
        createOurNativePlug(&wrapper);
        Zed_miscNativeAccess* engine = wrapper.getCurrentEngine();
        if (engine == nullptr) {
            std::fprintf(stderr, "bankgen: no engine\n");
            return 1;
        }
        for (const Program& program : programs()) {
            std::vector<char> blob = buildProgram(*engine, program);
            if (blob.empty()) {
                std::fprintf(stderr, "bankgen: program %s could not be built\n", program.name);
                destroyOurNativePlug(&wrapper);
                return 1;
            }
            GENERIC_NATIVE_PROGRAM entry;
            std::memset(static_cast<void*>(&entry.header), 0, sizeof entry.header);
            entry.header.programId = static_cast<int32_t>(bank.size());
            qelNameToField(wxString::FromUTF8(program.name), entry.header.name);
            entry.header.length = static_cast<int32_t>(blob.size());
            entry.data = std::move(blob);
            bank.push_back(std::move(entry));
        }
        destroyOurNativePlug(&wrapper);
    }

    BANK_FILE_HEADER header;
    std::memset(static_cast<void*>(&header), 0, sizeof header);
    header.version = QEL_BANK_VERSION;
    header.bankId = kFactoryBank;
    qelNameToField(wxT("Factory"), header.name);
    std::vector<unsigned char> image(reinterpret_cast<const unsigned char*>(&header),
                                     reinterpret_cast<const unsigned char*>(&header) + sizeof header);
    for (const GENERIC_NATIVE_PROGRAM& program : bank) {
        const auto* h = reinterpret_cast<const unsigned char*>(&program.header);
        image.insert(image.end(), h, h + sizeof program.header);
        image.insert(image.end(), program.data.begin(), program.data.end());
    }
    // The reader's own check of what was built.
    if (qelParseBankImage(image.data(), image.size(), nullptr, nullptr) != qelBankParse::kOk) {
        std::fprintf(stderr, "bankgen: the bank does not read back\n");
        return 1;
    }

    const std::string banks = root + "/banks";
    mkdir(root.c_str(), 0755);
    mkdir(banks.c_str(), 0755);
    const std::string path = banks + "/" + std::to_string(kFactoryBank) + ".bank";
    std::vector<unsigned char> old;
    if (readWhole(path, old) && old == image) return 0;
    if (!qelWriteFileAtomically(path, {image.data()}, {image.size()})) {
        std::fprintf(stderr, "bankgen: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("bankgen: %zu programs written to %s\n", bank.size(), path.c_str());
    return 0;
}

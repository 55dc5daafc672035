// Exported program reader: any file is refused with a message or saved into the
// current bank as exactly its stated data; the bank stays readable either way.
#include "fuzz/programBlob/qvFuzzEngine.h"

#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void require(bool condition)
{
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Removed with its files when the process exits.
    static qvtest::TempDir folder;
    static QvKxNative_lux<float, 0>* engine = [] {
        qvtest::installSeams();
        g_sharedDirectory = folder.path();
        ::mkdir((folder.path() + "/banks").c_str(), 0700);
        auto* e = makeFuzzEngine<float, 0>();
        require(e->getPresetManager()->newBank() == 0 && e->selectBank(0));
        return e;
    }();
    if (size > (1u << 20)) return 0;
    const std::string path = folder.path() + "/input.QvKxprogram";
    require(qvtest::writeFile(path, std::vector<unsigned char>(data, data + size)));
    qvtest::clearMessages();
    const int id = engine->importProgramFromPath(wxString::FromUTF8(path.c_str()), -1);
    if (id < 0) {
        require(!qvtest::messages().empty());
    } else {
        int32_t length;
        std::memcpy(&length, data + 516, 4);
        qelSafeStorage<char> stored;
        require(engine->getPresetManager()->getPresetContent(0, id, &stored, nullptr));
        require(stored.getCount() == length && std::memcmp(stored.getData(), data + 520, size_t(length)) == 0);
        require(engine->getPresetManager()->savePresetToBank(wxString(), 0, wxString(), id, nullptr, 0) == id);
    }
    require(engine->getPresetManager()->getPresetsInBank(0) == 0);
    qvtest::clearMessages();
    return 0;
}

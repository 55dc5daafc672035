// Bank file reader: any bytes parse without reading past their end; the programs
// of a bank serialise back to its bytes; the preset manager lists, reads and
// rewrites the same bytes as a bank file without failing.
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelFile/qelFolders.h"
#include "tests/support/qvTest.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Aborts so that libFuzzer records the input as a crash; unlike assert, it also works with NDEBUG
// defined.
void require(bool condition)
{
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Removed with its files when the process exits.
    static qvtest::TempDir folder;
    // Runs once per process, before any bank path is used, since the folder must exist for the
    // writes below.
    static bool ready = [] {
        qvtest::installSeams();
        g_sharedDirectory = folder.path();
        return ::mkdir((folder.path() + "/banks").c_str(), 0700) == 0;
    }();
    require(ready);
    if (size > (1u << 20)) return 0;

    BANK_FILE_HEADER header;
    std::vector<GENERIC_NATIVE_PROGRAM> programs;
    const qelBankParse result = qelParseBankImage(data, size, &header, &programs);
    require(programs.size() <= QEL_MAX_PROGRAMS);
    // Any other result, even a partly read bank, must have yielded programs that match the start
    // of the input byte for byte.
    if (result != qelBankParse::kCorruptHeader) {
        std::vector<uint8_t> rebuilt(reinterpret_cast<const uint8_t*>(&header),
                                     reinterpret_cast<const uint8_t*>(&header) + sizeof header);
        for (const GENERIC_NATIVE_PROGRAM& p : programs) {
            // The stated length must equal the data held, or the rebuilt image would shift.
            require(p.header.length == static_cast<int32_t>(p.data.size()));
            rebuilt.insert(rebuilt.end(), reinterpret_cast<const uint8_t*>(&p.header),
                           reinterpret_cast<const uint8_t*>(&p.header) + sizeof p.header);
            rebuilt.insert(rebuilt.end(), p.data.begin(), p.data.end());
        }
        // The size is compared first so that memcmp cannot read past the input.
        require(rebuilt.size() <= size && std::memcmp(rebuilt.data(), data, rebuilt.size()) == 0);
    }

    const std::string path = qelPresetManager::BANK_FILE_NAME(0);
    require(qvtest::writeFile(path, std::vector<unsigned char>(data, data + size)));
    qelPresetManager manager(0);
    const bool listed = manager.checkBankID(0);
    // The manager and the parser must agree on which files count as banks.
    require(listed == (result != qelBankParse::kCorruptHeader));
    for (const CACHED_NAMES& name : manager.getCachedPresetNames(0)) {
        qelSafeStorage<char> content;
        manager.getPresetContent(0, name.id, &content, nullptr);
    }
    const int saved = manager.savePresetToBank(wxString(), 0, wxT("fuzz"), -1, "abc", 3);
    // A save may be refused for any input, but may succeed only on a bank that parsed fully.
    require(saved == -1 || (result == qelBankParse::kOk && saved >= 0 && saved < QEL_MAX_PROGRAMS));
    // A refused save must leave the file untouched.
    if (saved < 0) require(qvtest::readFile(path) == std::vector<unsigned char>(data, data + size));
    // Keeps messages from piling up across inputs in this long-lived process.
    qvtest::clearMessages();
    return 0;
}

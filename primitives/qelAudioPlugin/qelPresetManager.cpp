/*
 * Keeps numbered bank files of up to 128 programs each, and one shared manager that is created on
 * first use and deleted with its last user. A change loads the whole bank into memory, edits it
 * there, writes the complete file back and rebuilds the caches from disk. Lists and names are
 * answered from those caches, while program contents are read from the file at each request. One
 * process-wide lock covers the manager's lifetime, the caches and the edits. Banks below
 * firstWritableBank are refused for changes, with a message to the user.
 */
#include "primitives/qelAudioPlugin/qelPresetManager.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Recursive because locked functions call each other: createPresetManager holds it while the
// constructor runs buildCache, and exportPresetsInBank reaches getPresetContent through
// exportPreset. A plain mutex would lock up there.
std::recursive_mutex g_ccPresetManager;
qelPresetManager* g_pPresetManager = nullptr;
int g_iPresetManagerCounter = 0;

// A bank never holds more than 128 programs; a file larger than this is not a bank.
constexpr size_t kMaxBankFileBytes = size_t(1) << 30;
const char* const kEmptyName = "<EMPTY>";

}  // namespace

// A name field is 128 units of four bytes, high byte first whatever the machine's own order: 00 00
// 00 41 reads as "A". A zero unit ends the name; without one all 128 units are used.
wxString qelNameFromField(const unsigned char* field)
{
    wxString name;
    for (int unit = 0; unit < 128; ++unit) {
        const uint32_t c = (uint32_t(field[unit * 4]) << 24) | (uint32_t(field[unit * 4 + 1]) << 16) |
                           (uint32_t(field[unit * 4 + 2]) << 8) | uint32_t(field[unit * 4 + 3]);
        if (c == 0) break;
        // The units come from a file and can hold any bits. Surrogates and values above 0x10FFFF
        // are no Unicode characters, so each becomes a question mark.
        name += (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? wxUniChar('?') : wxUniChar(c);
    }
    return name;
}

void qelNameToField(const wxString& name, unsigned char* field)
{
    // Clearing the whole field removes the rest of a longer old name. As at most 127 characters
    // are copied, it also leaves the last unit zero as the terminator.
    std::memset(field, 0, 512);
    int unit = 0;
    for (wxString::const_iterator it = name.begin(); it != name.end() && unit < 127; ++it, ++unit) {
        const uint32_t c = static_cast<uint32_t>((*it).GetValue());
        field[unit * 4 + 0] = static_cast<unsigned char>(c >> 24);
        field[unit * 4 + 1] = static_cast<unsigned char>(c >> 16);
        field[unit * 4 + 2] = static_cast<unsigned char>(c >> 8);
        field[unit * 4 + 3] = static_cast<unsigned char>(c);
    }
}

namespace {

// Follows symbolic links, and says no to a folder or device of that name.
bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ensureBanksFolder()
{
    const std::string folder = qelPresetManager::banksFolder();
    struct stat st;
    // Something other than a folder at this path gives false, and nothing is replaced.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // EEXIST counts as success, since another process may create the folder between the stat and
    // this call. Only the last level is made: the shared directory itself must exist.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
    QELC_LOG(QLS_ERROR, "Could not create the banks folder %s", folder.c_str());
    return false;
}

}  // namespace

// Works on bytes and leaves multi-byte UTF-8 characters whole, since their bytes are all 0x80 or
// above. Example: "../a" becomes ".._a" and then "_._a".
std::string qelSafeFileComponent(const std::string& name)
{
    std::string safe = name;
    // The cast to unsigned in the test matters where char is signed: bytes from 0x80 up would be
    // negative there, count as below 0x20 and be replaced.
    for (char& c : safe)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    // Rules out "." and ".." as a result, and names that would be hidden.
    if (!safe.empty() && safe[0] == '.') safe[0] = '_';
    if (safe.empty()) safe = "_";
    return safe;
}

// Programs are appended, so the caller passes an empty list. On kCorruptProgram the list holds the
// programs before the damage, and each caller decides whether to use them. The header is filled in
// all cases, even from an image that is too short or has another version.
qelBankParse qelParseBankImage(const unsigned char* data, size_t size, BANK_FILE_HEADER* header,
                               std::vector<GENERIC_NATIVE_PROGRAM>* programs)
{
    BANK_FILE_HEADER head;
    std::memset(static_cast<void*>(&head), 0, sizeof head);
    if (data == nullptr || size < sizeof head) {
        // A short image still gives the bytes it has; the rest of the header stays zero.
        if (data != nullptr && size > 0) std::memcpy(&head, data, size);
        if (header != nullptr) *header = head;
        return qelBankParse::kCorruptHeader;
    }
    std::memcpy(&head, data, sizeof head);
    if (header != nullptr) *header = head;
    if (head.version != QEL_BANK_VERSION) return qelBankParse::kCorruptHeader;
    // Never goes past size, which the unsigned subtractions size - at in the loop depend on.
    size_t at = sizeof head;
    for (int n = 0; n < QEL_MAX_PROGRAMS; ++n) {
        // An incomplete program header ends the bank; what follows is ignored.
        if (size - at < sizeof(BANK_FILE_PROGRAM_HEADER)) return qelBankParse::kOk;
        GENERIC_NATIVE_PROGRAM program;
        std::memcpy(&program.header, data + at, sizeof program.header);
        at += sizeof program.header;
        const int32_t length = program.header.length;
        // Compares the length with what is left and not at + length with size, so no sum can
        // overflow. With 100 bytes left, a length of 120 is refused, while 100 is accepted and
        // ends the data exactly.
        if (length < 0 || static_cast<size_t>(length) > size - at) return qelBankParse::kCorruptProgram;
        if (programs != nullptr) {
            program.data.assign(reinterpret_cast<const char*>(data + at),
                                reinterpret_cast<const char*>(data + at) + length);
            programs->push_back(std::move(program));
        }
        at += static_cast<size_t>(length);
    }
    return qelBankParse::kOk;  // bytes after the 128th program are ignored
}

// ---------------------------------------------------------------------------
// Process-wide manager.

qelPresetManager* createPresetManager(int firstWritableBank)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("createPresetManager");
    // Only the creating call's firstWritableBank has an effect; later callers get the existing
    // manager with its limit unchanged.
    if (g_pPresetManager != nullptr) {
        QELC_LOG(QLS_STATUS, "Returning existing manager");
    } else {
        QELC_LOG(QLS_STATUS, "Creating new manager");
        g_pPresetManager = new qelPresetManager(firstWritableBank);
    }
    // Counted only after the constructor has succeeded. Each call needs one releasePresetManager
    // to match it.
    ++g_iPresetManagerCounter;
    return g_pPresetManager;
}

// The argument is ignored: there is one manager, and only the count matters.
void releasePresetManager(qelPresetManager*)
{
    releasePresetManager();
}

void releasePresetManager()
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("releasePresetManager");
    // A surplus release does nothing. Without this test the count would fall below zero, and a
    // manager created later would not be deleted by its last release.
    if (g_iPresetManagerCounter <= 0) return;
    if (--g_iPresetManagerCounter == 0) {
        QELC_LOG(QLS_STATUS, "Deleting preset manager");
        delete g_pPresetManager;
        g_pPresetManager = nullptr;
    }
}

qelPresetManager::qelPresetManager(int firstWritable) : firstWritableBank(firstWritable)
{
    QELC_LOG(QLS_STATUS, "Preset manager ctor");
    QELC_LOG(QLS_STATUS, "Write permission from Bank ID %d", firstWritableBank);
    // Creating the manager therefore reads every bank file, with the global lock held.
    buildCache();
}

qelPresetManager::~qelPresetManager()
{
    QELC_LOG(QLS_STATUS, "Preset manager dtor");
}

std::string qelPresetManager::banksFolder()
{
    return g_sharedDirectory + "/banks";
}

// Bank 7 gives "/banks/7.bank" under the shared directory. The buffer holds any int: at most 17
// characters and the terminating zero.
std::string qelPresetManager::BANK_FILE_NAME(int bank)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%d.%s", bank, "bank");
    return banksFolder() + name;
}

bool qelPresetManager::bankFileExists(int bank) const
{
    return bank >= 0 && bank < QEL_MAX_BANKS && fileExists(BANK_FILE_NAME(bank));
}

// On false the buffer is left empty, and callers that ignore the result depend on this. The size
// is taken from the open descriptor, so it belongs to the very file that is then read.
bool qelPresetManager::readWhole(const std::string& path, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    const int fd = qelOpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) <= kMaxBankFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (ok && got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // A signal interrupted the call before any byte arrived: try again, do not end the
            // read.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);  // a file that shrank meanwhile is read as it is now
    }
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

// ---------------------------------------------------------------------------
// Caches.

void qelPresetManager::buildCache()
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("buildCache");
    scratch.clear();
    bankCache.clear();
    // The ascending order keeps bankCache sorted by id, and getFirstAvailableBankID takes its
    // front as the lowest bank.
    for (int id = 0; id < QEL_MAX_BANKS; ++id) buildCacheOneBank(id);
    programCache = scratch;
    scratch.clear();
}

void qelPresetManager::buildCacheOneBank(int bank)
{
    const std::string path = BANK_FILE_NAME(bank);
    if (!fileExists(path)) {
        QELC_LOG(QLS_VERBOSE, "No bank numbered \"%d\"", bank);
        return;
    }
    QSCOPE("buildCacheOneBank");
    std::vector<unsigned char> bytes;
    // The result can be ignored: after a failed read the buffer is empty, which the parser reports
    // as kCorruptHeader.
    readWhole(path, bytes);
    BANK_FILE_HEADER header;
    std::vector<GENERIC_NATIVE_PROGRAM> programs;
    const qelBankParse result = qelParseBankImage(bytes.data(), bytes.size(), &header, &programs);
    if (result == qelBankParse::kCorruptHeader) {
        QELC_LOG(QLS_ERROR, "Bank %s corrupt or outdated", path.c_str());
        return;
    }
    // Not the end for this bank: the programs before the damage are listed and can still be
    // loaded, though loadBankIntoRAM refuses to edit such a file.
    if (result == qelBankParse::kCorruptProgram) QELC_LOG(QLS_ERROR, "Bank %s may be corrupt", path.c_str());
    const wxString bankName = qelNameFromField(header.name);
    bankCache.push_back(CACHED_NAMES{bankName, bank});
    for (const GENERIC_NATIVE_PROGRAM& program : programs)
        scratch.push_back(CACHED_PRESET_INFO{program.header.programId, qelNameFromField(program.header.name), bank, bankName});
}

// Returns a copy, so the caller can walk it after the lock is released and while the caches are
// rebuilt.
std::list<CACHED_NAMES> qelPresetManager::getCachedBankNames()
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    return std::list<CACHED_NAMES>(bankCache.begin(), bankCache.end());
}

std::list<CACHED_NAMES> qelPresetManager::getCachedPresetNames(int bank)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    std::list<CACHED_NAMES> names;
    for (const CACHED_PRESET_INFO& info : programCache)
        if (info.bankId == bank) names.push_back(CACHED_NAMES{info.programName, info.programId});
    return names;
}

int qelPresetManager::getPresetsInBank(int bank)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    return static_cast<int>(
        std::count_if(programCache.begin(), programCache.end(), [bank](const CACHED_PRESET_INFO& i) { return i.bankId == bank; }));
}

wxString qelPresetManager::getPresetName(int bank, int program)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    // With a duplicate program id the first entry in file order wins, the same one that
    // getPresetContent loads.
    for (const CACHED_PRESET_INFO& info : programCache)
        if (info.bankId == bank && info.programId == program) return info.programName;
    return wxString::FromUTF8(kEmptyName);
}

int qelPresetManager::getFirstAvailableBankID()
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    return bankCache.empty() ? -1 : bankCache.front().id;
}

bool qelPresetManager::checkBankID(int bank)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    if (bank < 0) return false;
    return std::any_of(bankCache.begin(), bankCache.end(), [bank](const CACHED_NAMES& n) { return n.id == bank; });
}

bool qelPresetManager::doesIDexist(const std::list<CACHED_NAMES>* list, int id)
{
    if (list == nullptr) return false;
    return std::any_of(list->begin(), list->end(), [id](const CACHED_NAMES& n) { return n.id == id; });
}

// Finds the nearest program id above or below the given one; the list need not be sorted. While
// answer equals program nothing has been found yet, so at either end the given id comes back. With
// ids 3, 7 and 12, next from 7 gives 12, previous gives 3, and next from 12 stays 12.
int qelPresetManager::getPresetIDNextPrev(int bank, int program, bool next)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    int answer = program;
    for (const CACHED_NAMES& name : getCachedPresetNames(bank)) {
        if (next && name.id > program && name.id <= 127 && (answer == program || name.id < answer)) answer = name.id;
        if (!next && name.id < program && name.id >= 0 && (answer == program || name.id > answer)) answer = name.id;
    }
    return answer;
}

// More than a query: a refusal also shows the message. With a first writable bank of 10, bank 9 is
// refused and bank 10 accepted.
bool qelPresetManager::maySaveToThisBank(int bank)
{
    if (bank >= firstWritableBank) return true;
    complainWritePermissions(bank);
    return false;
}

void qelPresetManager::complainWritePermissions(int)
{
    qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "%s",
               "The bank you tried to save to is a factory bank,\nand cannot be overwritten.\n"
               "Please save to a bank you have created yourself.");
}

// ---------------------------------------------------------------------------
// Bank files in memory.

bool qelPresetManager::loadBankIntoRAM(const std::string& path, BANK_FILE_HEADER* header,
                                       std::vector<GENERIC_NATIVE_PROGRAM>* programs)
{
    if (!fileExists(path)) {
        QELC_LOG(QLS_VERBOSE, "No bank called \"%s\"", path.c_str());
        return false;
    }
    std::vector<unsigned char> bytes;
    readWhole(path, bytes);
    BANK_FILE_HEADER head;
    std::vector<GENERIC_NATIVE_PROGRAM> list;
    const qelBankParse result = qelParseBankImage(bytes.data(), bytes.size(), &head, &list);
    if (result == qelBankParse::kCorruptHeader) {
        QELC_LOG(QLS_ERROR, "Bank %s corrupt or outdated", path.c_str());
        return false;
    }
    if (result == qelBankParse::kCorruptProgram) {
        // Rewriting it would drop the damaged tail for good: refuse instead.
        QELC_LOG(QLS_ERROR, "Bank %s may be corrupt", path.c_str());
        return false;
    }
    // The outputs are written only here, after every check, so a failed load leaves the caller's
    // header and list as they were.
    if (header != nullptr) *header = head;
    if (programs != nullptr) *programs = std::move(list);
    return true;
}

bool qelPresetManager::saveBankFromRAM(const std::string& path, const BANK_FILE_HEADER* header,
                                       const std::vector<GENERIC_NATIVE_PROGRAM>* programs)
{
    if (header == nullptr || !ensureBanksFolder()) return false;
    // Holds pointers and no copies, so header and programs must stay unchanged until the write has
    // returned.
    std::vector<const void*> parts{header};
    std::vector<size_t> sizes{sizeof *header};
    if (programs != nullptr) {
        for (const GENERIC_NATIVE_PROGRAM& program : *programs) {
            parts.push_back(&program.header);
            sizes.push_back(sizeof program.header);
            parts.push_back(program.data.data());
            // The size written is that of the data, while readers go by header.length. The two
            // must agree, or the next program would be looked for in the wrong place.
            sizes.push_back(program.data.size());
        }
    }
    return qelWriteFileAtomically(path, parts, sizes);
}

int qelPresetManager::newBank()
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("newBank");
    // Takes the lowest free number: with a first writable bank of 10 and files 10, 11 and 13, the
    // new bank is 12. A negative limit starts at 0.
    for (int id = std::max(firstWritableBank, 0); id < QEL_MAX_BANKS; ++id) {
        if (bankFileExists(id)) continue;
        BANK_FILE_HEADER header;
        std::memset(static_cast<void*>(&header), 0, sizeof header);
        header.version = QEL_BANK_VERSION;
        header.bankId = id;
        qelNameToField(wxT("Empty bank"), header.name);
        const bool written = saveBankFromRAM(BANK_FILE_NAME(id), &header, nullptr);
        buildCache();
        return written ? id : -1;
    }
    return -1;
}

// Answers the id of a bank that exists afterwards and can be selected, not the deleted one, or -1
// on failure.
int qelPresetManager::deleteBank(int bank)
{
    // Tested before the lock is taken, so that this call does not hold it while the message is
    // shown.
    if (bank < firstWritableBank) {
        complainWritePermissions(bank);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("deleteBank");
    // Counts the files and not bankCache, because a bank with an unreadable header has a file but
    // no cache entry.
    std::vector<int> existing;
    for (int id = 0; id < QEL_MAX_BANKS; ++id)
        if (bankFileExists(id)) existing.push_back(id);
    if (existing.empty()) return -1;
    if (existing.size() == 1) {
        // The folder keeps its last bank: it is emptied when it is the one asked for.
        const int only = existing.front();
        if (only == bank) {
            BANK_FILE_HEADER header;
            // Loads the header alone and saves it without programs, so version and id survive
            // while the program list becomes empty. A damaged bank does not load; it is left as it
            // is and the answer is -1.
            bool emptied = loadBankIntoRAM(BANK_FILE_NAME(only), &header, nullptr);
            if (emptied) {
                qelNameToField(wxT("Empty bank"), header.name);
                emptied = saveBankFromRAM(BANK_FILE_NAME(only), &header, nullptr);
            }
            buildCache();
            if (!emptied) {
                QELC_LOG(QLS_ERROR, "Could not empty %s", BANK_FILE_NAME(only).c_str());
                return -1;
            }
        }
        // If another bank was asked for, nothing has changed, and the only bank there is becomes
        // the answer.
        return only;
    }
    if (std::find(existing.begin(), existing.end(), bank) != existing.end()) {
        if (::unlink(BANK_FILE_NAME(bank).c_str()) != 0) {
            QELC_LOG(QLS_ERROR, "Could not delete %s", BANK_FILE_NAME(bank).c_str());
            return -1;
        }
        // Takes the deleted bank out of the candidates for the answer. At least two were listed,
        // so one is left.
        existing.erase(std::find(existing.begin(), existing.end(), bank));
    }
    buildCache();
    return existing.front();
}

// Three uses in one call: null data deletes the program, data with a program id of 0 or more
// replaces or adds it, and data with a negative id stores it under the lowest free id. The bank
// must already exist and be undamaged. Answers the program id, or -1.
int qelPresetManager::savePresetToBank(const wxString& bankName, int bank, const wxString& programName, int program,
                                       const char* data, int length)
{
    if (bank < firstWritableBank) {
        complainWritePermissions(bank);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("savePresetToBank");
    if (bank >= QEL_MAX_BANKS || (data != nullptr && length < 0)) return -1;
    BANK_FILE_HEADER header;
    std::vector<GENERIC_NATIVE_PROGRAM> programs;
    if (!loadBankIntoRAM(BANK_FILE_NAME(bank), &header, &programs)) return -1;
    // A name that is not empty also renames the bank; an empty one keeps the stored name.
    if (!bankName.empty()) qelNameToField(bankName, header.name);
    if (program < 0) {
        if (data == nullptr) return -1;  // nothing to delete
        // The loop ends as soon as an id is taken: with ids 0, 1 and 3 in use, the program becomes
        // 2.
        for (int id = 0; id < QEL_MAX_PROGRAMS && program < 0; ++id)
            if (std::none_of(programs.begin(), programs.end(),
                             [id](const GENERIC_NATIVE_PROGRAM& p) { return p.header.programId == id; }))
                program = id;
        if (program < 0) return -1;
    }
    auto found = std::find_if(programs.begin(), programs.end(),
                              [program](const GENERIC_NATIVE_PROGRAM& p) { return p.header.programId == program; });
    if (data != nullptr) {
        if (found == programs.end()) {
            // The parser stops after 128 programs, so one more would be written but never read
            // back.
            if (static_cast<int>(programs.size()) >= QEL_MAX_PROGRAMS) return -1;
            programs.emplace_back();
            // Adding an element may move the vector's storage, which makes the old iterator
            // invalid.
            found = programs.end() - 1;
            // Header fields that are not set below go into the file as zero and not as leftover
            // memory.
            std::memset(static_cast<void*>(&found->header), 0, sizeof found->header);
            found->header.programId = program;
        }
        qelNameToField(programName, found->header.name);
        found->header.length = length;
        found->data.assign(data, data + length);
    } else if (found != programs.end()) {
        // Deleting an id that is not there is no error: the bank is rewritten with the same
        // programs and the id is returned.
        programs.erase(found);
    }
    // Stable, so programs that share an id keep their order and lookups go on finding the same
    // one.
    std::stable_sort(programs.begin(), programs.end(), [](const GENERIC_NATIVE_PROGRAM& a, const GENERIC_NATIVE_PROGRAM& b) {
        return static_cast<int32_t>(a.header.programId) < static_cast<int32_t>(b.header.programId);
    });
    const bool written = saveBankFromRAM(BANK_FILE_NAME(bank), &header, &programs);
    // Rebuilt after a failed write too, so the caches show what is really on disk.
    buildCache();
    return written ? program : -1;
}

bool qelPresetManager::renameBank(int bank, const wxString& bankName)
{
    if (bank < firstWritableBank) {
        complainWritePermissions(bank);
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("renameBank");
    if (bank >= QEL_MAX_BANKS || bankName.empty()) return false;
    BANK_FILE_HEADER header;
    std::vector<GENERIC_NATIVE_PROGRAM> programs;
    if (!loadBankIntoRAM(BANK_FILE_NAME(bank), &header, &programs)) return false;
    // Only the name field changes; the programs are written back as they were read.
    qelNameToField(bankName, header.name);
    const bool written = saveBankFromRAM(BANK_FILE_NAME(bank), &header, &programs);
    buildCache();
    return written;
}

bool qelPresetManager::getPresetContent(int bank, int program, qelSafeStorage<char>* data,
                                        BANK_FILE_PROGRAM_HEADER* header)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("getPresetContent");
    if (data == nullptr) return false;
    const std::string path = BANK_FILE_NAME(bank);
    if (!bankFileExists(bank)) {
        QELC_LOG(QLS_VERBOSE, "No bank numbered \"%d\"", bank);
        return false;
    }
    std::vector<unsigned char> bytes;
    readWhole(path, bytes);
    std::vector<GENERIC_NATIVE_PROGRAM> programs;
    const qelBankParse result = qelParseBankImage(bytes.data(), bytes.size(), nullptr, &programs);
    if (result == qelBankParse::kCorruptHeader) {
        QELC_LOG(QLS_ERROR, "Bank %s corrupt or outdated", path.c_str());
        return false;
    }
    // Goes on with what was parsed, so a program in front of the damage can still be loaded.
    if (result == qelBankParse::kCorruptProgram) QELC_LOG(QLS_ERROR, "Bank %s may be corrupt", path.c_str());
    for (const GENERIC_NATIVE_PROGRAM& p : programs) {
        if (p.header.programId != program) continue;
        const int length = static_cast<int>(p.data.size());
        *data = qelSafeStorage<char>(length);
        if (length > 0) std::memcpy(data->getData(), p.data.data(), static_cast<size_t>(length));
        if (header != nullptr) *header = p.header;
        // An empty program answers false although it was found, with data and header already
        // filled in.
        return length > 0;
    }
    return false;
}

bool qelPresetManager::getBankContent(int bank, qelSafeStorage<char>* data)
{
    if (data == nullptr) return false;
    *data = qelSafeStorage<char>();
    std::vector<unsigned char> bytes;
    // Besides a missing or empty file, this refuses one whose size plus the storage's slack would
    // not fit the int count. The content is handed over as raw bytes and is not parsed.
    if (!bankFileExists(bank) || !readWhole(BANK_FILE_NAME(bank), bytes) || bytes.empty() ||
        bytes.size() > static_cast<size_t>(INT32_MAX - qelSafeStorage<char>::kSlack))
        return false;
    *data = qelSafeStorage<char>(static_cast<int>(bytes.size()));
    std::memcpy(data->getData(), bytes.data(), bytes.size());
    return true;
}

int qelPresetManager::importBank(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("importBank");
    int id = std::max(firstWritableBank, 0);
    while (id < QEL_MAX_BANKS && bankFileExists(id)) ++id;
    if (id >= QEL_MAX_BANKS) return -1;
    BANK_FILE_HEADER header;
    std::vector<GENERIC_NATIVE_PROGRAM> programs;
    // Parsed in full before anything is written, so a damaged file leaves no new bank behind.
    if (!loadBankIntoRAM(path, &header, &programs)) return -1;
    // The file carries the id it had where it came from; it must match the number it is stored
    // under here.
    header.bankId = id;
    const bool written = saveBankFromRAM(BANK_FILE_NAME(id), &header, &programs);
    buildCache();
    return written ? id : -1;
}

bool qelPresetManager::exportBank(int bank, const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("exportBank");
    std::vector<unsigned char> bytes;
    if (!bankFileExists(bank) || !readWhole(BANK_FILE_NAME(bank), bytes)) return false;
    // Copies the bytes without parsing them, so even a damaged bank is exported exactly as it is.
    return qelWriteFileAtomically(path, {bytes.data()}, {bytes.size()});
}

bool qelPresetManager::exportPreset(int bank, int program, const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("exportPreset");
    qelSafeStorage<char> data;
    BANK_FILE_PROGRAM_HEADER header;
    if (!getPresetContent(bank, program, &data, &header)) return false;
    // The header goes out with its own length, so it has to match the bytes that follow it.
    if (data.getCount() != header.length) return false;
    // Changes only the local copy: the exported file carries this constant in place of the
    // program's number, and the bank keeps its id.
    header.programId = QEL_EXPORTED_PROGRAM_VERSION;
    return qelWriteFileAtomically(path, {&header, data.getData()},
                                  {sizeof header, static_cast<size_t>(data.getCount())});
}

bool qelPresetManager::exportPresetsInBank(int bank, const std::string& prefix, const std::string& suffix)
{
    std::lock_guard<std::recursive_mutex> guard(g_ccPresetManager);
    QSCOPE("exportPresetsInBank");
    for (const CACHED_NAMES& name : getCachedPresetNames(bank)) {
        // The program name comes from a file: it must not reach outside the prefix's folder.
        const std::string component = qelSafeFileComponent(std::string(name.name.utf8_str()));
        char number[16];
        // At least two digits, so that files sort by number up to 99. The number also keeps
        // programs of the same name apart: id 5 named "A/B" with prefix "out/" and suffix "x"
        // becomes "out/05_A_B.x".
        std::snprintf(number, sizeof number, "%02d", name.id);
        // One program that cannot be exported, such as an empty one, does not stop the others.
        exportPreset(bank, name.id, prefix + number + "_" + component + "." + suffix);
    }
    return true;
}

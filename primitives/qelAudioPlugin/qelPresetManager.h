// The process-wide store of banks and programs: bank files "banks/<id>.bank" in
// the shared root (ids 0..255, up to 128 programs each), with the names of every
// bank and program cached in memory, and exported single programs.
//
// Every file is read whole and checked against its real length before it is
// used; every file is written to a temporary file in the same folder, each write
// checked, and renamed over the old one, so an interrupted save leaves the old
// file as it was.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include "primitives/qelFile/qelFile.h"

#include <wx/string.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

constexpr int QEL_BANK_VERSION = 2;
constexpr int QEL_EXPORTED_PROGRAM_VERSION = 1;
constexpr int QEL_MAX_BANKS = 256;
constexpr int QEL_MAX_PROGRAMS = 128;

#pragma pack(push, 1)
struct BANK_FILE_HEADER {
    int32le version;
    int32le bankId;  // written as the file's own id; the file name decides on reading
    unsigned char name[512];  // UTF-32 BE, zero-filled
    unsigned char reserved[512];
};
struct BANK_FILE_PROGRAM_HEADER {
    int32le programId;  // the format version (1) in an exported program file
    unsigned char name[512];
    int32le length;  // data bytes that follow
};
#pragma pack(pop)
static_assert(sizeof(BANK_FILE_HEADER) == 1032, "bank header is a stored format");
static_assert(offsetof(BANK_FILE_HEADER, name) == 8 && offsetof(BANK_FILE_HEADER, reserved) == 520);
static_assert(sizeof(BANK_FILE_PROGRAM_HEADER) == 520, "program header is a stored format");
static_assert(offsetof(BANK_FILE_PROGRAM_HEADER, name) == 4 && offsetof(BANK_FILE_PROGRAM_HEADER, length) == 516);

struct CACHED_PRESET_INFO {
    int programId;
    wxString programName;
    int bankId;
    wxString bankName;
};

struct CACHED_NAMES {
    wxString name;
    int id;
};

// One program while a bank is rewritten.
struct GENERIC_NATIVE_PROGRAM {
    BANK_FILE_PROGRAM_HEADER header;
    std::vector<char> data;
};

// Result of parsing a bank image.
enum class qelBankParse { kOk, kMissing, kCorruptHeader, kCorruptProgram };

// Parses a bank image held in memory: the header (1032 bytes, version 2) and up to
// 128 programs. Checks every length against what is there. kCorruptProgram: the
// header and the programs before the damage are delivered. Programs are appended
// to the list when one is given.
qelBankParse qelParseBankImage(const unsigned char* data, size_t size, BANK_FILE_HEADER* header,
                               std::vector<GENERIC_NATIVE_PROGRAM>* programs);

// A 512-byte name field (128 UTF-32 BE code units, up to the first zero unit) and back
// (at most 127 characters, so the last code unit stays zero).
wxString qelNameFromField(const unsigned char* field);
void qelNameToField(const wxString& name, unsigned char* field);

// Makes a name usable as one path component: separators, control characters and a
// leading dot become '_'; an empty name becomes "_".
std::string qelSafeFileComponent(const std::string& name);

class qelPresetManager {
public:
    explicit qelPresetManager(int firstWritableBank);
    virtual ~qelPresetManager();
    qelPresetManager(const qelPresetManager&) = delete;
    qelPresetManager& operator=(const qelPresetManager&) = delete;

    static std::string BANK_FILE_NAME(int bank);
    static std::string banksFolder();

    void buildCache();
    std::list<CACHED_NAMES> getCachedBankNames();
    std::list<CACHED_NAMES> getCachedPresetNames(int bank);
    int getPresetsInBank(int bank);
    // "<EMPTY>" when the bank has no cached program with this id.
    wxString getPresetName(int bank, int program);
    // The lowest listed bank; -1 when none is listed.
    int getFirstAvailableBankID();
    bool checkBankID(int bank);
    static bool doesIDexist(const std::list<CACHED_NAMES>* list, int id);
    int getPresetIDNextPrev(int bank, int program, bool next);
    bool maySaveToThisBank(int bank);
    void complainWritePermissions(int bank);

    // Creates "Empty bank" under the first free id; the id, or -1.
    int newBank();
    // Deletes a bank; the last remaining bank is emptied instead. Answers the bank
    // to show next (the lowest remaining), or -1 after a refusal or when the file
    // could not be removed or rewritten (it is then left whole).
    int deleteBank(int bank);
    // Saves (data), replaces or deletes (no data) one program and renames the bank
    // when bankName is not empty. program < 0 takes the first free id. Answers the
    // program id, or -1 when nothing was written.
    int savePresetToBank(const wxString& bankName, int bank, const wxString& programName, int program,
                         const char* data, int length);
    // Renames the bank and touches no program (saving or renaming a bank while no
    // program is selected). False when nothing was written.
    bool renameBank(int bank, const wxString& bankName);
    // Reads one program's data (and header) from its bank file.
    bool getPresetContent(int bank, int program, qelSafeStorage<char>* data, BANK_FILE_PROGRAM_HEADER* header);
    // Reads a whole bank file byte for byte.
    bool getBankContent(int bank, qelSafeStorage<char>* data);
    bool loadBankIntoRAM(const std::string& path, BANK_FILE_HEADER* header,
                         std::vector<GENERIC_NATIVE_PROGRAM>* programs);
    bool saveBankFromRAM(const std::string& path, const BANK_FILE_HEADER* header,
                         const std::vector<GENERIC_NATIVE_PROGRAM>* programs);
    int importBank(const std::string& path);
    bool exportBank(int bank, const std::string& path);
    bool exportPreset(int bank, int program, const std::string& path);
    bool exportPresetsInBank(int bank, const std::string& prefix, const std::string& suffix);

    int getFirstWritableBank() const noexcept { return firstWritableBank; }

private:
    void buildCacheOneBank(int bank);
    bool bankFileExists(int bank) const;
    // Reads a file whole (refusing what is larger than any bank can be).
    static bool readWhole(const std::string& path, std::vector<unsigned char>& bytes);

    std::vector<CACHED_PRESET_INFO> programCache;
    std::vector<CACHED_PRESET_INFO> scratch;
    int firstWritableBank;
    std::vector<CACHED_NAMES> bankCache;
};

// The one manager of the process: created by the first user, deleted with the last.
qelPresetManager* createPresetManager(int firstWritableBank);
void releasePresetManager(qelPresetManager* manager);
void releasePresetManager();

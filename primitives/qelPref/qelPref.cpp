/*
 * Keeps named, typed settings as fixed-size byte records in memory and moves them to and from one
 * file. A record is a common head followed by its value, plus limits for numbers, and the file
 * holds the same bytes after a short header. Normally the constructor loads the file, the program
 * registers its settings, which adds missing ones and refreshes the texts of those loaded, then
 * gets and sets them by name, and the destructor saves. Lookups go through find under one
 * recursive lock. Numbers are limited both when stored and when read.
 */
#include "primitives/qelPref/qelPref.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFile.h"

#include <wx/intl.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int kHeadSize = static_cast<int>(sizeof(qelPrefEntryInternal));
// The value starts right after the head. Moving it would change the file layout, so files already
// written would be misread.
constexpr int kValueOffset = kHeadSize;
constexpr int kStringBytes = 2048;
// No record of any known type is this large: a bigger size field is damage.
constexpr int kMaxRecordBytes = 65536;
// The closing zero is part of the eight bytes compared and written.
const char kMagic[8] = {'q', 'l', 's', 'p', 'r', 'e', 'f', '\0'};

// Text that the local encoding cannot hold converts to nothing. The UTF-8 fallback keeps such
// names from all becoming the same empty name.
std::string local(const wxString& text)
{
    const wxScopedCharBuffer buffer = text.mb_str(wxConvLocal);
    if (buffer.length() == 0 && !text.empty()) return std::string(text.utf8_str().data());
    return std::string(buffer.data(), buffer.length());
}

void putText(unsigned char* field, int bytes, const wxString& text)
{
    string2storage(local(text), field, bytes);
}

wxString getText(const unsigned char* field, int bytes)
{
    return wxString(storage2string(field, bytes).c_str(), wxConvLocal);
}

// Views the bytes in place without checking them. The caller must know the record's type first,
// usually by asking find for it, and the record must be at least as long as E.
template <typename E>
E& as(std::vector<unsigned char>& record)
{
    return *reinterpret_cast<E*>(record.data());
}

// The lower limit wins when the limits are crossed: 5 within 10 .. 3 gives 10. std::clamp does not
// define that case.
template <typename T>
T clampLowerFirst(T value, T lower, T upper)
{
    if (value < lower) return lower;
    if (value > upper) return upper;
    return value;
}

// Zero leaves early because it is by far the plainest valid value and needs no further test. NaN
// and infinities become 0.5, and numbers too small for normal precision become 0.
float cleanLogged(float v)
{
    if (v == 0.0f) return v;
    if (!std::isfinite(v)) {
        QLOG(QLS_BUG, "Number was not finite");
        return 0.5f;
    }
    if (std::fpclassify(v) == FP_SUBNORMAL) {
        QLOG(QLS_BUG, "Number was denormal");
        return 0.0f;
    }
    return v;
}

}  // namespace

// These sizes are part of the file format and must agree with the entry structs. The 64-bit types
// take 12 bytes more than the 32-bit ones, 4 for each of value, lower and upper. An unknown type
// answers 0, which loadFromFile treats as "cannot check".
int qelPrefRecordSize(int type)
{
    switch (type) {
    case QEL_PREF_INT: return 1692;
    case QEL_PREF_I64: return 1704;
    case QEL_PREF_BOOL: return 1684;
    case QEL_PREF_F32: return 1692;
    case QEL_PREF_F64: return 1704;
    case QEL_PREF_COLOR: return 1684;
    case QEL_PREF_STRING: return kValueOffset + kStringBytes;
    case QEL_PREF_CALLBACK: return 1684;
    default: return 0;
    }
}

// The limit functions return the result and leave the entry alone; setters write it back, getters
// just hand it out.
int32_t limitInt32(const qelPrefEntryInternalInt32& entry)
{
    return clampLowerFirst<int32_t>(entry.value, entry.lower, entry.upper);
}

int64_t limitInt64(const qelPrefEntryInternalInt64& entry)
{
    return clampLowerFirst<int64_t>(entry.value, entry.lower, entry.upper);
}

float limitF32(const qelPrefEntryInternalF32& entry)
{
    // The limits are cleaned like the value, so they should be finite: an infinite upper limit
    // counts as 0.5 and would hold a value of 3 down to 0.5.
    return clampLowerFirst(cleanLogged(entry.value), cleanLogged(entry.lower), cleanLogged(entry.upper));
}

double limitF64(const qelPrefEntryInternalF64& entry)
{
    return clampLowerFirst<double>(entry.value, entry.lower, entry.upper);
}

// An empty path gives settings that live in memory only, as the destructor then saves nothing.
qelPref::qelPref(const wxString& path)
{
    if (!path.empty()) {
        associateWithFile(path);
        loadFromFile();
    }
}

qelPref::~qelPref()
{
    if (!filePath.empty()) saveToFile();
}

// True means that the file could be opened, not that entries came from it: a wrong version also
// answers true and leaves the entries as they were. Damage ends the reading, and the records
// before it are kept.
bool qelPref::loadFromFile()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (filePath.empty()) return false;
    const std::string path = local(filePath);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        QLOG(QLS_WARNING, "No preferences file %s. First run of program?", path.c_str());
        return false;
    }
    qelFile file(path, qelFile::kRead);
    if (!file.IsOpened() || !S_ISREG(st.st_mode)) {
        QLOG(QLS_WARNING, "Could not open preferences file");
        return false;
    }
    // Eight bytes of magic, then four of version. The zero fill gives a file shorter than that
    // defined bytes to compare.
    unsigned char header[12] = {};
    file.Read(header, sizeof header);
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || qelLoadLe<int32_t>(header + 8) != QEL_PREF_FILE_VERSION) {
        QLOG(QLS_WARNING, "Preferences file wrong version");
        return true;
    }
    // Replaces the entries instead of merging, so pointers from an earlier findEntry are no longer
    // valid. It comes after the header check so that a foreign file costs nothing.
    entries.clear();
    for (;;) {
        unsigned char sizeBytes[4];
        // The normal end of the file, since no record count is stored.
        if (file.Read(sizeBytes, 4) < 4) break;
        const int32_t size = qelLoadLe<int32_t>(sizeBytes);
        // A record shorter than its head, of another size than its type asks, or
        // absurdly large is damage: stop, reading nothing outside it.
        if (size < 1684 || size > kMaxRecordBytes) break;
        auto record = std::make_unique<Record>(static_cast<size_t>(size));
        // The size is the record's own first field and counts itself. An int record of 1692 bytes
        // is read as 4 and then 1688.
        std::memcpy(record->data(), sizeBytes, 4);
        if (file.Read(record->data() + 4, static_cast<size_t>(size) - 4) < static_cast<size_t>(size) - 4) break;
        const qelPrefEntryInternal& head = as<qelPrefEntryInternal>(*record);
        const int expected = qelPrefRecordSize(head.type);
        // A type unknown here passes with any size in range, so its record is kept and written
        // back unchanged by the next save.
        if (expected != 0 && expected != size) break;
        // Saving leaves these out as well; the test here also drops any that a file still holds.
        if (head.kind == QEL_PREF_KIND_TRANSIENT) continue;
        // Value bytes from an earlier run mean nothing to this one. append leaves them zero too.
        if (head.type == QEL_PREF_CALLBACK) qelStoreLe<int32_t>(record->data() + kValueOffset, 0);
        entries.push_back(std::move(record));
    }
    return true;
}

// Gathers pointers to the live records, not copies, so the lock must be held until the write is
// done. parts and sizes run in step. Two int records make a file of 12 + 2 * 1692 = 3396 bytes.
bool qelPref::saveToFile()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (filePath.empty()) return false;
    std::vector<const void*> parts{kMagic};
    std::vector<size_t> sizes{sizeof kMagic};
    unsigned char version[4];
    qelStoreLe<int32_t>(version, QEL_PREF_FILE_VERSION);
    parts.push_back(version);
    sizes.push_back(4);
    for (const auto& record : entries) {
        if (as<qelPrefEntryInternal>(*record).kind == QEL_PREF_KIND_TRANSIENT) continue;
        parts.push_back(record->data());
        sizes.push_back(record->size());
    }
    if (!qelWriteFileAtomically(local(filePath), parts, sizes)) {
        QLOG(QLS_VERBOSE, "Could not create preferences file %s", local(filePath).c_str());
        return false;
    }
    return true;
}

// The caller must hold the lock. Type 0 accepts any type. A match of another type is logged and
// the search goes on, so one name can exist once per type: setting "x" as an int while it is a
// float adds a second record, and type 0 then finds the earlier one.
qelPref::Record* qelPref::find(const wxString& name, int type)
{
    // Converted in the same way as when stored, so that the bytes can be compared directly.
    const std::string wanted = local(name);
    for (auto& record : entries) {
        const qelPrefEntryInternal& head = as<qelPrefEntryInternal>(*record);
        const std::string stored = storage2string(head.name, sizeof head.name);
        if (stored.size() != wanted.size() || stored != wanted) continue;
        if (type == 0 || head.type == type) return record.get();
        QLOG(QLS_ERROR, "Requested preference had wrong type");
    }
    return nullptr;
}

// The lock ends with the call, so reading or changing the entry afterwards is up to the caller to
// guard. The pointer survives new registrations, but not a load that clears the entries.
qelPrefEntryInternal* qelPref::findEntry(const wxString& name, int type)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* record = find(name, type);
    return record != nullptr ? &as<qelPrefEntryInternal>(*record) : nullptr;
}

bool qelPref::doesSettingExist(const wxString& name)
{
    return findEntry(name, 0) != nullptr;
}

size_t qelPref::getEntryCount()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return entries.size();
}

// Answers a copy taken under the lock, so later changes do not reach it. An index past the end
// gives an empty vector.
std::vector<unsigned char> qelPref::getEntryBytes(size_t i)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return i < entries.size() ? *entries[i] : std::vector<unsigned char>();
}

// Leaves name, type, size and value alone. That makes it fit for registering again: the program's
// current texts replace those from the file, and the user's value stays.
void qelPref::fillTexts(Record& record, const wxString& group, const wxString& description, int flags, int kind,
                        const wxString& hint)
{
    qelPrefEntryInternal& head = as<qelPrefEntryInternal>(record);
    putText(head.group, sizeof head.group, group);
    putText(head.description, sizeof head.description, description);
    head.flags = flags;
    head.kind = kind;
    putText(head.hint, sizeof head.hint, hint);
}

// Does not look for an existing record, so callers try find first. The type must be a known one,
// because an unknown one would give a record with no room for its head.
qelPref::Record& qelPref::append(int type, const wxString& name, const wxString& group, const wxString& description,
                                 int flags, int kind, const wxString& hint)
{
    auto record = std::make_unique<Record>(static_cast<size_t>(qelPrefRecordSize(type)), 0);
    qelPrefEntryInternal& head = as<qelPrefEntryInternal>(*record);
    head.size = qelPrefRecordSize(type);
    putText(head.name, sizeof head.name, name);
    head.type = type;
    fillTexts(*record, group, description, flags, kind, hint);
    entries.push_back(std::move(record));
    // The reference stays good as entries grows, since the vector moves the owning pointers and
    // not the records.
    return *entries.back();
}

// ---------------------------------------------------------------------------
// Register.

int qelPref::registerInt(const wxString& name, const wxString& group, const wxString& description, int value,
                         int flags, int lower, int upper, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_INT);
    Record& record = found != nullptr ? *found : append(QEL_PREF_INT, name, group, description, flags, kind, hint);
    if (found != nullptr) fillTexts(record, group, description, flags, kind, hint);
    auto& entry = as<qelPrefEntryInternalInt32>(record);
    // The given value is a default for new entries. A loaded value of 80 registered with default
    // 10 and limits 0 .. 50 keeps its place as the user's choice, but is limited to 50, and the
    // call answers 0.
    if (found == nullptr) entry.value = value;
    entry.lower = lower;
    entry.upper = upper;
    entry.value = limitInt32(entry);
    return found == nullptr ? 1 : 0;
}

int qelPref::registerI64(const wxString& name, const wxString& group, const wxString& description, int64_t value,
                         int flags, int64_t lower, int64_t upper, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_I64);
    Record& record = found != nullptr ? *found : append(QEL_PREF_I64, name, group, description, flags, kind, hint);
    if (found != nullptr) fillTexts(record, group, description, flags, kind, hint);
    auto& entry = as<qelPrefEntryInternalInt64>(record);
    if (found == nullptr) entry.value = value;
    // As in registerInt, the limits are refreshed even for a loaded entry, so they must be set
    // before the value is limited again.
    entry.lower = lower;
    entry.upper = upper;
    entry.value = limitInt64(entry);
    return found == nullptr ? 1 : 0;
}

int qelPref::registerF32(const wxString& name, const wxString& group, const wxString& description, float value,
                         int flags, float lower, float upper, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_F32);
    Record& record = found != nullptr ? *found : append(QEL_PREF_F32, name, group, description, flags, kind, hint);
    if (found != nullptr) fillTexts(record, group, description, flags, kind, hint);
    auto& entry = as<qelPrefEntryInternalF32>(record);
    if (found == nullptr) entry.value = value;
    // The limits are stored as given; limitF32 cleans them each time it is used.
    entry.lower = lower;
    entry.upper = upper;
    entry.value = limitF32(entry);
    return found == nullptr ? 1 : 0;
}

int qelPref::registerF64(const wxString& name, const wxString& group, const wxString& description, double value,
                         int flags, double lower, double upper, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_F64);
    Record& record = found != nullptr ? *found : append(QEL_PREF_F64, name, group, description, flags, kind, hint);
    if (found != nullptr) fillTexts(record, group, description, flags, kind, hint);
    auto& entry = as<qelPrefEntryInternalF64>(record);
    if (found == nullptr) entry.value = value;
    entry.lower = lower;
    entry.upper = upper;
    entry.value = limitF64(entry);
    return found == nullptr ? 1 : 0;
}

int qelPref::registerBool(const wxString& name, const wxString& group, const wxString& description, bool value,
                          int flags, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_BOOL);
    // A boolean has no limits to renew, so a known one needs its texts refreshed and nothing else.
    if (found != nullptr) {
        fillTexts(*found, group, description, flags, kind, hint);
        return 0;
    }
    Record& record = append(QEL_PREF_BOOL, name, group, description, flags, kind, hint);
    qelStoreLe<int32_t>(record.data() + kValueOffset, value ? boolxe::kTrue : 0);
    return 1;
}

int qelPref::registerColor(const wxString& name, const wxString& group, const wxString& description,
                           const qelPrefColor& value, int flags, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_COLOR);
    if (found != nullptr) {
        fillTexts(*found, group, description, flags, kind, hint);
        return 0;
    }
    Record& record = append(QEL_PREF_COLOR, name, group, description, flags, kind, hint);
    // Red, green and blue take one byte each in this order, which setColor and getColor rely on.
    record[kValueOffset] = value.red;
    record[kValueOffset + 1] = value.green;
    record[kValueOffset + 2] = value.blue;
    return 1;
}

int qelPref::registerString(const wxString& name, const wxString& group, const wxString& description,
                            const wxString& value, int flags, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_STRING);
    if (found != nullptr) {
        fillTexts(*found, group, description, flags, kind, hint);
        return 0;
    }
    Record& record = append(QEL_PREF_STRING, name, group, description, flags, kind, hint);
    // Writes into the fixed kStringBytes field; the record does not grow with the text.
    putText(record.data() + kValueOffset, kStringBytes, value);
    return 1;
}

int qelPref::registerCallback(const wxString& name, const wxString& group, const wxString& description,
                              qelPrefPanelBuilder, int flags, int kind, const wxString& hint)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_CALLBACK);
    if (found != nullptr) {
        fillTexts(*found, group, description, flags, kind, hint);
        return 0;
    }
    append(QEL_PREF_CALLBACK, name, group, description, flags, kind, hint);
    return 1;
}

// ---------------------------------------------------------------------------
// Set.

int qelPref::setInt(const wxString& name, int value)
{
    // The register functions lock again when a setter calls them for an unknown name. The mutex is
    // recursive for this reason; a plain one would block here forever.
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_INT);
    // Setting an unknown name creates it with empty texts and the full int range, so the value is
    // kept as given. The result is 1 on both paths.
    if (found == nullptr) return registerInt(name, wxString(), wxString(), value, 0, INT_MIN, INT_MAX, 1, wxString());
    auto& entry = as<qelPrefEntryInternalInt32>(*found);
    // Stored first because limitInt32 works on the entry as a whole. The lock hides the moment in
    // which the value may lie outside its limits.
    entry.value = value;
    entry.value = limitInt32(entry);
    return 1;
}

int qelPref::setI64(const wxString& name, int64_t value)
{
    // Entries created here are held to a tenth of the 64-bit range: a new value of
    // 1000000000000000000 is stored as 922337203685477580.
    constexpr int64_t kRange = INT64_MAX / 10;
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_I64);
    if (found == nullptr) return registerI64(name, wxString(), wxString(), value, 0, -kRange, kRange, 1, wxString());
    auto& entry = as<qelPrefEntryInternalInt64>(*found);
    entry.value = value;
    entry.value = limitInt64(entry);
    return 1;
}

int qelPref::setF32(const wxString& name, float value)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_F32);
    if (found == nullptr) return registerF32(name, wxString(), wxString(), value, 0, FLT_MIN, FLT_MAX, 1, wxString());
    auto& entry = as<qelPrefEntryInternalF32>(*found);
    entry.value = value;
    // Cleaning happens here too, so NaN set on an entry with limits 0 .. 1 is stored as 0.5, and
    // with limits 2 .. 4 as 2.
    entry.value = limitF32(entry);
    return 1;
}

int qelPref::setF64(const wxString& name, double value)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_F64);
    if (found == nullptr) return registerF64(name, wxString(), wxString(), value, 0, DBL_MIN, DBL_MAX, 1, wxString());
    auto& entry = as<qelPrefEntryInternalF64>(*found);
    entry.value = value;
    entry.value = limitF64(entry);
    return 1;
}

int qelPref::setBool(const wxString& name, bool value)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_BOOL);
    if (found == nullptr) return registerBool(name, wxString(), wxString(), value, 0, 1, wxString());
    qelStoreLe<int32_t>(found->data() + kValueOffset, value ? boolxe::kTrue : 0);
    return 1;
}

// A known colour keeps its texts and kind, and just its three bytes change. An unknown one is
// created with a hint for the user.
int qelPref::setColor(const wxString& name, const qelPrefColor& value)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_COLOR);
    if (found == nullptr)
        return registerColor(name, wxString(), wxString(), value, 0, 5, wxGetTranslation("*msg->Please press to change"));
    (*found)[kValueOffset] = value.red;
    (*found)[kValueOffset + 1] = value.green;
    (*found)[kValueOffset + 2] = value.blue;
    return 1;
}

int qelPref::setString(const wxString& name, const wxString& value)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_STRING);
    if (found == nullptr) return registerString(name, wxString(), wxString(), value, 0, 1, wxString());
    putText(found->data() + kValueOffset, kStringBytes, value);
    return 1;
}

// ---------------------------------------------------------------------------
// Get.

int qelPref::getInt(const wxString& name, int defaultValue)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_INT);
    // Limited again on the way out, because loadFromFile does not check values against their
    // limits. The stored value is not corrected. The default is returned as it is, also when the
    // name exists with another type.
    return found != nullptr ? limitInt32(as<qelPrefEntryInternalInt32>(*found)) : defaultValue;
}

int64_t qelPref::getI64(const wxString& name, int64_t defaultValue)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_I64);
    return found != nullptr ? limitInt64(as<qelPrefEntryInternalInt64>(*found)) : defaultValue;
}

float qelPref::getF32(const wxString& name, float defaultValue)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_F32);
    return found != nullptr ? limitF32(as<qelPrefEntryInternalF32>(*found)) : defaultValue;
}

double qelPref::getF64(const wxString& name, double defaultValue)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_F64);
    return found != nullptr ? limitF64(as<qelPrefEntryInternalF64>(*found)) : defaultValue;
}

bool qelPref::getBool(const wxString& name, bool defaultValue)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_BOOL);
    // Compares with the exact stored form of true, so any other number, even a nonzero one, reads
    // as false.
    return found != nullptr ? qelLoadLe<int32_t>(found->data() + kValueOffset) == boolxe::kTrue : defaultValue;
}

// Has no default to pass in: an unknown name answers a qelPrefColor as its own initialisation
// leaves it.
qelPrefColor qelPref::getColor(const wxString& name)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_COLOR);
    qelPrefColor colour;
    if (found != nullptr) {
        colour.red = (*found)[kValueOffset];
        colour.green = (*found)[kValueOffset + 1];
        colour.blue = (*found)[kValueOffset + 2];
    }
    return colour;
}

wxString qelPref::getString(const wxString& name, const wxString& defaultValue)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Record* found = find(name, QEL_PREF_STRING);
    // Decodes with the local encoding, the one that putText tries first.
    return found != nullptr ? getText(found->data() + kValueOffset, kStringBytes) : defaultValue;
}

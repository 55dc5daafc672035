// A small typed key-value store kept in one file: each entry is a fixed record
// (name, group, description, flags, type, kind, hint, value part), written back
// to back after a 12-byte header. Numeric entries carry a range into which their
// value is always clamped.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class wxWindow;
class wxPanel;

enum : int {
    QEL_PREF_INT = 1,
    QEL_PREF_I64 = 2,
    QEL_PREF_BOOL = 3,
    QEL_PREF_F32 = 4,
    QEL_PREF_F64 = 5,
    QEL_PREF_COLOR = 6,
    QEL_PREF_STRING = 7,
    QEL_PREF_CALLBACK = 8,
};
// Kind of an entry that lives only in memory: never written, dropped when read.
constexpr int QEL_PREF_KIND_TRANSIENT = 6;
constexpr int QEL_PREF_FILE_VERSION = 6;

#pragma pack(push, 1)
// The head every record starts with.
struct qelPrefEntryInternal {
    int32le size;  // whole record, this field included
    unsigned char name[256];
    unsigned char group[256];
    unsigned char description[1024];
    int32le flags;
    int32le type;
    int32le kind;
    unsigned char hint[128];
};
struct qelPrefEntryInternalInt32 : qelPrefEntryInternal {
    int32le value;
    int32le lower;
    int32le upper;
};
struct qelPrefEntryInternalInt64 : qelPrefEntryInternal {
    qelLeField<int64_t> value;
    qelLeField<int64_t> lower;
    qelLeField<int64_t> upper;
};
// Floating-point records keep the upper bound before the lower one.
struct qelPrefEntryInternalF32 : qelPrefEntryInternal {
    qelLeField<float> value;  // raw: cleaning happens on use
    qelLeField<float> upper;
    qelLeField<float> lower;
};
struct qelPrefEntryInternalF64 : qelPrefEntryInternal {
    float64le value;
    float64le upper;
    float64le lower;
};
#pragma pack(pop)
static_assert(sizeof(qelPrefEntryInternal) == 1680, "stored record head");
static_assert(offsetof(qelPrefEntryInternal, flags) == 1540 && offsetof(qelPrefEntryInternal, hint) == 1552);
static_assert(sizeof(qelPrefEntryInternalInt32) == 1692 && sizeof(qelPrefEntryInternalInt64) == 1704);
static_assert(sizeof(qelPrefEntryInternalF32) == 1692 && sizeof(qelPrefEntryInternalF64) == 1704);

struct qelPrefColor {
    unsigned char red = 192;
    unsigned char green = 30;
    unsigned char blue = 40;
};

// Builds a panel inside a parent window (a Callback entry's function; never stored).
using qelPrefPanelBuilder = wxPanel* (*)(wxWindow* parent);

// Record size of a type code, 0 for an unknown code.
int qelPrefRecordSize(int type);

int32_t limitInt32(const qelPrefEntryInternalInt32& entry);
int64_t limitInt64(const qelPrefEntryInternalInt64& entry);
float limitF32(const qelPrefEntryInternalF32& entry);
double limitF64(const qelPrefEntryInternalF64& entry);

class qelPref {
public:
    // An empty store; a non-empty path is associated and loaded.
    explicit qelPref(const wxString& path = wxString());
    // Saves when a path is set.
    virtual ~qelPref();
    qelPref(const qelPref&) = delete;
    qelPref& operator=(const qelPref&) = delete;

    void associateWithFile(const wxString& path) { filePath = path; }
    const wxString& getPath() const { return filePath; }
    // Replaces the entries by the file's records. False: no path, no file or not
    // readable; true also for a file of another version (nothing read, store kept).
    bool loadFromFile();
    // Rewrites the file (temporary file in the same folder, checked writes, rename).
    bool saveToFile();

    // First entry of that name and type (0: any type); null when none.
    qelPrefEntryInternal* findEntry(const wxString& name, int type);
    bool doesSettingExist(const wxString& name);
    size_t getEntryCount();
    // The stored bytes of entry i (a copy), for inspection.
    std::vector<unsigned char> getEntryBytes(size_t i);

    int registerInt(const wxString& name, const wxString& group, const wxString& description, int value, int flags,
                    int lower, int upper, int kind, const wxString& hint);
    int registerI64(const wxString& name, const wxString& group, const wxString& description, int64_t value,
                    int flags, int64_t lower, int64_t upper, int kind, const wxString& hint);
    int registerF32(const wxString& name, const wxString& group, const wxString& description, float value, int flags,
                    float lower, float upper, int kind, const wxString& hint);
    int registerF64(const wxString& name, const wxString& group, const wxString& description, double value,
                    int flags, double lower, double upper, int kind, const wxString& hint);
    int registerBool(const wxString& name, const wxString& group, const wxString& description, bool value, int flags,
                     int kind, const wxString& hint);
    int registerColor(const wxString& name, const wxString& group, const wxString& description,
                      const qelPrefColor& value, int flags, int kind, const wxString& hint);
    int registerString(const wxString& name, const wxString& group, const wxString& description,
                       const wxString& value, int flags, int kind, const wxString& hint);
    // The function is not kept: its record holds 0 (an address means nothing in another run).
    int registerCallback(const wxString& name, const wxString& group, const wxString& description,
                         qelPrefPanelBuilder builder, int flags, int kind, const wxString& hint);

    int setInt(const wxString& name, int value);
    int setI64(const wxString& name, int64_t value);
    int setF32(const wxString& name, float value);
    int setF64(const wxString& name, double value);
    int setBool(const wxString& name, bool value);
    int setColor(const wxString& name, const qelPrefColor& value);
    int setString(const wxString& name, const wxString& value);

    int getInt(const wxString& name, int defaultValue);
    int64_t getI64(const wxString& name, int64_t defaultValue);
    float getF32(const wxString& name, float defaultValue);
    double getF64(const wxString& name, double defaultValue);
    bool getBool(const wxString& name, bool defaultValue);
    qelPrefColor getColor(const wxString& name);
    wxString getString(const wxString& name, const wxString& defaultValue);

private:
    using Record = std::vector<unsigned char>;
    // Looks up under the lock (held by the caller).
    Record* find(const wxString& name, int type);
    // Appends a zero-filled record of the type with its head filled; answers it.
    Record& append(int type, const wxString& name, const wxString& group, const wxString& description, int flags,
                   int kind, const wxString& hint);
    static void fillTexts(Record& record, const wxString& group, const wxString& description, int flags, int kind,
                          const wxString& hint);

    std::recursive_mutex lock;
    wxString filePath;
    std::vector<std::unique_ptr<Record>> entries;
};

/*
 * Reads and writes option entries as text and holds two process-wide settings. The bool and number
 * forms convert their value and go through getPref and setPref, which accept a null or unopened
 * object, so a failed open needs no check by the caller. An object runs from openOptionsFile
 * through these calls to closeOptionsFile. The automation switch and the screen height provider
 * are atomics, usable from any thread without a lock.
 */
#include "primitives/qelAudioPlugin/qelOptions.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelTextFile/qelTextFile.h"

#include <atomic>

bool g_bOldStyleVSThostMouseProcessing = false;

namespace {
std::atomic<bool> g_automationAvailable{true};
std::atomic<qelScreenHeightProvider> g_screenHeight{nullptr};
// Default handed to getPref by the typed readers, so that one lookup tells a missing key from a
// present but empty one.
const wxString kNan = wxT("nan");

wxString optionsPath()
{
    return wxString::FromUTF8((g_resourceDirectory + "/options.ini").c_str());
}
}  // namespace

qelTextFile* openOptionsFile(bool forWriting)
{
    auto* file = new qelTextFile();
    const wxString path = optionsPath();
    const std::string pathText(path.utf8_str());
    if (forWriting) {
        file->setEncoding(qelTextFile::kUtf16LE, true);
        if (!file->Open(path)) {
            QELC_LOG(QLS_WARNING, "Could not open %s. Will try to create", pathText.c_str());
            if (file->Create(path) && file->Open(path))
                file->setEncoding(qelTextFile::kUtf16LE, true);  // the empty file read as UTF-8
            else
                QELC_LOG(QLS_ERROR, "Could not create %s", pathText.c_str());
        }
    } else if (wxFileExists(path)) {
        file->Open(path);
    }
    // Returned even when opening failed: reads then give their defaults and writes answer false.
    // It still has to be closed.
    return file;
}

void closeOptionsFile(qelTextFile* file)
{
    delete file;
}

wxString getPref(qelTextFile* file, const wxString& key, const wxString& defaultValue)
{
    if (file == nullptr || !file->IsOpened()) return defaultValue;
    return file->getFirstMatchingValue(key, defaultValue);
}

bool getPrefBool(qelTextFile* file, const wxString& key, bool defaultValue)
{
    const wxString value = getPref(file, key, kNan);
    if (value == kNan) return defaultValue;
    return value.IsSameAs(wxT("true"), false) || value.IsSameAs(wxT("yes"), false) ||
           value.IsSameAs(wxT("on"), false);
}

unsigned getPrefNumber(qelTextFile* file, const wxString& key, unsigned defaultValue)
{
    const wxString value = getPref(file, key, kNan);
    if (value == kNan) return defaultValue;
    unsigned result = 0;
    for (wxString::const_iterator it = value.begin(); it != value.end(); ++it) {
        const wxUniChar c = *it;
        // Stops at the first character that is no digit, so an empty value or "-5" gives 0 and not
        // the default.
        if (c < '0' || c > '9') break;
        result = result * 10u + static_cast<unsigned>(c.GetValue() - '0');
    }
    return result;
}

bool setPref(qelTextFile* file, const wxString& key, const wxString& value)
{
    if (file == nullptr || !file->IsOpened()) return false;
    return file->writeIniEntry(wxT("options"), key, value, false);
}

bool setPrefBool(qelTextFile* file, const wxString& key, bool value)
{
    return setPref(file, key, value ? wxT("true") : wxT("false"));
}

bool setPrefNumber(qelTextFile* file, const wxString& key, unsigned value)
{
    return setPref(file, key, wxString::Format(wxT("%d"), static_cast<int>(value)));
}

void setAutomationFeatureAvailable(bool available)
{
    g_automationAvailable.store(available);
}

bool isAutomationFeatureAvailable()
{
    return g_automationAvailable.load();
}

void qelSetScreenHeightProvider(qelScreenHeightProvider provider)
{
    g_screenHeight.store(provider);
}

int qelScreenHeight()
{
    // Read once into a local: a second load could find null after the test had passed.
    const qelScreenHeightProvider provider = g_screenHeight.load();
    return provider != nullptr ? provider() : 768;
}

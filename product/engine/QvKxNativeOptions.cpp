// The product engine's options and preferences: the options file, the
// session log it asks for, and the options applied at start and before the
// editor opens.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelTextFile/qelTextFile.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Options.

template <typename T, int Q>
qelTextFile* QvKxNative<T, Q>::openOptionsFile(bool forWriting)
{
    return ::openOptionsFile(forWriting);
}

template <typename T, int Q>
void QvKxNative<T, Q>::closeOptionsFile(qelTextFile* file)
{
    ::closeOptionsFile(file);
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPrefBool(qelTextFile* file, const wxString& key, bool value)
{
    ::setPrefBool(file, key, value);
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPrefBool(const wxString& key, bool value)
{
    qelTextFile* file = ::openOptionsFile(true);
    ::setPrefBool(file, key, value);
    ::closeOptionsFile(file);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::getPrefBool(qelTextFile* file, const wxString& key, bool defaultValue)
{
    return ::getPrefBool(file, key, defaultValue);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::getPrefBool(const wxString& key, bool defaultValue)
{
    qelTextFile* file = ::openOptionsFile(false);
    const bool value = ::getPrefBool(file, key, defaultValue);
    ::closeOptionsFile(file);
    return value;
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPref(qelTextFile* file, const wxString& key, unsigned value)
{
    ::setPrefNumber(file, key, value);
}

template <typename T, int Q>
unsigned QvKxNative<T, Q>::getPref(qelTextFile* file, const wxString& key, unsigned defaultValue)
{
    return ::getPrefNumber(file, key, defaultValue);
}

template <typename T, int Q>
void QvKxNative<T, Q>::setPref(qelTextFile* file, const wxString& key, const wxString& value)
{
    ::setPref(file, key, value);
}

template <typename T, int Q>
wxString QvKxNative<T, Q>::getPref(qelTextFile* file, const wxString& key, const wxString& defaultValue)
{
    return ::getPref(file, key, defaultValue);
}

template <typename T, int Q>
void QvKxNative<T, Q>::applyAllOptions()
{
    if (isAutomationFeatureAvailable()) {
        qelTextFile* file = ::openOptionsFile(false);
        automationEnabled = ::getPrefNumber(file, wxT("enable automation"), 1) == 1;
        ::closeOptionsFile(file);
    } else {
        automationEnabled = false;
    }
    qelTextFile* file = ::openOptionsFile(false);
    g_bOldStyleVSThostMouseProcessing = ::getPrefBool(file, wxT("vst_host_old_style"), false);
    int rows = static_cast<int>(::getPrefNumber(file, wxT("unit_height"), 0));
    ::closeOptionsFile(file);
    if (rows == 0) rows = (qelScreenHeight() - 200) / 64;
    unitHeightOption = std::clamp(rows, 2, 16);
}

template <typename T, int Q>
void QvKxNative<T, Q>::startLogging()
{
    if (isPBLogRunning()) return;
    qelTextFile* file = ::openOptionsFile(false);
    const bool always = ::getPrefBool(file, wxT("log"), false);
    const bool once = ::getPrefBool(file, wxT("log once"), false);
    ::closeOptionsFile(file);
    if (once) setPrefBool(wxT("log once"), false);
    if (always || once)
        qlsStartSessionLog("doVararoz", (g_resourceDirectory + "/Session.htm").c_str());
    else
        qlsEnableLogging(false);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::isAutomationFeatureAvailableNow()
{
    return isAutomationFeatureAvailable();
}

template class QvKxNative<float, 0>;
template class QvKxNative<double, 1>;

// The product engine's about window: its texts, opened through the GUI's seam.
#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFolders.h"
#include "product/engine/QvKxNative.h"

#include <wx/version.h>

#include <cstdio>
#include <cstring>

namespace {

// __DATE__ ("Mar 26 2012") as "2012-03-26": the year in full, so no field reads as another.
wxString buildDate()
{
    static const char* const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char month[4] = {0};
    int day = 0, year = 0;
    if (std::sscanf(__DATE__, "%3s %d %d", month, &day, &year) != 3) return __DATE__;
    const char* found = std::strstr(months, month);
    const int monthNumber = found ? static_cast<int>(found - months) / 3 + 1 : 0;
    return wxString::Format("%04d-%02d-%02d", year, monthNumber, day);
}

}  // namespace

template <typename T, int Q>
wxString QvKxNative<T, Q>::getAboutCopyrights()
{
    // The toolkit the program really runs with, not the one the design was written against.
    return "(BOLD)Built with\n"
           wxVERSION_STRING " - wxWindows Library Licence\n"
           "PortAudio - MIT licence\n"
           "PortMidi - MIT licence\n"
           "FFTW - GNU General Public Licence\n"
           "zlib - zlib licence\n"
           "Boost - Boost Software Licence";
}

template <typename T, int Q>
wxString QvKxNative<T, Q>::getAboutCredits()
{
    return "(BOLD)Thanks to\n"
           "everyone who played, listened and reported\n"
           "while this amplifier took shape.";
}

template <typename T, int Q>
wxArrayString QvKxNative<T, Q>::aboutLines()
{
    wxArrayString lines;
    lines.Add(this->getProductString());
    lines.Add("Build date: " + buildDate());
    lines.Add(this->isRunningQualityMode() ? "64 bit DSP" : "32 bit DSP");
    lines.Add(" ");
    for (const wxString& line : wxSplit(getAboutCopyrights(), '\n', 0)) lines.Add(line);
    lines.Add(" ");
    for (const wxString& line : wxSplit(getAboutCredits(), '\n', 0)) lines.Add(line);
    return lines;
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnOpenAbout(wxWindow* parent)
{
    QSCOPE("OnOpenAbout");
    if (!qelOpenAboutWindow(parent, wxString::FromUTF8(g_resourceDirectory) + "/skins/splash.jpg", aboutLines()))
        QLOG(QLS_STATUS, "No about window without a GUI");
}

// The rest of the class is instantiated with QvKxNative.cpp and the other QvKxNative*.cpp files.
template wxString QvKxNative<float, 0>::getAboutCopyrights();
template wxString QvKxNative<double, 1>::getAboutCopyrights();
template wxString QvKxNative<float, 0>::getAboutCredits();
template wxString QvKxNative<double, 1>::getAboutCredits();
template wxArrayString QvKxNative<float, 0>::aboutLines();
template wxArrayString QvKxNative<double, 1>::aboutLines();
template void QvKxNative<float, 0>::OnOpenAbout(wxWindow*);
template void QvKxNative<double, 1>::OnOpenAbout(wxWindow*);

// The presenter's simulator import, overlay filters and set-up code texts.
#include "primitives/qelBode/qelMultipleBodePresenter.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelSlider/qelSlider.h"

#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

float g_iDropDown1 = 0, g_iDropDown2 = 0, g_iDropDown3 = 0;
float g_fFreq1 = 1000, g_fFreq2 = 1000, g_fFreq3 = 1000;
float g_fQ2 = 0.7f;
float g_fCoarseDb1 = 0, g_fCoarseDb2 = 0, g_fCoarseDb3 = 0;
float g_fFineDb1 = 0, g_fFineDb2 = 0, g_fFineDb3 = 0;
float g_fCoarseGainDb1 = 0, g_fFineGainDb1 = 0;
std::vector<allfilterparameters> g_filterParameterVector;

namespace {

const char* const kStepMarker = "Step Information: ";
const char* const kRunMarker = "(Run: ";
// Longest step text taken into a curve's name.
const size_t kMaxStepText = 200;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole file, at most limit + 1 bytes (so that a longer file is seen as such).
bool readBounded(const wxString& path, long limit, std::string& bytes)
{
    const int fd = qelOpenRegularFile(qelFileNameBytes(path), O_RDONLY);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[65536];
    while (static_cast<long>(bytes.size()) <= limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

wxString trimmed(const std::string& text)
{
    wxString s = wxString::From8BitData(text.data(), text.size());
    s.Trim(true).Trim(false);
    return s;
}

}  // namespace

double qelReadLeadingNumber(const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string number;
    if (i < length && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool digits = false;
    while (i < length && isDigit(text[i])) {
        number += text[i++];
        digits = true;
    }
    if (i < length && text[i] == '.') {
        number += text[i++];
        while (i < length && isDigit(text[i])) {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits) return 0.0;
    // An exponent counts only when digits follow it.
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < length && isDigit(text[j])) {
            number.append(text + i, j - i);
            while (j < length && isDigit(text[j])) number += text[j++];
        }
    }
    // Only ASCII digits, sign, point and exponent remain: the C locale's reading.
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

bool qelImportSimulatorExport(const wxString& path, std::vector<std::unique_ptr<IMPORTED_OVERLAY>>& overlays)
{
    std::string bytes;
    if (!readBounded(path, kQelMaxExportBytes, bytes)) return false;
    const wxString file = wxFileName(path).GetName();
    if (static_cast<long>(bytes.size()) > kQelMaxExportBytes) {
        QLOG(QLS_WARNING, "Simulator export %s is larger than %ld bytes; only its start is read",
             static_cast<const char*>(file.utf8_str()), kQelMaxExportBytes);
        bytes.resize(static_cast<size_t>(kQelMaxExportBytes));
    }
    wxString blockName = file;
    bool previousWasData = false;
    bool blockFull = false;
    int added = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        const char* line = bytes.data() + start;
        const size_t length = end - start;
        // Lines end at LF, CR LF or CR.
        start = end;
        if (start < bytes.size() && bytes[start] == '\r') ++start;
        if (start < bytes.size() && bytes[start] == '\n' && (start == end || bytes[end] == '\r')) ++start;

        const double frequency = qelReadLeadingNumber(line, length);
        if (frequency == 0.0) {
            previousWasData = false;
            const std::string text(line, length);
            const size_t step = text.find(kStepMarker);
            if (step == 0) {
                const size_t from = std::strlen(kStepMarker);
                const size_t run = text.find(kRunMarker, from);
                if (run != std::string::npos)
                    blockName = file + " (" + trimmed(text.substr(from, std::min<size_t>(run - from, kMaxStepText))) + ")";
            }
            continue;
        }
        if (!previousWasData) {
            previousWasData = true;
            blockFull = false;
            if (added == kQelMaxOverlays) {
                QLOG(QLS_WARNING, "Simulator export %s holds more than %d curves; the rest is ignored",
                     static_cast<const char*>(file.utf8_str()), kQelMaxOverlays);
            }
            if (added >= kQelMaxOverlays) {
                ++added;
                continue;
            }
            auto curve = std::make_unique<IMPORTED_OVERLAY>();
            curve->name = blockName;
            curve->frequencies.enlarge(IMPORTED_OVERLAY::kCapacity);
            curve->magnitudes.enlarge(IMPORTED_OVERLAY::kCapacity);
            overlays.push_back(std::move(curve));
            ++added;
        }
        if (added > kQelMaxOverlays) continue;
        IMPORTED_OVERLAY& curve = *overlays.back();
        if (curve.count == IMPORTED_OVERLAY::kCapacity) {
            if (!blockFull)
                QLOG(QLS_WARNING, "Simulator export %s: curve \"%s\" stops at %d points",
                     static_cast<const char*>(file.utf8_str()), static_cast<const char*>(curve.name.utf8_str()),
                     IMPORTED_OVERLAY::kCapacity);
            blockFull = true;
            continue;
        }
        // The magnitude lies between the first '(' and the first 'd' ("(-6.02dB,...)").
        double dB = 0.0;
        const char* open = static_cast<const char*>(std::memchr(line, '(', length));
        const char* d = static_cast<const char*>(std::memchr(line, 'd', length));
        if (open != nullptr && (d == nullptr || d > open)) {
            const char* from = open + 1;
            const char* to = d != nullptr ? d : line + length;
            dB = qelReadLeadingNumber(from, static_cast<size_t>(to - from));
        }
        curve.frequencies[curve.count] = frequency;
        curve.magnitudes[curve.count] = dB;
        curve.count++;
    }
    return true;
}

float getRadianDiff(float a, float b, float c, float d, float previous)
{
    auto folded = [](float im, float re) {
        if (re != 0.0f) return std::atan(im / re);
        return im >= 0.0f ? 1.5707963f : -1.5707963f;
    };
    const double threshold = 2.042035126686096;
    float r = folded(a, b) - folded(c, d);
    // Bounded: far from previous a float step of pi no longer moves r.
    for (int guard = 0; static_cast<double>(r) - previous > threshold && guard < 100000; ++guard) r -= 3.1415925f;
    for (int guard = 0; static_cast<double>(r) - previous < -threshold && guard < 100000; ++guard) r += 3.1415925f;
    return r;
}

void qelSmoothBins(const double* in, double* out, int half)
{
    for (int k = 0; k < half; ++k) {
        const int w = k / 5 + 5;
        const int from = std::max(0, k - w);
        const int to = std::min(half - 1, k + w - 1);
        double sum = 0;
        for (int j = from; j <= to; ++j) sum += in[j];
        out[k] = sum / (to - from + 1);
    }
}

void qelOverlayOnBins(const IMPORTED_OVERLAY& overlay, int n, float rate, double* out)
{
    const int half = n / 2;
    int point = 0;
    for (int k = 0; k < half; ++k) {
        const double f = static_cast<double>(k) * rate / n;
        // Points are in ascending order: the first at or above f only moves up.
        while (point < overlay.count && overlay.frequencies[point] < f) ++point;
        out[k] = point < overlay.count ? overlay.magnitudes[point] : 0.0;
    }
}

namespace {

struct FilterLine {
    int filter;  // 1..3
    int kind;
    const char* format;
};

// The one-shot set-up lines; arguments: frequency, then dB or Q as the format asks.
const FilterLine kOneShot[] = {
    {1, 1, "FILTER1.setupLP(getSampleRate(), %.1f);\n"},
    {1, 2, "FILTER1.setupHP(getSampleRate(), %.1f);\n"},
    {1, 3, "FILTER1.setupLSm(getSampleRate(), %.1f, %.3f);\n"},
    {1, 4, "FILTER1.setupHSm(getSampleRate(), %.1f, %.3f);\n"},
    {2, 1, "FILTER2.setupLP(getSampleRate(), %.1f);\n"},
    {2, 2, "FILTER2.setupHP(getSampleRate(), %.1f);\n"},
    {2, 3, "FILTER2.setupLSm(getSampleRate(), %.1f, %.3f);\n"},
    {2, 4, "FILTER2.setupHSm(getSampleRate(), %.1f, %.3f);\n"},
    {2, 5, "FILTER2.setupEQ(getSampleRate(), %.1f, %.3f, %.3f);\n"},
    {2, 6, "FILTER2.setupLP(getSampleRate(), %.1f, %.3f);\n"},
    {3, 1, "FILTER3.setupLP(getSampleRate(), %.1f);\n"},
    {3, 2, "FILTER3.setupHP(getSampleRate(), %.1f);\n"},
    {3, 3, "FILTER3.setupLSm(getSampleRate(), %.1f, %.3f);\n"},
    {3, 4, "FILTER3.setupHSm(getSampleRate(), %.1f, %.3f);\n"},
};

const FilterLine kArray[] = {
    {1, 1, "FILTERNAME1.setupLP(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue));\n"},
    {1, 2, "FILTERNAME1.setupHP(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue));\n"},
    {1, 3,
     "FILTERNAME1.setupLSm(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue), "
     "getInterArrayValue(db1, fNormalizedPotValue));\n"},
    {1, 4,
     "FILTERNAME1.setupHSm(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue), "
     "getInterArrayValue(db1, fNormalizedPotValue));\n"},
    {2, 1, "FILTERNAME2.setupLP(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue));\n\n"},
    {2, 2, "FILTERNAME2.setupHP(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue));\n\n"},
    {2, 3,
     "FILTERNAME2.setupLSm(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
     "getInterArrayValue(db2, fNormalizedPotValue));\n\n"},
    {2, 4,
     "FILTERNAME2.setupHSm(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
     "getInterArrayValue(db2, fNormalizedPotValue));\n\n"},
    {2, 5,
     "FILTERNAME2.setupEQ(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
     "getInterArrayValue(db2, fNormalizedPotValue), getInterArrayValue(q2, fNormalizedPotValue));\n\n"},
    {2, 6,
     "FILTERNAME2.setupLP(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
     "getInterArrayValue(q2, fNormalizedPotValue));\n\n"},
    {3, 1, "FILTERNAME3.setupLP(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue));\n\n"},
    {3, 2, "FILTERNAME3.setupHP(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue));\n\n"},
    {3, 3,
     "FILTERNAME3.setupLSm(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue), "
     "getInterArrayValue(db3, fNormalizedPotValue));\n\n"},
    {3, 4,
     "FILTERNAME3.setupHSm(getSampleRate(), getInterArrayValue(freq3, fNormalizedPotValue), "
     "getInterArrayValue(db3, fNormalizedPotValue));\n\n"},
};

template <size_t N>
const char* lineOf(const FilterLine (&table)[N], int filter, int kind)
{
    for (const FilterLine& line : table)
        if (line.filter == filter && line.kind == kind) return line.format;
    return nullptr;
}

// The settings of filter i (0..2) as the last update left them.
struct FilterSettings {
    int kind;
    float frequency;
    float dB;  // coarse + fine
};

FilterSettings settingsOf(int i)
{
    switch (i) {
    case 0: return {static_cast<int>(g_iDropDown1), g_fFreq1, g_fCoarseDb1 + g_fFineDb1};
    case 1: return {static_cast<int>(g_iDropDown2), g_fFreq2, g_fCoarseDb2 + g_fFineDb2};
    default: return {static_cast<int>(g_iDropDown3), g_fFreq3, g_fCoarseDb3 + g_fFineDb3};
    }
}

}  // namespace

wxString qelComposeOneShotCode()
{
    wxString code;
    for (int i = 0; i < 3; ++i) {
        const FilterSettings s = settingsOf(i);
        if (const char* format = lineOf(kOneShot, i + 1, s.kind)) {
            if (s.kind == 5)
                code += wxString::Format(format, s.frequency, s.dB, g_fQ2);
            else if (s.kind == 6)
                code += wxString::Format(format, s.frequency, g_fQ2);
            else if (s.kind >= 3)
                code += wxString::Format(format, s.frequency, s.dB);
            else
                code += wxString::Format(format, s.frequency);
        }
        if (i == 0 && s.kind > 0)
            code += wxString::Format("FILTER1.setGainDB(%.3f);\n", g_fCoarseGainDb1 + g_fFineGainDb1);
    }
    return code;
}

wxString getOneArrayString(const wxString& name, int column, int filter)
{
    wxString text = "static iARRAY " + name + "[] = {";
    const int f = std::clamp(filter, 0, 2);
    for (size_t r = 0; r < g_filterParameterVector.size(); ++r) {
        const allfilterparameters& row = g_filterParameterVector[r];
        const float value = column == 0 ? row.freq[f] : column == 1 ? row.db[f] : column == 2 ? row.gain[f] : row.q[f];
        text += wxString::Format(" {%.3f, %.3f}", row.position, value);
        if (r + 1 < g_filterParameterVector.size()) text += ",";
    }
    return text + " };\n";
}

wxString qelComposeArrayCode()
{
    if (g_filterParameterVector.empty()) return wxString();
    const allfilterparameters& first = g_filterParameterVector.front();
    wxString code;
    for (int f = 0; f < 3; ++f) {
        const int kind = first.type[f];
        if (kind <= 0) continue;
        const wxString n = wxString::Format("%d", f + 1);
        code += getOneArrayString("freq" + n, 0, f);
        if (kind >= 3) code += getOneArrayString("db" + n, 1, f);
        if (f == 0) code += getOneArrayString("tg1", 2, 0);
        if (f == 1 && kind >= 5) code += getOneArrayString("q2", 3, 1);
        code += "\n";
        if (const char* line = lineOf(kArray, f + 1, kind)) code += line;
        if (f == 0) code += "FILTERNAME1.setGainDB(getInterArrayValue(tg1, fNormalizedPotValue));\n\n";
    }
    return code;
}

void qelMultipleBodePresenter::resetOverlayFilters()
{
    float* kinds[3] = {&g_iDropDown1, &g_iDropDown2, &g_iDropDown3};
    float* frequencies[3] = {&g_fFreq1, &g_fFreq2, &g_fFreq3};
    float* coarse[3] = {&g_fCoarseDb1, &g_fCoarseDb2, &g_fCoarseDb3};
    float* fine[3] = {&g_fFineDb1, &g_fFineDb2, &g_fFineDb3};
    const double rate = sampleRate;
    for (int i = 0; i < 3; ++i) {
        qelcGenfilter<double, 1>& filter = filters[i];
        filter.setupNONE(false);
        filter.resetHistory();
        *kinds[i] = static_cast<float>(std::max(0, kindChoice[i]->GetSelection()));
        *frequencies[i] = freqSlider[i]->getValue();
        *coarse[i] = coarseDbSlider[i]->getValue();
        *fine[i] = fineDbSlider[i]->getValue();
        if (i == 1) g_fQ2 = qSlider->getValue();
        if (i == 0) {
            g_fCoarseGainDb1 = coarseGainSlider->getValue();
            g_fFineGainDb1 = fineGainSlider->getValue();
        }
        const double frequency = *frequencies[i];
        const double dB = *coarse[i] + *fine[i];
        switch (static_cast<int>(*kinds[i])) {
        case 1: filter.setupLP(rate, frequency, 0.5); break;
        case 2: filter.setupHP(rate, frequency, 0.5); break;
        case 3: filter.setupLSm(rate, frequency, dB, 0.5); break;
        case 4: filter.setupHSm(rate, frequency, dB, 0.5); break;
        case 5: filter.setupEQ(rate, frequency, dB, g_fQ2); break;
        case 6: filter.setupLP(rate, frequency, g_fQ2); break;
        default: break;
        }
        if (i == 0) {
            const float gain = g_fCoarseGainDb1 + g_fFineGainDb1;
            filter.setGainDB(gain);
            totalGainText->SetLabel(wxString::Format("Total gain: %.3fdB", gain));
        }
    }
    oneShotText->SetValue(qelComposeOneShotCode());
}

void qelMultipleBodePresenter::saveFilterParameters()
{
    allfilterparameters row;
    const std::string position(arrayPosition->GetValue().utf8_str());
    row.position = qelReadLeadingNumber(position.data(), position.size());
    for (int i = 0; i < 3; ++i) {
        const FilterSettings s = settingsOf(i);
        row.freq[i] = s.frequency;
        row.db[i] = s.dB;
        row.type[i] = s.kind;
    }
    row.q[1] = g_fQ2;
    row.gain[0] = g_fCoarseGainDb1 + g_fFineGainDb1;
    g_filterParameterVector.push_back(row);
    composeArrayCode();
}

void qelMultipleBodePresenter::composeArrayCode() { arrayText->SetValue(qelComposeArrayCode()); }

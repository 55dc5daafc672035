// Value model, taper and the checked value formats.
#include "primitives/qelControl/qelValueModel.h"

#include "primitives/qelBase/qelLog.h"

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>

namespace {
// Holds a value between two limits, maps it to a coefficient and a pointer angle, and prints it
// through checked formats. Limits given in reverse order are stored swapped with inverted set;
// applyValue then stores the value mirrored and getValue mirrors it back. Clamping and writing to
// the bound variables start once both limits are set, so limits belong before the value. Skin
// formats reach snprintf after qelIsSafeValueFormat has accepted them.
const char* const kCrackers = "primitives/qelCrackers";

float cleanLogged(float v)
{
    const float cleaned = qelCleanFloat(v);
    // Tested first because NaN differs from everything and would otherwise be logged as denormal.
    if (std::isnan(v) || std::isinf(v))
        qlsLogAllFields(kCrackers, __LINE__, QLS_BUG, "Number was not finite");
    else if (cleaned != v)
        qlsLogAllFields(kCrackers, __LINE__, QLS_BUG, "Number was denormal");
    return cleaned;
}
}  // namespace

float qelCleanFloatLogged(float v) { return cleanLogged(v); }

int qelTruncToInt(float v)
{
    if (!(v == v)) return 0;
    // Converting a float outside the int range is undefined, so huge values stop at a bound that
    // fits.
    if (v >= 2.0e9f) return 2000000000;
    if (v <= -2.0e9f) return -2000000000;
    return static_cast<int>(v);
}

float qelTaperPosition(float coeff, float logFactor)
{
    if (!(logFactor > 0.0f)) return coeff;
    const double a = logFactor;
    // Position is ln(1 + c (e^a - 1)) / a: with a = 2 and c = 0.5 that is ln(4.19) / 2, about
    // 0.72. qelTaperCoeff inverts it.
    const double inside = 1.0 + coeff * (std::exp(a) - 1.0);
    if (!(inside > 0.0)) return coeff < 0.0f ? 0.0f : coeff;
    const double p = std::log(inside) / a;
    // A large factor overflows exp to infinity; the coefficient is then returned untapered.
    return std::isfinite(p) ? static_cast<float>(p) : coeff;
}

float qelTaperCoeff(float position, float logFactor)
{
    if (!(logFactor > 0.0f)) return position;
    const double a = logFactor;
    const double c = (std::exp(position * a) - 1.0) / (std::exp(a) - 1.0);
    return std::isfinite(c) ? static_cast<float>(c) : position;
}

void qelValueModel::resetValueModel()
{
    boundFloat = nullptr;
    boundInt = nullptr;
    boundFloat32le = nullptr;
    defaultValue = 1e20f;
    minimum = 0.0f;
    maximum = 1.0f;
    value = 0.0f;
    logTaper = -1.0f;
    inverted = false;
    maximumSet = false;
    minimumSet = false;
    integerLocked = false;
}

bool qelValueModel::applyValue(float v)
{
    v = cleanLogged(v);
    const bool changed = v != value;
    // Until both limits are known the value is stored as given, with no write to bound variables
    // and no repaint. Setting the limits later does not clamp it.
    if (!limitsSet()) {
        value = v;
        return false;
    }
    const float t = top();
    if (v > t) v = t;
    if (v < minimum) v = minimum;
    // With limits 0..10 inverted, 2 is stored as 8. Equal limits skip this, as the division would
    // be 0/0.
    if (inverted && t != minimum) {
        const float c = (v - minimum) / (t - minimum);
        value = minimum + (1.0f - c) * (t - minimum);
    } else {
        value = v;
    }
    if (boundFloat) *boundFloat = value;
    if (boundInt) *boundInt = qelTruncToInt(value);
    if (boundFloat32le) *boundFloat32le = value;
    return changed;
}

void qelValueModel::setMin(float x)
{
    minimumSet = true;
    // setMax(0) followed by setMin(10) ends as 0..10 inverted. Neither setter clears the flag
    // again; resetValueModel does.
    if (maximumSet && x > maximum) {
        minimum = maximum;
        maximum = x;
        inverted = true;
    } else {
        minimum = x;
    }
}

void qelValueModel::setMax(float x)
{
    maximumSet = true;
    if (minimumSet && x < minimum) {
        maximum = minimum;
        minimum = x;
        inverted = true;
    } else {
        maximum = x;
    }
}

float qelValueModel::getValueCoeff(float v) const
{
    const float span = top() - minimum;
    if (span == 0.0f || !std::isfinite(span)) return 0.0f;  // equal limits: no NaN
    return (v - minimum) / span;
}

float qelValueModel::getValueFromCoeff(float c) const { return minimum + c * (top() - minimum); }

int qelValueModel::displayedInteger(float v) const
{
    // Floor, not truncation, so -1.5 shows as -2. With the lock and maximum 3 the value may reach
    // 4, which the limit below shows as 3.
    int n = qelTruncToInt(std::isfinite(v) ? std::floor(v) : 0.0f);
    const int hi = qelTruncToInt(std::floor(maximum));
    const int lo = qelTruncToInt(std::ceil(minimum));
    if (n > hi) n = hi;
    if (n < lo) n = lo;
    return n;
}

float qelValueModel::getValue() const
{
    const float v = inverted ? getValueFromCoeff(1.0f - getValueCoeff()) : value;
    if (!integerLocked) return v;
    return static_cast<float>(displayedInteger(v));
}

float qelValueModel::getRadianFromCoeff(float c) const
{
    if (logTaper >= 0.0f) c = qelTaperPosition(c, logTaper);
    // The angle falls as the coefficient grows: 0 gives about 3.93, 0.5 about 1.57 and 1 about
    // -0.79.
    return 3.926875f - c * 4.7122498f;
}

void qelValueModel::setInitialValue(float v)
{
    setValue(v);
    defaultValue = v;
}

void qelValueModel::setInitialValue(float v, float defaultV)
{
    setValue(v);
    defaultValue = defaultV;
}

bool qelValueModel::OnResetToDefaultValue()
{
    // The initial 1e20 means no default was set; the value is then left alone.
    if (defaultValue > 1e18f) return false;
    setValue(defaultValue);
    return true;
}

void qelValueModel::setAutoVariable(float32le* field)
{
    // Bound before setValue, so that with both limits set the clamped value is written back to the
    // field.
    boundFloat32le = field;
    if (field) setValue(static_cast<float>(*field));
}

bool qelIsSafeValueFormat(const wxString& format, bool allowUnit)
{
    const std::string text = format.ToStdString();
    int floats = 0;
    int strings = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        ++i;
        if (i < text.size() && text[i] == '%') continue;
        while (i < text.size() && std::strchr("-+ #0", text[i])) ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i < text.size() && text[i] == '.') {
            ++i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        }
        if (i >= text.size()) return false;
        // Anything not accepted below is refused, including '*' and length letters, because the
        // arguments passed are exactly one double and one string.
        const char conversion = text[i];
        if (std::strchr("fFeEgG", conversion)) {
            if (floats || strings) return false;
            ++floats;
        } else if (conversion == 's' && allowUnit) {
            // Only a bare %s after the number.
            if (text[i - 1] != '%' || strings || !floats) return false;
            ++strings;
        } else {
            return false;
        }
    }
    return floats == 1;
}

namespace {
// Both formats passed here have been checked by qelIsSafeValueFormat.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string formatChecked(const std::string& format, double value, const char* unit)
{
    char buffer[512];
    // Output beyond 511 characters is cut and still terminated. A format without %s simply ignores
    // the unit argument.
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value, unit);
    if (n < 0) return std::string();
    return std::string(buffer);
}
#pragma GCC diagnostic pop

// A format without any conversion prints its text with each "%%" as one '%'; false
// when the text holds a conversion.
bool literalFormat(const wxString& format, wxString& text)
{
    text.clear();
    for (size_t i = 0; i < format.length(); ++i) {
        if (format[i] == '%') {
            // A lone or trailing '%' fails here, leaving text partly filled.
            if (i + 1 >= format.length() || format[i + 1] != '%') return false;
            ++i;
        }
        text += format[i];
    }
    return true;
}

}  // namespace

wxString qelFormatValue(const wxString& format, double value, const wxString& unit)
{
    const std::string unitText = unit.ToStdString();
    if (qelIsSafeValueFormat(format, true))
        return wxString::FromUTF8(formatChecked(format.ToStdString(), value, unitText.c_str()));
    wxString literal;
    // "Off" prints as it stands, while "%d" is neither checked nor literal and falls to the
    // default, giving "1.50 dB" for 1.5 and dB.
    if (literalFormat(format, literal)) return literal;
    return wxString::FromUTF8(formatChecked("%.02f %s", value, unitText.c_str()));
}

wxString qelFormatTip(const wxString& format, double value)
{
    if (qelIsSafeValueFormat(format, false))
        return wxString::FromUTF8(formatChecked(format.ToStdString(), value, ""));
    // Returned untouched, so here "%%" stays two characters and a format with %s shows it
    // literally.
    return format;
}

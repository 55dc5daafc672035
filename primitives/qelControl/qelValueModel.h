// The float value model shared by every skinned control: limits in either order,
// integer lock, pointer taper, default value and variables that mirror the value.
// A plain class so that it is tested without a display.
#pragma once

#include "primitives/qelBase/qelTypes.h"

#include <wx/string.h>

class qelValueModel {
public:
    virtual ~qelValueModel() = default;

    // Cleans, clamps, mirrors and stores v and writes the bound variables.
    virtual void setValue(float v) { applyValue(v); }
    float getValue() const;
    void setMin(float x);
    void setMax(float x);
    float getValueCoeff() const { return getValueCoeff(value); }
    float getValueCoeff(float v) const;
    float getValueFromCoeff(float c) const;
    float getRadianFromCoeff(float c) const;
    void setInitialValue(float v);
    void setInitialValue(float v, float defaultV);
    bool OnResetToDefaultValue();
    void setAutoVariable(float32le* field);
    // Upper limit of the coefficient: maximum + 1 with the integer lock.
    float top() const { return integerLocked ? maximum + 1.0f : maximum; }
    // The whole number the outside sees: floor(v) limited to ceil(min)..floor(max).
    int displayedInteger(float v) const;
    bool limitsSet() const { return minimumSet && maximumSet; }
    void resetValueModel();

    float* boundFloat = nullptr;
    int* boundInt = nullptr;
    float32le* boundFloat32le = nullptr;
    float defaultValue = 1e20f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float value = 0.0f;
    float logTaper = -1.0f;
    bool inverted = false;
    bool maximumSet = false;
    bool minimumSet = false;
    bool integerLocked = false;

protected:
    // Answers whether a repaint is due: v differed from the stored value and both
    // limits are set.
    bool applyValue(float v);
};

// Pointer taper: coefficient to position (0..1) and back. A factor below 0 is linear;
// a factor of exactly 0 is the linear limit of the formula (never 0/0).
float qelTaperPosition(float coeff, float logFactor);
float qelTaperCoeff(float position, float logFactor);

// qelCleanFloat that logs, at bug level, "Number was not finite" or "Number was denormal".
float qelCleanFloatLogged(float v);

// Float to int by truncation, with NaN and huge values kept defined (NaN gives 0).
int qelTruncToInt(float v);

// A skin's value format is used only when it is one floating conversion (flags, width,
// precision allowed), optionally followed by one %s (when allowUnit), with any %%.
bool qelIsSafeValueFormat(const wxString& format, bool allowUnit);
// The value formatted with the format, or with "%.02f %s" when the format is not safe.
wxString qelFormatValue(const wxString& format, double value, const wxString& unit);
// The tip text: the format with the value when safe, else the format as literal text.
wxString qelFormatTip(const wxString& format, double value);

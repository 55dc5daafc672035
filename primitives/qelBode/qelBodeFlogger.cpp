/*
 * Runs a sweep measurement inside the caller's own sample loop: probe_line writes the excitation
 * for the reference and records the value of whichever probe reports. A probe fills its live
 * record and, once that is full, copies it to snapshot, which the analysis reads. When the
 * reference completes a record, adaptSweep sets the level for the next sweep. calculateBode
 * divides two snapshot spectra bin by bin, and displayPlot plots the result or hands the snapshots
 * to the presenter dialog. The reference has to report first, since probes are indexed in order of
 * creation.
 */
#include "primitives/qelBode/qelBodeFlogger.h"

#include "platform/fft/FFTReal.h"
#include "primitives/qelBode/qelMultipleBodePresenter.h"
#include "primitives/qelGraph/qelGraph.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

// Angle of a spectrum value folded into one half-turn.
double foldedAngle(double re, double im)
{
    // The quotient loses the quadrant: (1, 1) and (-1, -1) both give 0.785. That is why
    // calculateBode unwraps in half-turns.
    if (re != 0.0) return std::atan(im / re);
    return im >= 0.0 ? 1.5707963 : -1.5707963;
}

}  // namespace

// Over one default-length record the increment grows by a factor of 22050, from 1 Hz to about
// 22050 Hz at a 44100 Hz rate.
template <typename T, int P>
qelBodeFlogger<T, P>::qelBodeFlogger() : sweepRatio(std::pow(T(22050), T(1) / T(kDefaultLength)))
{
}

template <typename T, int P>
qelBodeFlogger<T, P>::~qelBodeFlogger()
{
    probes.clear();
    overlayNames.clear();
    recordLength = 0;
}

// Searches by line, so a name counts only at creation. The buffers take recordLength at that
// moment; it must not grow afterwards. The pointer survives growth of probes because the vector
// holds unique_ptrs.
template <typename T, int P>
FLOGGER_PROBE<T>* qelBodeFlogger<T, P>::findOrCreate(int line, const char* name)
{
    for (auto& probe : probes)
        if (probe->line == line) return probe.get();
    auto probe = std::make_unique<FLOGGER_PROBE<T>>();
    probe->live.enlarge(recordLength);
    probe->snapshot.enlarge(recordLength);
    probe->position = -kLeadIn;
    probe->line = line;
    probe->name = name != nullptr ? wxString::FromUTF8(name) : wxString();
    probes.push_back(std::move(probe));
    return probes.back().get();
}

template <typename T, int P>
void qelBodeFlogger<T, P>::probe_line(T& value, bool active, int line, const char* name)
{
    if (!active || recordLength <= 0) return;
    FLOGGER_PROBE<T>* probe = findOrCreate(line, name);
    if (line == -1) {
        if (probe->position < 0) {
            value = 0;
        } else {
            value = sweepAmplitude * std::sin(sweepPhase);
            sweepPhase += sweepIncrement;
            sweepIncrement *= sweepRatio;
        }
    }
    // Negative positions only count up through the lead-in. At the default length a record is
    // complete after 8192 + 32768 = 40960 calls.
    if (probe->position >= 0) probe->live[probe->position] = value;
    probe->position++;
    if (probe->position == recordLength) {
        probe->snapshot.copy(probe->live.getData(), recordLength, 0, 0);
        probe->position = -kLeadIn;
        probe->completed++;
        if (line == -1) adaptSweep();
    }
}

template <typename T, int P>
void qelBodeFlogger<T, P>::adaptSweep()
{
    // Aims the strongest probe at a peak of 0.01 above its mean: the level drops
    // at once and rises at most halfway per sweep. Later probes have not yet
    // stored this sample, as the records stand.
    T strongest = 0;
    for (size_t i = 1; i < probes.size(); ++i) {
        const T* v = probes[i]->live.getData();
        T peak = 0;
        T sum = 0;
        for (int k = 0; k < recordLength; ++k) {
            peak = std::max(peak, v[k]);
            sum += v[k];
        }
        strongest = std::max(strongest, peak - sum / recordLength);
    }
    // When no measured probe responds, the target is 1.0 and a level of 0.001 moves to 0.5005.
    const T target = strongest != 0 ? T(0.01) / strongest : T(1.0);
    sweepAmplitude = sweepAmplitude > target ? target : (target + sweepAmplitude) * T(0.5);
    sweepPhase = 0;
    sweepIncrement = kStartIncrement;
    sweepRatio = std::pow(T(22050), T(1) / T(recordLength));
}

template <typename T, int P>
typename qelBodeFlogger<T, P>::Curves qelBodeFlogger<T, P>::calculateBode(int probe, int reference) const
{
    const int count = static_cast<int>(probes.size());
    if (probe < 0 || probe >= count || reference < 0 || reference >= count || recordLength < 4) return Curves();
    const int n = recordLength;
    const int half = n / 2;
    qelSafeStorage<T> probeSpectrum(n);
    qelSafeStorage<T> referenceSpectrum(n);
    {
        FFTReal<T> fft(n);
        qelSafeStorage<T> work(n);
        work.copy(probes[probe]->snapshot.getData(), n, 0, 0);
        fft.do_fft(probeSpectrum.getData(), work.getData());
        work.copy(probes[reference]->snapshot.getData(), n, 0, 0);
        fft.do_fft(referenceSpectrum.getData(), work.getData());
    }
    Curves curves(std::make_unique<T[]>(half), std::make_unique<T[]>(half));
    T* magnitude = curves.first.get();
    T* phase = curves.second.get();
    for (int k = 0; k < half; ++k) {
        T pr, pi, rr, ri;
        qelBodeBin(probeSpectrum.getData(), n, k, pr, pi);
        qelBodeBin(referenceSpectrum.getData(), n, k, rr, ri);
        const T numerator = std::sqrt(pr * pr + pi * pi) * 10000;
        T denominator = std::sqrt(rr * rr + ri * ri) * 10000;
        // The factor 10000 cancels in the quotient; a reference bin of exactly zero becomes 0.0001
        // so that the division stays finite.
        if (denominator == 0) denominator = T(0.0001f);
        magnitude[k] = qelGainToDb(static_cast<float>(numerator / denominator));
        T d = foldedAngle(pr, pi) - foldedAngle(rr, ri);
        // Shifts d by half-turns until it lies within 0.95 of one from the bin below: with
        // previous 1.5, a d of -1.55 becomes 1.5915925. The limit exceeds half a step, so the two
        // loops cannot undo each other.
        const T previous = k == 0 ? T(0) : phase[k - 1];
        while (d - previous > 2.9845129) d -= 3.1415925;
        while (d - previous < -2.9845129) d += 3.1415925;
        phase[k] = d;
    }
    return curves;
}

template <typename T, int P>
void qelBodeFlogger<T, P>::displayPlot(wxWindow* parent, float rate, const wxString& title)
{
    if (parent == nullptr || recordLength < 4) return;
    const int half = recordLength / 2;
    if (!title.empty()) {
        for (int i = 1; i < static_cast<int>(probes.size()); ++i) {
            Curves curves = calculateBode(i, 0);
            if (!curves.first) continue;
            // recordLength is at least 4 here, so bin 1 exists; its values replace those of the DC
            // bin.
            curves.first[0] = curves.first[1];
            curves.second[0] = curves.second[1];
            AUTOGRAPH_INTERNAL(parent, curves.first.get(), static_cast<unsigned long>(half), 0.0f, 0.5f * rate,
                               WXK_RETURN, curves.second.get(), 8.0f, "dB", "Radians", "Hz", title);
        }
        return;
    }
    qelMultipleBodePresenter presenter(parent, 10000, wxGetTranslation("qelMultipleBodePresenter"),
                                       wxDefaultPosition, wxSize(400, 300),
                                       wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    for (auto& probe : probes) {
        wxString label = probe->line < 0 ? wxString("Reference") : wxString::Format("Probe at line: %d", probe->line);
        if (!probe->name.empty()) label += " (" + probe->name + ")";
        presenter.add(probe->snapshot.getData(), recordLength, rate, label, "Hz", 0.5f * rate);
    }
    for (const wxString& path : overlayNames) presenter.add(path);
    presenter.ShowModal();
}

// The member templates are defined in this file, so other files link against this instantiation.
template class qelBodeFlogger<double, 1>;

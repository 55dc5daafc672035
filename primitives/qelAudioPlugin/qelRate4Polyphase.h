// The 64-bit engine's four-times rate changes (linear interpolation and two
// but8pole025 stages up; two stages and the mean of four down) as polyphase
// filters with the same response. Each pole p of the stages is moved to p^4 by
// multiplying numerator and denominator by (1 + p z^-1)(1 + p^2 z^-2), so the
// recursion runs at the host rate and only the needed outputs are computed:
//   up:   r = x / A4(z) at the host rate, then each of the four output phases
//         is an 18-tap FIR of r;
//   down: a 68-tap FIR of the fast signal at every fourth position, then the
//         recursion 1 / A4(z) at the host rate.
// A4 is two equal eighth-order sections (the stages' poles raised, once per stage).
// Both work in place on up to two channels and keep their state across blocks.
#pragma once

// The 64-bit engine runs its chain at this many times the host's rate.
constexpr int kQelHighRateFactor = 4;

namespace qelRate4Detail {

constexpr int kSections = 2;  // equal eighth-order recursions in series
constexpr int kOrder = 8;
constexpr int kUpTaps = 18;     // per output phase
constexpr int kDownTaps = 68;   // at the fast rate
constexpr int kChunk = 64;      // host-rate values per inner pass (stack buffers)

struct Coefficients {
    double recursion[kOrder];  // y[n] = x[n] - sum recursion[j] y[n - 1 - j]
    alignas(32) double up[kUpTaps][4];     // [tap m][phase j]: y[4k + j] = sum c r[k - m]
    alignas(32) double down[kDownTaps];    // oldest first: w[k] = sum d[i] u[4k - 64 + i]
};

const Coefficients& coefficients();

// Kernels, one body compiled twice (the wide one for AVX2 and FMA when the
// processor has them).
struct Kernels {
    // out[4k + j] for k = 0 .. count - 1 from r[k - 17 .. k] (r[-17] must exist).
    void (*upFir)(const double* r, double* out, int count, const Coefficients& c);
    // w[k] for k = 0 .. count - 1 from u[4k - 64 .. 4k + 3] (u[-64] must exist).
    void (*downFir)(const double* u, double* w, int count, const Coefficients& c);
    // The sections in place over one or two channels; state [section][past output, newest first][channel].
    void (*sections)(double* x0, double* x1, int count, double (*state)[kOrder][2], const Coefficients& c);
};
const Kernels& kernels();
const Kernels& portableKernels();
const Kernels* wideKernels();  // null when not built or not supported

}  // namespace qelRate4Detail

// Recursive part: the sections over up to two channels, state kept per channel.
class qelRate4Sections {
public:
    void process(double* x0, double* x1, int count) noexcept;

private:
    double state[qelRate4Detail::kSections][qelRate4Detail::kOrder][2] = {};
};

class qelRate4Up {
public:
    // count host-rate values of each channel become 4 * count in place (room
    // for 4 * count needed); x1 null for mono, which leaves channel 1's state.
    int process(double* x0, double* x1, int count) noexcept;

private:
    void spread(double* x, double* history, int count) noexcept;
    qelRate4Sections sections;
    double history[2][qelRate4Detail::kUpTaps - 1] = {};  // the last r values, oldest first
};

class qelRate4Down {
public:
    // 4 * count fast values of each channel become count in place.
    int process(double* x0, double* x1, int count) noexcept;

private:
    void gather(double* x, double* history, int count) noexcept;
    qelRate4Sections sections;
    double history[2][qelRate4Detail::kDownTaps - 4] = {};  // the last fast values, oldest first
};

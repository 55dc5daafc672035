/*
 * Chooses the coefficients of the half-band filter and runs it over blocks. reset picks one table
 * row, converts it to T and packs it with cascade A in lane 0 and cascade B in lane 1.
 * processBlock and decimate advance the same per-channel history as the single-sample process, so
 * the three can follow one another on a channel without a break in the signal. The unpaired sample
 * of decimate is held by the caller, and reset does not clear it.
 */
#include "primitives/qelFilter/qelcHalfBandFilter.h"

namespace {

// Only the first sections entries of a and b count; the rest are zero. One count serves both
// cascades because they run in two lanes of the same register. A section has its poles where z^2 =
// -coefficient, so a value must stay below 1 in magnitude for the filter to be stable.
struct HalfBandSet {
    int sections;
    double a[6];
    double b[6];
};

// Rows for orders 4, 6, 8, 10, 12; section 0 first.
const HalfBandSet kSteep[5] = {
    {2, {0.12073211751675449, 0.6632020224193995}, {0.3903621872345006, 0.890786832653497}},
    {3,
     {0.1271414136264853, 0.6528245886369117, 0.9176942834328115},
     {0.40056789819445626, 0.8204163891923343, 0.9763114515836773}},
    {4,
     {0.07711507983241622, 0.4820706250610472, 0.7968204713315797, 0.9412514277740471},
     {0.2659685265210946, 0.6651041532634957, 0.8841015085506159, 0.9820054141886075}},
    {5,
     {0.051457617441190984, 0.35978656070567017, 0.6725475931034693, 0.8590884928249939, 0.9540209867860787},
     {0.18621906251989334, 0.529951372847964, 0.7810257527489514, 0.9141815687605308, 0.985475023014907}},
    {6,
     {0.036681502163648017, 0.2746317593794541, 0.5610989697879195, 0.769741833862266, 0.8922608180038789,
      0.962094548378084},
     {0.13654762463195771, 0.42313861743656667, 0.6775400499741616, 0.839889624849638, 0.9315419599631839,
      0.9878163707328971}},
};

const HalfBandSet kGentle[5] = {
    {2, {0.07986642623635751, 0.5453536510711322}, {0.28382934487410993, 0.8344118914807379}},
    {3,
     {0.06029739095712437, 0.4125907203610563, 0.7727156537429234},
     {0.21597144456092948, 0.6043586264658363, 0.9238861386532906}},
    {4,
     {0.03583278843106211, 0.2720401433964576, 0.5720571972357003, 0.827124761997324},
     {0.1340901419430669, 0.4243248712718685, 0.7062921421386394, 0.9415030941737551}},
    {5,
     {0.02366831419883467, 0.18989476227180174, 0.43157318062118555, 0.6632020224193995, 0.860015542499582},
     {0.09056555904993387, 0.3078575723749043, 0.5516782402507934, 0.7652146863779808, 0.9524772837866754}},
    // The fourth value of cascade B is our own choice between its neighbours in
    // A; no owner selects this set.
    {6,
     {0.01677466677723562, 0.13902148819717805, 0.3325011117394731, 0.53766105314488, 0.7214184024215805,
      0.8821858402078155},
     {0.06501319274445962, 0.23094129990840923, 0.4364942348420355, 0.6302583264, 0.8037808679411123,
      0.9599687404800694}},
};

// Taken for any order outside the tables, such as 2, 7 or 14, whatever steep says.
const HalfBandSet kOther = {1, {0.23647102099689224}, {0.7145421497126001}};

}  // namespace

template <typename T>
qelcAllPassCascade<T>::qelcAllPassCascade(const T* coefficients, int count)
{
    sections.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) sections.emplace_back(coefficients[i]);
}

template <typename T>
void qelcHalfBandFilter<T>::reset(int order, bool steep)
{
    const HalfBandSet* set = &kOther;
    if (order >= 4 && order <= 12 && order % 2 == 0) {
        const HalfBandSet* table = steep ? kSteep : kGentle;
        // Order 8 gives index (8 - 4) / 2 = 2, the row with four sections, so both tables must
        // keep their rows in this order.
        set = table + (order - 4) / 2;
    }
    T a[6];
    T b[6];
    for (int i = 0; i < set->sections; ++i) {
        a[i] = static_cast<T>(set->a[i]);
        b[i] = static_cast<T>(set->b[i]);
    }
    cascadeA = std::make_unique<qelcAllPassCascade<T>>(a, set->sections);
    cascadeB = std::make_unique<qelcAllPassCascade<T>>(b, set->sections);
    sections = set->sections;
    // sections must already hold the new count here: a and b are filled only that far, and the
    // condition keeps their unset tail from being read.
    for (int i = 0; i < kMaxSections; ++i) coefficient[i] = i < sections ? V(a[i], b[i]) : V();
    history[0] = History();
    history[1] = History();
}

// S is a compile-time constant so that the local arrays have a fixed size and the section loop can
// be unrolled. The history is written back only after the last sample, so h is out of date while
// the loop runs. With n at 0 it goes back unchanged.
template <typename T>
template <int S>
void qelcHalfBandFilter<T>::runBlock(T* samples, int n, History& h) const noexcept
{
    V a[S], x1[S], x2[S], y1[S], y2[S];
    for (int i = 0; i < S; ++i) {
        a[i] = coefficient[i];
        x1[i] = h.x1[i];
        x2[i] = h.x2[i];
        y1[i] = h.y1[i];
        y2[i] = h.y2[i];
    }
    T delayedB = h.delayedB;
    for (int i = 0; i < n; ++i) {
        samples[i] = finish(sectionsStep(V(samples[i]), a, x1, x2, y1, y2, S), delayedB);
    }
    for (int i = 0; i < S; ++i) {
        h.x1[i] = x1[i];
        h.x2[i] = x2[i];
        h.y1[i] = y1[i];
        h.y2[i] = y2[i];
    }
    h.delayedB = delayedB;
}

// c is used as an index without a check here; decimate checks it before calling. reset leaves 1 to
// 6 sections, so the default branch stands for 6.
template <typename T>
void qelcHalfBandFilter<T>::processBlock(T* samples, int n, int c) noexcept
{
    History& h = history[c];
    switch (sections) {
    case 1: runBlock<1>(samples, n, h); break;
    case 2: runBlock<2>(samples, n, h); break;
    case 3: runBlock<3>(samples, n, h); break;
    case 4: runBlock<4>(samples, n, h); break;
    case 5: runBlock<5>(samples, n, h); break;
    default: runBlock<6>(samples, n, h); break;
    }
}

template <typename T>
int qelcHalfBandFilter<T>::decimate(T* buffer, int count, int c, T& carry, bool& pending) noexcept
{
    if (buffer == nullptr || count <= 0 || c < 0 || c > 1) return 0;
    const int owed = pending ? 1 : 0;
    // Five samples with nothing pending give pairs = 2 and used = 4, and buffer[4] goes to carry.
    // Four more then give pairs = (4 + 1) / 2 = 2 and used = 3, and buffer[3] waits in turn.
    const int pairs = (count + owed) / 2;
    const int used = 2 * pairs - owed;  // samples of buffer that pair now
    // carry was stored unfiltered, so it has to pass through the filter now, before the samples of
    // this buffer, which follow it in time.
    const T first = pending ? process(carry, c) : T(0);
    processBlock(buffer, used, c);
    int written = 0;
    int read = 0;
    if (pending) {
        buffer[written++] = (first + buffer[0]) * T(0.5);
        read = 1;
    }
    // Outputs never overtake the inputs they need: written <= read / 2 + 1.
    for (; written < pairs; read += 2) buffer[written++] = (buffer[read] + buffer[read + 1]) * T(0.5);
    pending = used < count;
    if (pending) carry = buffer[used];
    return pairs;
}

template class qelcAllPassCascade<float>;
template class qelcAllPassCascade<double>;
template class qelcHalfBandFilter<float>;
template class qelcHalfBandFilter<double>;

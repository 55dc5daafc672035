/*
 * Feeds each audio block into two sample rings and lets the panel read them back through two block
 * parameters. processSamples hands the block to push, which moves both positions of a ring forward
 * one slot per sample; read starts at that slot and walks backwards without moving it, so reading
 * takes nothing out. The four display settings have rows that store them in the record and run no
 * code here. OnPrepare empties the rings, so samples from before it are not shown afterwards.
 */
#include "product/modules/utility/utl_fanalyzer.h"

template <typename T>
qvSampleRings<T>::qvSampleRings() : scratch(kLength)
{
    for (auto& ring : rings) ring.setLength(kLength);
}

template <typename T>
void qvSampleRings<T>::clear() noexcept
{
    for (auto& ring : rings) {
        ring.clear();
        ring.writeIndex = 0;
        ring.readIndex = 0;
    }
}

template <typename T>
void qvSampleRings<T>::push(const qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    // A mono block fills ring 0 only, and ring 1 keeps what it held.
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        const T* x = channels[c].getData();
        qelcDelayline<T, 0>& ring = rings[c];
        if (x == nullptr || ring.length <= 0) continue;
        T* buffer = ring.buffer.get();
        for (int i = 0; i < count; ++i) {
            buffer[ring.writeIndex] = x[i];
            if (++ring.readIndex >= ring.length) ring.readIndex = 0;
            if (++ring.writeIndex >= ring.length) ring.writeIndex = 0;
        }
    }
}

template <typename T>
bool qvSampleRings<T>::read(int c, float* destination, int n)
{
    if (n > kMaxRead) return false;
    if (n <= 0 || destination == nullptr) return true;
    scratch.enlarge(n);
    const qelcDelayline<T, 0>& ring = rings[c];
    const int m = std::min(n, ring.length);
    for (int i = 0; i < m; ++i) {
        int at = ring.readIndex - i;
        // After 5 samples on a cleared ring readIndex is 5: slot 5 comes first, then slots 4 to 0,
        // and at -1 the walk wraps to the last slot.
        if (at < 0) at += ring.length;
        scratch[i] = ring.buffer[at];
    }
    for (int i = 0; i < n; ++i) destination[i] = static_cast<float>(scratch[i]);
    return true;
}

void qvAnalyserFactorySettings(PRESET_UTL_FANALYZER& record)
{
    record.alinearity = 6.0f;
    record.dbOffset = 0.0f;
    record.buildMean = false;
    record.slow = true;
}

template <typename T, int Q>
qvParamTable<utl_fanalyzer<T, Q>> utl_fanalyzer<T, Q>::paramTable()
{
    using M = utl_fanalyzer<T, Q>;
    using R = PRESET_UTL_FANALYZER;
    using P = qvParams<M>;
    using Id = qvAnalyserId;
    static const qvParamRow<M> rows[] = {
        // The ranges of the panel's two sliders.
        P::floatParam(Id::Alinearity, offsetof(R, alinearity)).range(-1, 20),
        P::floatParam(Id::DbOffset, offsetof(R, dbOffset)).range(-60, 60),
        P::switchParam(Id::BuildMean, offsetof(R, buildMean)),
        P::switchParam(Id::Slow, offsetof(R, slow)),
        P::blockParam(Id::LeftRing, [](M& m, float* values, int n) { return m.rings.read(0, values, n); }),
        P::blockParam(Id::RightRing, [](M& m, float* values, int n) { return m.rings.read(1, values, n); }),
    };
    return qvParamTable<M>(rows);
}

template <typename T, int Q>
void utl_fanalyzer<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    rings.clear();
}

void utl_fanalyzer_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<utl_fanalyzer>(stock); }

// The template bodies live here, so a further T and Q pair needs a line here and an extern line in
// the header.
template class qvSampleRings<float>;
template class qvSampleRings<double>;
template class utl_fanalyzer<float, 0>;
template class utl_fanalyzer<double, 1>;

#include "product/modules/utility/utl_fanalyzer.h"

namespace {
enum : int {
    kIdAlinearity = 41,
    kIdDbOffset = 50,
    kIdBuildMean = 49,
    kIdSlow = 137,
    kIdLeftRing = 135,
    kIdRightRing = 136,
};
}  // namespace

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
        if (at < 0) at += ring.length;
        scratch[i] = ring.buffer[at];
    }
    for (int i = 0; i < n; ++i) destination[i] = static_cast<float>(scratch[i]);
    return true;
}

template <typename T, int Q>
void utl_fanalyzer<T, Q>::loadFactorySettings()
{
    this->record.alinearity = 6.0f;
    this->record.dbOffset = 0.0f;
    this->record.buildMean = false;
    this->record.slow = true;
}

template <typename T, int Q>
void utl_fanalyzer<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    rings.clear();
}

template <typename T, int Q>
bool utl_fanalyzer<T, Q>::OnParamToCore(int id, float f, int, bool b)
{
    PRESET_UTL_FANALYZER& r = this->record;
    switch (id) {
    case kIdAlinearity:
        r.alinearity = f;
        return true;
    case kIdDbOffset:
        r.dbOffset = f;
        return true;
    case kIdBuildMean:
        r.buildMean = b;
        return true;
    case kIdSlow:
        r.slow = b;
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool utl_fanalyzer<T, Q>::OnParamFromCore(int id, float& f, int&, bool& b)
{
    const PRESET_UTL_FANALYZER& r = this->record;
    switch (id) {
    case kIdAlinearity:
        f = r.alinearity.getNative();
        return true;
    case kIdDbOffset:
        f = r.dbOffset.getNative();
        return true;
    case kIdBuildMean:
        b = r.buildMean;
        return true;
    case kIdSlow:
        b = r.slow;
        return true;
    default:
        return false;
    }
}

template <typename T, int Q>
bool utl_fanalyzer<T, Q>::OnParamFromCore(int id, float* values, int count)
{
    if (id != kIdLeftRing && id != kIdRightRing) return false;
    return rings.read(id == kIdLeftRing ? 0 : 1, values, count);
}

void utl_fanalyzer_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<utl_fanalyzer>(stock, "utl_fanalyzer", kQvCategoryTools);
}

template class qvSampleRings<float>;
template class qvSampleRings<double>;
template class utl_fanalyzer<float, 0>;
template class utl_fanalyzer<double, 1>;

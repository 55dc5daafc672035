#include "product/modules/utility/utl_tonestack.h"

namespace {
enum : int { kIdBass = 1, kIdMid = 2, kIdTreble = 3 };

// The record field and the block's own copy of a position id, or null.
float32le* positionField(TONESTACK_SET& s, int id)
{
    switch (id) {
    case kIdBass:
        return &s.bass;
    case kIdMid:
        return &s.mid;
    case kIdTreble:
        return &s.treble;
    default:
        return nullptr;
    }
}
}  // namespace

template <typename T, int Q>
void utl_tonestack<T, Q>::loadFactorySettings()
{
    TONESTACK_SET& s = this->record.tonestack;
    s.bass = 5.0f;
    s.mid = 5.0f;
    s.treble = 5.0f;
    s.reservedControl1 = 5.0f;
    s.tonestackId = 1;  // "Tweed guitar"
}

template <typename T, int Q>
bool utl_tonestack<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    qvTweakBoard(dialog).tonestack(this->record.tonestack, "Tonestack").next();
    return true;
}

template <typename T, int Q>
void utl_tonestack<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    tonestack.setup(this->rate(), &this->record.tonestack);
}

template <typename T, int Q>
void utl_tonestack<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr) return;
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* x = channels[c].getData();
        if (x == nullptr) continue;
        for (int i = 0; i < count; ++i) x[i] = tonestack.inline_process(x[i], c);
    }
}

template <typename T, int Q>
bool utl_tonestack<T, Q>::OnParamToCore(int id, float f, int, bool)
{
    float32le* field = positionField(this->record.tonestack, id);
    if (field == nullptr) return false;
    *field = f;
    *positionField(tonestack.settings, id) = field->getNative();
    tonestack.recalculate();
    return true;
}

template <typename T, int Q>
bool utl_tonestack<T, Q>::OnParamFromCore(int id, float& f, int&, bool&)
{
    const float32le* field = positionField(this->record.tonestack, id);
    if (field == nullptr) return false;
    f = field->getNative();
    return true;
}

void utl_tonestack_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<utl_tonestack>(stock, "utl_tonestack", kQvCategoryTools);
}

template class utl_tonestack<float, 0>;
template class utl_tonestack<double, 1>;

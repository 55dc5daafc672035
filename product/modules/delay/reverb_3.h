// Convolution reverb: the signal convolved with an impulse response read from
// a WAVE file (from the reverbs folder or a full path), mixed with the dry
// signal by an amount. All signal work is the owned convolution object's.
#pragma once

#include "primitives/qelConvolver/qelFftConv.h"
#include "product/modules/frame/qvEffectLoop.h"

#include <memory>

#pragma pack(push, 1)
struct PRESET_REVERB_3 {
    FFT_CONVOLVER_SET convolver;  // file name (id 116), relative flag (id 118), wet amount (id 162)
    int32le reserved[16];

    PRESET_REVERB_3() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_REVERB_3) == 400, "the convolution reverb record is 400 bytes");
static_assert(offsetof(PRESET_REVERB_3, reserved) == 336);

void qvConvolutionReverbFactorySettings(PRESET_REVERB_3& record);

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string qvCutUtf8(const std::string& text, size_t maxBytes);

// Parameter ids of the convolution reverb.
struct qvConvolutionReverbId {
    static constexpr const qvParamFacts& Amount = kQvParamReverbAmount;
    enum : int { FileName = 116, Relative = 118 };
};

template <typename T, int Q>
class reverb_3 : public qvEffectFrame<reverb_3<T, Q>, T, Q, PRESET_REVERB_3> {
public:
    using Frame = qvEffectFrame<reverb_3<T, Q>, T, Q, PRESET_REVERB_3>;
    // Listed with the effects, answers the speakers' category.
    static constexpr qvModuleSpec<PRESET_REVERB_3> kSpec{"reverb_3", kQvCategoryEffects, kQvCategorySpeakers, 2,
                                                         &qvConvolutionReverbFactorySettings};
    // Convolution of 512 points: partitions of 256 samples.
    static constexpr int kRadix = 9;
    using Frame::Frame;
    using Frame::OnParamFromCore;
    using Frame::OnParamToCore;
    static qvParamTable<reverb_3> paramTable();

    bool setupTweakableList(qelTweakSink*) override { return true; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // The file name is 8-bit text (UTF-8), not the frame's UTF-32 text field:
    // id 116 is answered here, cut to 255 bytes on a character boundary, and
    // loads the file at once (panel only). A file it names that cannot be
    // loaded while another impulse plays gives way: the record names the
    // impulse that plays again.
    bool OnParamToCore(int id, const wxString& text) override;
    bool OnParamFromCore(int id, wxString& text) override;
    std::unique_ptr<Zed_fftconv<T, Q>> fftConvolver;
    int fftConvolverRadix = 0;

protected:
    // The stored file read and prepared without the engine's lock, swapped in under it.
    void OnLoadFiles() override;

private:
    // Under the lock: the record's file fields name the impulse that plays.
    void namePlayingImpulse() noexcept;

    qelImpulseKey loaded;   // what fftConvolver was last set up from (under the lock)
    qelImpulseKey playing;  // what the impulse that plays was read from (valid false: none)
    qelImpulseKey chosen;   // the request id 116 made, until it has been loaded
};

void reverb_3_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class reverb_3<float, 0>;
extern template class reverb_3<double, 1>;

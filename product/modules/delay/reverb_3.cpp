#include "product/modules/delay/reverb_3.h"

#include "primitives/qelFile/qelFolders.h"

#include <mutex>

void qvConvolutionReverbFactorySettings(PRESET_REVERB_3& r)
{
    static const char kDefault[] = "Default.ewav";
    std::memcpy(r.convolver.fileName, kDefault, sizeof kDefault);
    r.convolver.relativePath = kQvOn;
    r.convolver.halfRate = kQvOn;
    r.convolver.wet = 1.0f;
    r.convolver.spare = 0;
}

std::string qvCutUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
    return text.substr(0, end);
}

template <typename T, int Q>
qvParamTable<reverb_3<T, Q>> reverb_3<T, Q>::paramTable()
{
    using M = reverb_3<T, Q>;
    using P = qvParams<M>;
    using Id = qvConvolutionReverbId;
    static const qvParamRow<M> rows[] = {
        // Declared for the readers of the table; the 8-bit field is written by this module's own text hook.
        P::textParam(Id::FileName, offsetof(PRESET_REVERB_3, convolver.fileName), 256),
        // Whether the name is relative to the reverbs folder; it takes effect at the next load.
        P::switchParam(Id::Relative, offsetof(PRESET_REVERB_3, convolver.relativePath)).panelOnly(),
        P::floatParam(Id::Amount, offsetof(PRESET_REVERB_3, convolver.wet),
                      [](M& m, float wet) {
                          if (m.fftConvolver) m.fftConvolver->setWetLin10(wet);
                      })
            .laws([](float percent) { return percent * 0.1f; }, [](float wet) { return wet * 10.0f; }).smoothed(),
    };
    return qvParamTable<M>(rows);
}

namespace {
wxString reverbsFolder() { return wxString::FromUTF8(g_sharedDirectory.c_str()) + "/reverbs/"; }
}  // namespace

template <typename T, int Q>
void reverb_3<T, Q>::OnLoadFiles()
{
    qelEngineLock& lock = this->getEngine()->getCriticalSectionGUI();
    const auto alive = this->lifeToken();
    FFT_CONVOLVER_SET request;
    float rate = 0.0f;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        request = this->record.convolver;
        rate = this->getSampleRate();
    }
    const qelImpulseKey wanted = qelImpulseKey::of(request, rate);
    qelSetupOutsideLock(fftConvolver, kRadix, rate, request, reverbsFolder(), lock,
                        [&](bool impulseLoaded) -> const FFT_CONVOLVER_SET* {
                            // The module is gone, or a newer name or rate has asked for its own load.
                            if (!alive->load() ||
                                qelImpulseKey::of(this->record.convolver, this->getSampleRate()) != wanted)
                                return nullptr;
                            fftConvolverRadix = kRadix;
                            loaded = wanted;
                            const bool wasChosen = wanted == chosen;
                            if (wasChosen) chosen = qelImpulseKey();
                            if (impulseLoaded)
                                playing = wanted;
                            else if (wasChosen && playing.valid)
                                namePlayingImpulse();
                            return &this->record.convolver;
                        });
}

template <typename T, int Q>
void reverb_3<T, Q>::namePlayingImpulse() noexcept
{
    // A stored record never gets here: only a name chosen on the panel is taken back.
    FFT_CONVOLVER_SET& r = this->record.convolver;
    const size_t length = std::min(playing.fileName.size(), sizeof(r.fileName) - 1);
    std::memcpy(r.fileName, playing.fileName.data(), length);
    r.fileName[length] = '\0';
    r.relativePath = playing.relative ? kQvOn : 0;
    loaded = playing;
}

template <typename T, int Q>
void reverb_3<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    this->rebuildAfterBlowUp([this] {
        if (fftConvolver) fftConvolver->silenceBuffers();
    });
    // prepare() has loaded the file just before; anything newer loads after the lock.
    if (!fftConvolver || loaded != qelImpulseKey::of(this->record.convolver, this->getSampleRate()))
        this->requestFileLoad();
    else
        fftConvolver->adoptSetup(&this->record.convolver, nullptr);
    loaded = qelImpulseKey();  // the next prepare reads the file again
}

template <typename T, int Q>
void reverb_3<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (!fftConvolver || channels == nullptr || count < 1 || channelCount < 1) return;
    T* data[2] = {channels[0].getData(), channelCount > 1 ? channels[1].getData() : nullptr};
    fftConvolver->process(data, count, std::min(channelCount, 2));
}

template <typename T, int Q>
bool reverb_3<T, Q>::OnParamToCore(int id, const wxString& text)
{
    if (id != qvConvolutionReverbId::FileName) return false;
    const std::string name = qvCutUtf8(std::string(text.utf8_str()), sizeof(this->record.convolver.fileName) - 1);
    char* field = this->record.convolver.fileName;
    std::memcpy(field, name.data(), name.size());
    field[name.size()] = '\0';
    // Read even when the name is unchanged; loaded once the engine's lock is free.
    loaded = qelImpulseKey();
    chosen = qelImpulseKey::of(this->record.convolver, this->getSampleRate());
    this->requestFileLoad();
    return false;
}

template <typename T, int Q>
bool reverb_3<T, Q>::OnParamFromCore(int id, wxString& text)
{
    if (id != qvConvolutionReverbId::FileName) return false;
    const char* field = this->record.convolver.fileName;
    text = wxString::FromUTF8(field, strnlen(field, sizeof(this->record.convolver.fileName)));
    return false;
}

void reverb_3_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<reverb_3>(stock); }

template class reverb_3<float, 0>;
template class reverb_3<double, 1>;

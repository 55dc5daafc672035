#include "product/modules/cabinet/convolver.h"

#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <new>

const qvMicrophoneRename kQvMicrophoneRenames[12] = {
    {"sm57", "sx57"}, {"SM57", "sx57"},     {"md441", "mdx441"}, {"m160", "mx160"},   {"at4050", "atx4050"},
    {"sm7", "sx7"},   {"c414", "cx414"},   {"u87", "ux87"},     {"bm3", "bmx3"},     {"md421", "mdx421"},
    {"NT2A", "nt2ax"}, {"nt2a", "nt2ax"},
};

namespace {

constexpr float kBassHz = 80.0f;
constexpr float kTrebleHz = 4150.0f;
constexpr float kSpareHighHz = 7000.0f;
constexpr float kSpareLowHz = 80.0f;
constexpr float kLowestHz = 10.0f;

bool isFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// text with every occurrence of from replaced by to.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A stored frequency below 10 Hz (after cleaning) takes its default.
void keepAudible(float32le& field, float fallback)
{
    if (static_cast<float>(field) < kLowestHz) field = fallback;
}

}  // namespace

void qvConvolverFactorySettings(PRESET_CONVOLVER& r)
{
    qelNameToStorage(wxT("Default 4x12.ewav"), r.impulseName, sizeof(r.impulseName));
    r.relative = true;
    r.forceDownsampling = false;
    r.highResolution = false;
    r.bassDb = 0.0f;
    r.trebleDb = 0.0f;
    r.reserved2 = 0;
    r.reserved3 = 0;
    r.speaker.stressA = 1.2f;
    r.speaker.stressB = 2.4f;
    r.bassHz = kBassHz;
    r.trebleHz = kTrebleHz;
    r.spareHighHz = kSpareHighHz;
    r.spareLowHz = kSpareLowHz;
}

template <typename T, int Q>
qvParamTable<convolver<T, Q>> convolver<T, Q>::paramTable()
{
    using M = convolver<T, Q>;
    using P = qvParams<M>;
    using R = PRESET_CONVOLVER;
    // Every id answers 1 when applied, so automation stops at the first cabinet.
    static const qvParamRow<M> rows[] = {
        // File loads happen once the engine's lock is free (OnLoadFiles).
        P::textParam(kQvIdImpulseName, offsetof(R, impulseName), sizeof(R::impulseName),
                     [](M& m) { m.chooseImpulse(); }),
        P::switchParam(kQvIdForceDownsampling, offsetof(R, forceDownsampling), [](M& m, bool) { m.reloadImpulse(); })
            .panelOnly(),
        P::switchParam(kQvIdRelativeName, offsetof(R, relative)).panelOnly(),
        P::switchParam(kQvIdHighResolution, offsetof(R, highResolution), [](M& m, bool) { m.reloadImpulse(); })
            .panelOnly(),
        P::floatParam(kQvIdBassAdjust, offsetof(R, bassDb), [](M& m, float dB) { m.bass.setDB(dB); }),
        P::floatParam(kQvIdTrebleAdjust, offsetof(R, trebleDb), [](M& m, float dB) { m.treble.setDB(dB); }),
        P::floatParam(kQvIdStressA, offsetof(R, speaker) + offsetof(SPEAKER_DIST_SET, stressA),
                      [](M& m, float) { m.speaker.setupA(m.rate(), &m.record.speaker); }),
        P::floatParam(kQvIdStressB, offsetof(R, speaker) + offsetof(SPEAKER_DIST_SET, stressB),
                      [](M& m, float) { m.speaker.setupB(m.rate(), &m.record.speaker); }),
    };
    return qvParamTable<M>(rows);
}


template <typename T, int Q>
wxString convolver<T, Q>::impulseName() const
{
    return qelStorageToName(this->record.impulseName, sizeof(this->record.impulseName));
}

template <typename T, int Q>
void convolver<T, Q>::restartHalfRate() noexcept
{
    // As prepare leaves them: the decimator holds a zero, the stretch owes nothing.
    this->heldFlag[0] = this->heldFlag[1] = true;
    this->heldFlag[2] = this->heldFlag[3] = false;
    for (T& held : this->heldSample) held = 0;
}

template <typename T, int Q>
typename convolver<T, Q>::Request convolver<T, Q>::currentRequest()
{
    const PRESET_CONVOLVER& r = this->record;
    Request request;
    request.name = std::string(impulseName().utf8_str().data());
    request.relative = r.relative;
    request.halfRate = r.forceDownsampling;
    request.highResolution = r.highResolution;
    request.rate = this->getSampleRate();
    return request;
}

template <typename T, int Q>
void convolver<T, Q>::reloadImpulse() noexcept
{
    loadedValid = false;
    this->requestFileLoad();
}

template <typename T, int Q>
void convolver<T, Q>::chooseImpulse()
{
    chosen = currentRequest();
    chosenValid = true;
    reloadImpulse();
}

template <typename T, int Q>
bool convolver<T, Q>::soundsInChain()
{
    if (!this->isSounding()) return false;
    const auto& chain = this->getEngine()->getModules();
    return std::find(chain.begin(), chain.end(), this) != chain.end();
}

template <typename T, int Q>
std::string convolver<T, Q>::fallbackImpulse()
{
    wxString preferred = cabinetBefore;
    const auto& chain = this->getEngine()->getModules();
    const auto at = std::find(chain.begin(), chain.end(), this);
    if (at != chain.end())
        preferred = qelcGenericNative<T, Q>::cabinetPreferredBefore(chain, static_cast<size_t>(at - chain.begin()));
    return std::string(preferred.utf8_str().data());
}

template <typename T, int Q>
void convolver<T, Q>::OnLoadFiles()
{
    qelEngineLock& lock = this->getEngine()->getCriticalSectionGUI();
    const auto alive = this->lifeToken();
    Request wanted;
    bool asChoice = false;
    std::string preferred;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        wanted = currentRequest();
        // A chosen name is the person's: it never gives way to another impulse.
        asChoice = chosenValid && chosen == wanted;
        if (!asChoice) preferred = fallbackImpulse();
    }
    // Path, microphone renames, read, trim, resample and partitioning: no lock.
    std::string name = wanted.name;
    const std::string folder = g_sharedDirectory + "/impulses/";
    std::string path = qelResolveStoredFileName(folder, name, wanted.relative);
    const bool pathRefused = path.empty();
    if (pathRefused) {
        QELC_LOG(QLS_ERROR, "Impulse file name %s leaves the impulses folder; refused", name.c_str());
    } else if (!isFile(path)) {
        QELC_LOG(QLS_WARNING, "Speaker IR file does not exist: %s", path.c_str());
        for (const qvMicrophoneRename& rename : kQvMicrophoneRenames) {
            const std::string candidate = replaceAll(path, rename.from, rename.to);
            if (candidate == path || !isFile(candidate)) continue;
            QELC_LOG(QLS_WARNING, "Found file: %s", candidate.c_str());
            path = candidate;
            name = replaceAll(name, rename.from, rename.to);
            break;
        }
    }
    const bool missing = !pathRefused && !isFile(path);
    const std::string missingPath = missing ? path : std::string();
    // A stored name whose file has gone gives way to the cabinet its amplifier
    // prefers, or else to the factory one, and the record names what plays.
    bool fellBack = false;
    if (missing && !asChoice) {
        wxString factory;
        {
            PRESET_CONVOLVER factoryRecord;
            qvConvolverFactorySettings(factoryRecord);
            factory = qelStorageToName(factoryRecord.impulseName, sizeof(factoryRecord.impulseName));
        }
        for (const std::string& candidate : {preferred, std::string(factory.utf8_str().data())}) {
            const std::string candidatePath = qelResolveStoredFileName(folder, candidate, true);
            if (candidate.empty() || candidate == name || candidatePath.empty() || !isFile(candidatePath)) continue;
            QELC_LOG(QLS_WARNING, "Playing %s instead", candidatePath.c_str());
            name = candidate;
            path = candidatePath;
            fellBack = true;
            break;
        }
    }
    std::unique_ptr<qelcConvolver<T, Q>> made;
    qelImpulseRead status = qelImpulseRead::Unreadable;
    // A file that is not there is not read: its absence is told here, once.
    if (!pathRefused && (!missing || fellBack)) {
        const float rate = wanted.rate * (wanted.halfRate ? 0.5f : 1.0f);
        const float trimDb = wanted.highResolution ? -48.0f : -32.0f;
        try {
            made = std::make_unique<qelcConvolver<T, Q>>(wxString::FromUTF8(path.c_str()), 10000, rate, trimDb,
                                                         &status);
            // The same sum, far cheaper, with no added latency.
            if (const int partition = made->suggestBlockPartition()) made->partitionBlocks(partition);
        } catch (const std::bad_alloc&) {
            QELC_LOG(QLS_ERROR, "No memory for the impulse %s", path.c_str());
            made.reset();
        }
    } else if (missing) {
        made = std::make_unique<qelcConvolver<T, Q>>();
    }
    const bool refused = status == qelImpulseRead::Refused;
    bool keptPlaying = false;
    bool toldBefore = false;
    {
        std::unique_lock<qelEngineLock> guard(lock);
        // The module is gone, or a newer name, switch or rate has asked for its own load.
        if (!alive->load() || currentRequest() != wanted) return;
        const bool wasChosen = chosenValid && chosen == wanted;
        if (wasChosen) chosenValid = false;
        // Refused samples leave the impulse playing as it is, and so does a name
        // chosen on the panel that the stage refuses (a damaged, unreadable or
        // absent file, a name outside the folder).
        const bool refusedChoice = wasChosen && playingValid && status != qelImpulseRead::Loaded && !fellBack;
        keptPlaying = refused || refusedChoice;
        if (!keptPlaying) {
            // What plays changes: the sound fades out and comes back in over the
            // new impulse, as for a chain edit, instead of a cut at a block's edge.
            const bool fade = soundsInChain() && !(impulse == nullptr && made == nullptr);
            auto* engine = this->getEngine();
            if (fade) {
                guard.unlock();
                engine->doSkipProcessing(false, true);
                guard.lock();
                // Retired meanwhile: the module may be gone, and is not touched again.
                if (!alive->load()) {
                    engine->dontSkipProcessing();
                    return;
                }
            }
            const bool stillWanted = currentRequest() == wanted;
            if (stillWanted) {
                impulse.swap(made);
                halfRate = wanted.halfRate;
                restartHalfRate();
                if (fellBack) this->record.relative = true;
                if (name != wanted.name)
                    qelNameToStorage(wxString::FromUTF8(name.c_str()), this->record.impulseName,
                                     sizeof(this->record.impulseName));
                playing = currentRequest();
                playingValid = impulse && !impulse->isEmpty();
            }
            if (fade) engine->dontSkipProcessing();
            if (!stillWanted) return;
            if (fellBack) this->requestPanelRefresh();
        } else if (wasChosen && playingValid) {
            // A stored record never gets here: only a name chosen on the panel is taken back.
            qelNameToStorage(wxString::FromUTF8(playing.name.c_str()), this->record.impulseName,
                             sizeof(this->record.impulseName));
            this->record.relative = playing.relative;
        }
        // Said once: the next prepares of the same record find the same absence,
        // while a person choosing the name again hears it again.
        toldBefore = missing && !wasChosen && missingPath == toldMissing;
        toldMissing = missing ? missingPath : std::string();
        loaded = currentRequest();
        loadedValid = true;
    }
    // The replaced impulse (now in made) is freed here, outside the lock.
    made.reset();
    if (pathRefused)
        qelMessage(516, "The impulse file name\n%s\nleaves the impulses folder and is not loaded.", name.c_str());
    if (toldBefore)
        QELC_LOG(QLS_WARNING, "The impulse file %s is still not there", missingPath.c_str());
    else if (missing && fellBack)
        qelMessage(516, "The impulse file\n%s\ndoes not seem to exist.\nThe cabinet plays %s instead.",
                   missingPath.c_str(), name.c_str());
    else if (missing && keptPlaying)
        qelMessage(516, "The impulse file\n%s\ndoes not seem to exist and is not loaded.", missingPath.c_str());
    else if (missing)
        qelMessage(516, "The impulse file\n%s\ndoes not seem to exist.", missingPath.c_str());
    if (refused)
        qelMessage(516, "The impulse file\n%s\nholds samples that are not finite or far beyond full scale and is not "
                        "loaded.",
                   path.c_str());
}

template <typename T, int Q>
void convolver<T, Q>::setBassTrebleFilters()
{
    const T rate = this->rate();
    const PRESET_CONVOLVER& r = this->record;
    bass.setSamplerate(rate);
    bass.setFreq(static_cast<float>(r.bassHz));
    bass.setType(QEL_GF_LS);
    bass.setQ(T(0.25f));
    bass.setDB(static_cast<float>(r.bassDb));
    treble.setSamplerate(rate);
    treble.setFreq(static_cast<float>(r.trebleHz));
    treble.setType(QEL_GF_HS);
    treble.setQ(T(0.25f));
    treble.setDB(static_cast<float>(r.trebleDb));
}

template <typename T, int Q>
void convolver<T, Q>::OnPrepare()
{
    QSCOPE("OnPrepare");
    if (this->isResetPending()) {
        // Output was not finite: the filter memories go with everything else.
        qvRebuildBlock(bass, 1, T(44100));
        qvRebuildBlock(treble, 1, T(44100));
        qvRebuildBlock(speaker);
    }
    PRESET_CONVOLVER& r = this->record;
    keepAudible(r.bassHz, kBassHz);
    keepAudible(r.trebleHz, kTrebleHz);
    keepAudible(r.spareLowHz, kSpareLowHz);
    keepAudible(r.spareHighHz, kSpareHighHz);
    // prepare() has loaded the impulse just before; anything newer loads after the lock.
    if (!loadedValid || loaded != currentRequest()) this->requestFileLoad();
    loadedValid = false;  // the next prepare reads the file again
    setBassTrebleFilters();
    speaker.setupA(this->rate(), &r.speaker);
    speaker.setupB(this->rate(), &r.speaker);
}

template <typename T, int Q>
void convolver<T, Q>::OnUnprepare()
{
    impulse.reset();
    loadedValid = false;
    playingValid = false;
}

template <typename T, int Q>
void convolver<T, Q>::convolveStage(T* data, int count, int c) noexcept
{
    const int n = halfRate ? this->sampleDown2(data, count, c) : count;
    qelcConvolver<T, Q>* block = impulse.get();
    if (block != nullptr && !block->isEmpty()) block->process(data, n, c);
    if (halfRate) this->sampleUp2(data, n, count, c);
}

template <typename T, int Q>
void convolver<T, Q>::processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    if (channels == nullptr || count < 1 || channelCount < 1) return;
    for (int c = 0; c < std::min(channelCount, 2); c++) {
        T* data = channels[c].getData();
        if (data == nullptr) continue;
        convolveStage(data, count, c);
        if (!qelSpeakerRun<T, Q>::fits(speaker)) {
            for (int i = 0; i < count; i++) {
                T y = speaker.process(data[i], c);
                y = bass.inline_process_1st_denorm(y, c);
                data[i] = treble.inline_process_1st_denorm(y, c);
            }
            continue;
        }
        // The loudspeaker over the block with its memories in locals, then the
        // shelves in a loop of their own (in one loop they need more registers
        // than there are, and the spilled recursions run slower).
        qelSpeakerRun<T, Q>(speaker, c).run(data, count);
        qelFilterRun<T, Q, int> bassRun(bass, c), trebleRun(treble, c);
        for (int i = 0; i < count; i++) data[i] = trebleRun.step1st(bassRun.step1st(data[i]));
    }
}

template <typename T, int Q>
void convolver<T, Q>::loadDefaultCabinet(const wxString& name)
{
    QSCOPE("loadDefaultCabinet");
    this->paramToCore(kQvIdRelativeName, true);
    this->paramToCore(kQvIdImpulseName, name);
    this->refreshGUI();
}

void convolver_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<convolver>(stock);
}

template class convolver<float, 0>;
template class convolver<double, 1>;

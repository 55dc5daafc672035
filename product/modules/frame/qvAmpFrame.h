// Transitional: the frame the first effect modules were written on, before
// qvModuleFrame. Modules still on it move to qvModuleFrame (spec, parameter
// table, qvRegisterModule<M>(stock)); this header goes once none includes it.
#pragma once

#include "product/modules/frame/qvAmpCircuit.h"

// Module base around one Record: it answers the category, preset and channel queries. A derived
// class must supply loadFactorySettings, which OnSetPreset calls when it gets no data.
template <typename T, int Q, typename Record, int Category = kQvCategoryAmps, int DefaultChannels = 1>
class qvAmpFrame : public qelcModuleCore<T, Q> {
public:
    using Base = qelcModuleCore<T, Q>;
    using Engine = qelcGenericNative<T, Q>;

    explicit qvAmpFrame(Engine* engine) : Base(engine)
    {
        // The member initialisers have run by now, so both guard words already hold their pattern.
        this->setGuardSlot(0, &guardBefore);
        this->setGuardSlot(1, &guardAfter);
    }

    int getCategory() override { return Category; }
    int OnGetPresetSize() override { return static_cast<int>(sizeof(Record)); }
    char* OnGetPreset() override { return Base::presetCopyOut(record); }
    bool OnSetPreset(const char* data, int length) override
    {
        // Null data selects the factory settings, and length is then ignored.
        if (data == nullptr) {
            loadFactorySettings();
            return true;
        }
        Base::presetCopyIn(record, data, length);
        return true;
    }
    void OnUnprepare() override {}
    int OnDefaultProcessingChannels() override { return DefaultChannels; }
    T rate() { return static_cast<T>(this->getSampleRate()); }

protected:
    virtual void loadFactorySettings() = 0;
    template <typename Rebuild>
    void rebuildIfBlownUp(bool blownUp, Rebuild rebuild)
    {
        if (!blownUp) return;
        QELC_LOG(QLS_WARNING, "%s: output was not finite; rebuilding the signal blocks", this->getName());
        rebuild();
    }

public:
    // The declaration order matters: the guard words must stay on either side of the record, so
    // that a write running past either end changes one of them.
    uint32_t guardBefore = QEL_GUARD_BYTES;
    Record record;
    uint32_t guardAfter = QEL_GUARD_BYTES;
};

// Adds a signal chain to the frame. processSamples runs the chain, and prepareChain, which a
// derived class has to call, loads it from the record and the sample rate.
template <typename T, int Q, typename Record, typename Chain, void (*Factory)(Record&)>
class qvChainAmpFrame : public qvAmpFrame<T, Q, Record> {
public:
    using qvAmpFrame<T, Q, Record>::qvAmpFrame;

    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        if (channels == nullptr || count < 1 || channelCount < 1) return;
        chain.process(channels, count, channelCount);
        // The audio thread only requests a reset here; the rebuild and its log message wait for
        // prepareChain.
        if (chain.nonFiniteOutput) this->requestReset();
    }

    Chain chain;

protected:
    void loadFactorySettings() override { Factory(this->record); }
    void prepareChain()
    {
        // The rebuild comes first so that prepare loads the record and rate into the rebuilt
        // blocks.
        this->rebuildIfBlownUp(chain.nonFiniteOutput, [this] { chain.rebuild(); });
        chain.prepare(this->record, this->rate());
    }
};

// Takes the name and category as arguments, since modules on this frame have no kSpec here to
// supply them.
template <template <typename, int> class M>
void qvRegisterModule(std::vector<MODULE_CORE_INFO>& stock, const char* name, int category)
{
    stock.push_back(qelMakeModuleCoreInfo<M>(name, category));
}

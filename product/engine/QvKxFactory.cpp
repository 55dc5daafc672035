// The engine factory of every deliverable.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelMessage/qelMessage.h"

const char* const kQvProductName = "Quovane LUX";
const char* const kQvMakerName = "Harlund Electronics";

void createOurNativePlug(qelFormatWrapper* wrapper)
{
    if (wrapper == nullptr) return;
    qelSetMessageTitle(kQvProductName);
    qelSetupBinaryRoot();
    qelSetupSharedRoot(kQvProductName, kQvMakerName);
    qelSetupResourceRootShared("");
    qelTextFile* options = openOptionsFile(false);
    const bool qualityMode = getPrefBool(options, wxT("qualitymode"), false);
    closeOptionsFile(options);
    if (qualityMode) {
        auto* engine = new QvKxNative_lux<double, 1>(wrapper);
        wrapper->setEngine64(0, engine);
        engine->postCtor(-1, -1);
        wrapper->selectEngine(0, 1);
    } else {
        auto* engine = new QvKxNative_lux<float, 0>(wrapper);
        wrapper->setEngine32(0, engine);
        engine->postCtor(-1, -1);
        wrapper->selectEngine(0, 0);
    }
}

void destroyOurNativePlug(qelFormatWrapper* wrapper)
{
    if (wrapper == nullptr) return;
    wrapper->selectEngine(-1, -1);
    delete wrapper->getEngine32(0);
    wrapper->setEngine32(0, nullptr);
    delete wrapper->getEngine64(0);
    wrapper->setEngine64(0, nullptr);
}

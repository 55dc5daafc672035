// Knob facts from the modules: each module made once through the catalogue,
// its panel row found by control id.
#include "tools/skingen/skinModuleFacts.h"

#include "tools/skingen/skinDraw.h"

#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "product/engine/QvKxNative.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/delay/delay.h"
#include "product/modules/frame/qvModuleFrame.h"
#include "product/panels/fx/qvFxPanels.h"
#include "product/panels/fx/qvStompPanels.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace skingen {

namespace {

class CatalogueEngine : public qelcGenericNative<float, 0> {
public:
    // The base constructor runs first, so the stock that receives the catalogue already exists
    // here.
    CatalogueEngine() : qelcGenericNative<float, 0>(nullptr) { qvRegisterCatalogue(this->getStock()); }
};

// A fresh module of a name, kept for the run; null for a name not in the
// catalogue. The four-tap delay, which the catalogue leaves out, is made by its class.
qelcModuleCore<float, 0>* moduleNamed(const std::string& name)
{
    // The engine is declared before the map, so at exit the modules are destroyed first, while the
    // engine they were made with still exists.
    static CatalogueEngine engine;
    static std::map<std::string, std::unique_ptr<qelcModuleCore<float, 0>>> made;
    auto& module = made[name];
    // A null result stays in the map as an empty entry, so an unknown name is tried again on the
    // next call.
    if (!module)
        module.reset(name == "delay" ? new delay<float, 0>(&engine) : engine.createNewModule(name.c_str()));
    return module.get();
}

// The range of id as the module holds it: its declared row's, else the product table's.
bool rangeOf(qelcModuleCore<float, 0>& module, int id, float& minimum, float& maximum)
{
    if (auto* declared = dynamic_cast<qvDeclaredParams*>(&module)) {
        for (int row = 0; row < declared->declaredParamCount(); ++row) {
            const qvParamInfo& info = declared->declaredParam(row);
            for (int owned : info.ids.id)
                if (owned == id) return qvRangeOf(info, id, minimum, maximum);
        }
        // A module that declares its rows is the sole authority: an id it doesn't list fails here
        // and never falls through to the product table.
        return false;
    }
    return qvParameterRange(id, minimum, maximum);
}

}  // namespace

// On false, error holds the reason and facts may be partly filled, since whole is set before the
// range and value are known.
bool moduleKnobFacts(const char* module, const char* xrcId, KnobFacts& facts, std::string& error)
{
    // The fx table is searched first, so a name present in both tables resolves to its fx panel.
    const qvAmpPanelSpec* spec = qvFindFxPanelSpec(module);
    if (spec == nullptr) spec = qvFindStompPanelSpec(module);
    if (spec == nullptr) {
        error = std::string("no panel table for module ") + module;
        return false;
    }
    int id = -1;
    // There is no early exit, so if two rows share the control id, the last one supplies both the
    // parameter and the whole flag.
    for (int k = 0; k < spec->rowCount; ++k)
        if (std::strcmp(spec->rows[k].xrcId, xrcId) == 0) {
            id = spec->rows[k].paramId;
            facts.whole = spec->rows[k].wholeNumber;
        }
    // Catches a missing row as well as a row whose paramId is negative.
    if (id < 0) {
        error = std::string("no row sends a parameter for ") + xrcId + " on the " + module + " panel";
        return false;
    }
    const std::string name = module;
    qelcModuleCore<float, 0>* made = moduleNamed(name);
    if (made == nullptr) {
        error = "no module " + name + " in the catalogue";
        return false;
    }
    if (!rangeOf(*made, id, facts.minimum, facts.maximum)) {
        error = "module " + name + " declares no range for parameter " + std::to_string(id) + " (" + xrcId + ")";
        return false;
    }
    if (!made->paramFromCore(id, facts.value)) {
        error = "module " + name + " answers no value for parameter " + std::to_string(id) + " (" + xrcId + ")";
        return false;
    }
    return true;
}

// Stands in the properties until withModuleFacts swaps in the real range.
const char* const kModuleRange = "@module range@";

Control moduleKnob(const char* id, int x, int y, const char* label, int type, const char* tip)
{
    Control c = panelKnob(id, x, y, label, type, 0, 0, 0, false, tip);
    // The zero range from panelKnob is everything ahead of the bitmap path; the marker takes its
    // place, and the rest of the properties stay.
    c.properties.replace(0, c.properties.find("<BITMAP_PATH>"), kModuleRange);
    return c;
}

Panel withModuleFacts(Panel panel)
{
    for (Control& c : panel.controls) {
        const size_t at = c.properties.find(kModuleRange);
        if (at == std::string::npos) continue;
        KnobFacts facts;
        std::string error;
        if (!moduleKnobFacts(panel.module, c.id, facts, error)) {
            std::fprintf(stderr, "skingen: %s\n", error.c_str());
            fail();
            // Drops any partly filled facts; the marker is still replaced below, with default
            // facts, so it doesn't reach the XRC.
            facts = KnobFacts();
        }
        c.properties.replace(at, std::string(kModuleRange).size(),
                             controlRange(facts.minimum, facts.maximum, facts.value, facts.whole));
        // A stepped knob shows its step ("8"), not a tenth of it.
        const std::string tenths = "<qelToolTip>%.1f</qelToolTip>";
        const size_t tip = c.properties.find(tenths);
        // A value of 8 then reads "8" instead of "8.0"; knobs with another tooltip format are left
        // alone.
        if (facts.whole && tip != std::string::npos)
            c.properties.replace(tip, tenths.size(), "<qelToolTip>%.0f</qelToolTip>");
    }
    return panel;
}

}  // namespace skingen

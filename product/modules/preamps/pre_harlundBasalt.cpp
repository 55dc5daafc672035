#include "product/modules/preamps/pre_harlundBasalt.h"

namespace {
// Presence and resonance belong to the amplifier's feedback network.
bool amplifierOnly(int id) { return id == 247 || id == 261; }
}  // namespace

void qvBasaltPreampFactorySettings(PRESET_PRE_HARLUNDBASALT& r)
{
    qvBasaltFactorySettings(r);
    r.outputStage.classBias = 0.25f;
}

template <typename T, int Q>
bool pre_harlundBasalt<T, Q>::OnParamToCore(int id, float f, int i, bool b)
{
    return !amplifierOnly(id) && amp_harlundBasalt<T, Q>::OnParamToCore(id, f, i, b);
}

template <typename T, int Q>
bool pre_harlundBasalt<T, Q>::OnParamFromCore(int id, float& f, int& i, bool& b)
{
    return !amplifierOnly(id) && amp_harlundBasalt<T, Q>::OnParamFromCore(id, f, i, b);
}

template <typename T, int Q>
bool pre_harlundBasalt<T, Q>::setupTweakableList(qelTweakSink* dialog)
{
    this->tweakBoard(dialog, {"Input stage", "Triode smallcap", "Triode largecap", "Triode", "Triode", "Triode",
                              "Triode", "Triode"});
    return true;
}

void pre_harlundBasalt_register(std::vector<MODULE_CORE_INFO>& stock)
{
    qvRegisterModule<pre_harlundBasalt>(stock, "pre_harlundBasalt", 0);
}

template class pre_harlundBasalt<float, 0>;
template class pre_harlundBasalt<double, 1>;

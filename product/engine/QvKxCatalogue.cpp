// The module catalogue of the shipped edition, in stock-index order (the order
// the module chooser lists them in; programs store module names, not
// positions). A module kind joins with its header's include and one
// <name>_register line below.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "product/modules/frame/qvModuleFrame.h"
#include "product/modules/amps/amp_harlundBasalt.h"
#include "product/modules/amps/amp_harlundCobalt.h"
#include "product/modules/amps/amp_harlundDiruzeruvu.h"
#include "product/modules/amps/amp_harlundHeron.h"
#include "product/modules/amps/amp_harlundMeridian.h"
#include "product/modules/amps/amp_harlundQuarry.h"
#include "product/modules/cabinet/convolver.h"
#include "product/modules/delay/delay.h"
#include "product/modules/delay/fx_02.h"
#include "product/modules/delay/reverb_2.h"
#include "product/modules/delay/reverb_3.h"
#include "product/modules/delay/stereo_delay.h"
#include "product/modules/drive/ped_guvnor.h"
#include "product/modules/drive/ped_screamer.h"
#include "product/modules/dynamics/compressor2.h"
#include "product/modules/dynamics/compressor_simple.h"
#include "product/modules/dynamics/compressor_tube.h"
#include "product/modules/dynamics/fx_noisegate.h"
#include "product/modules/eq/eq8.h"
#include "product/modules/eq/fx_01.h"
#include "product/modules/eq/fx_gr8.h"
#include "product/modules/modulation/chorus.h"
#include "product/modules/modulation/flanger.h"
#include "product/modules/modulation/fx_03.h"
#include "product/modules/modulation/fx_volume.h"
#include "product/modules/modulation/wah.h"
#include "product/modules/poweramps/power_01.h"
#include "product/modules/poweramps/power_harlundBasalt.h"
#include "product/modules/poweramps/power_harlundHeron.h"
#include "product/modules/poweramps/power_harlundMeridian.h"
#include "product/modules/preamps/pre_harlundBasalt.h"
#include "product/modules/preamps/pre_harlundCobalt.h"
#include "product/modules/preamps/pre_harlundHeron.h"
#include "product/modules/preamps/pre_harlundMeridian.h"
#include "product/modules/utility/utl_fanalyzer.h"
#include "product/modules/utility/utl_levels.h"
#include "product/modules/utility/utl_tonestack.h"
#include "product/modules/utility/utl_tube.h"
#include "product/modules/utility/utl_tuner.h"
#include "product/modules/utility/utl_multi_tuner.h"
#include "product/modules/vsthost/vsthost.h"

void qvRegisterCatalogue(std::vector<MODULE_CORE_INFO>& stock)
{
    vsthost_register(stock);
    fx_volume_register(stock);
    fx_01_register(stock);
    fx_gr8_register(stock);
    eq8_register(stock);
    fx_02_register(stock);
    reverb_2_register(stock);
    reverb_3_register(stock);
    compressor2_register(stock);
    compressor_tube_register(stock);
    stereo_delay_register(stock);
    pre_harlundBasalt_register(stock);
    pre_harlundMeridian_register(stock);
    pre_harlundHeron_register(stock);
    pre_harlundCobalt_register(stock);
    power_harlundBasalt_register(stock);
    power_harlundMeridian_register(stock);
    power_harlundHeron_register(stock);
    power_01_register(stock);
    convolver_register(stock);
    ped_screamer_register(stock);
    compressor_simple_register(stock);
    chorus_register(stock);
    ped_guvnor_register(stock);
    fx_noisegate_register(stock);
    wah_register(stock);
    flanger_register(stock);
    fx_03_register(stock);
    delay2_register(stock);
    limiter_register(stock);
    utl_tuner_register(stock);
    utl_multi_tuner_register(stock);
    utl_levels_register(stock);
    utl_stereo_levels_register(stock);
    utl_fanalyzer_register(stock);
    utl_tube_register(stock);
    utl_tonestack_register(stock);
    amp_harlundBasalt_register(stock);
    amp_harlundDiruzeruvu_register(stock);
    amp_harlundHeron_register(stock);
    amp_harlundCobalt_register(stock);
    amp_harlundQuarry_register(stock);
    amp_harlundMeridian_register(stock);
}

template <typename T, int Q>
void QvKxNative_lux<T, Q>::LoadModuleCoreCategories()
{
    QSCOPE("LoadModuleCoreCategories");
    this->addModuleCategory(MODULE_CORE_CATEGORIES(kQvCategoryStompBoxes, wxT("Stomp boxes"), 11));
    this->addModuleCategory(MODULE_CORE_CATEGORIES(kQvCategoryAmps, wxT("Amps"), 14));
    this->addModuleCategory(MODULE_CORE_CATEGORIES(kQvCategoryPreamps, wxT("Preamps"), 8));
    this->addModuleCategory(MODULE_CORE_CATEGORIES(kQvCategoryPoweramps, wxT("Poweramps"), 9));
    this->addModuleCategory(MODULE_CORE_CATEGORIES(kQvCategorySpeakers, wxT("Speakers"), 10));
    this->addModuleCategory(MODULE_CORE_CATEGORIES(kQvCategoryEffects, wxT("Effects"), 12));
    this->addModuleCategory(MODULE_CORE_CATEGORIES(kQvCategoryTools, wxT("Tools"), 13));
    QELC_LOG(QLS_VERBOSE, "Loaded categories: %d", static_cast<int>(this->getModuleCategories().size()));
}

template <typename T, int Q>
void QvKxNative_lux<T, Q>::LoadModuleCoreList()
{
    QSCOPE("LoadModuleCoreList");
    qvRegisterCatalogue(this->getStock());
    QELC_LOG(QLS_VERBOSE, "Loaded module cores: %d", static_cast<int>(this->getAvailableCores().size()));
}

template void QvKxNative_lux<float, 0>::LoadModuleCoreCategories();
template void QvKxNative_lux<double, 1>::LoadModuleCoreCategories();
template void QvKxNative_lux<float, 0>::LoadModuleCoreList();
template void QvKxNative_lux<double, 1>::LoadModuleCoreList();

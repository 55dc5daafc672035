/*
 * Builds an amplifier model's defaults: stage tables from a template plus overrides, and cabinet
 * paths.
 */
#include "product/modules/frame/qvAmpCircuit.h"

void qvWriteTubeRow(TUBE_SET& record, int type, std::initializer_list<qvTubeField> fields)
{
    qelcTube3<float, 0>::loadTemplate(type, record);
    for (const qvTubeField& f : fields) {
        // Each qvTubeField constructor sets just one of the three pointers, so one branch runs; a
        // whole-number field given 2.9 stores 2.
        if (f.number != nullptr)
            record.*f.number = f.value;
        else if (f.whole != nullptr)
            record.*f.whole = static_cast<int32_t>(f.value);
        else if (f.flag != nullptr)
            record.*f.flag = f.value != 0.0f;
    }
}

wxString qvDefaultCabinet(const char* cabinetFolder, const char* microphoneFile)
{
    return wxString::FromUTF8("Harlund Collection/") + wxString::FromUTF8(cabinetFolder) + wxT("/") +
           wxString::FromUTF8(microphoneFile);
}

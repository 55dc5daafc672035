#include "product/modules/frame/qvAmpCircuit.h"

void qvWriteTubeRow(TUBE_SET& record, int type, std::initializer_list<qvTubeField> fields)
{
    qelcTube3<float, 0>::loadTemplate(type, record);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (const qvTubeField& f : fields) {
        if (f.offset < 0 || f.offset + 4 > static_cast<int>(sizeof(TUBE_SET))) continue;
        unsigned char word[4];
        if (f.offset == 0 || f.offset == 60) {
            const int32le v(static_cast<int32_t>(f.value));
            std::memcpy(word, &v, 4);
        } else if (f.offset == 124 || f.offset == 144) {
            const boolxe v(f.value != 0.0f);
            std::memcpy(word, &v, 4);
        } else {
            const float32le v(f.value);
            std::memcpy(word, &v, 4);
        }
        std::memcpy(bytes + f.offset, word, 4);
    }
}

wxString qvDefaultCabinet(const char* cabinetFolder, const char* microphoneFile)
{
    return wxString::FromUTF8("Harlund Collection/") + wxString::FromUTF8(cabinetFolder) + wxT("/") +
           wxString::FromUTF8(microphoneFile);
}

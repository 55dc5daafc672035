/*
 * Fills stage records from a template plus a list of overrides, builds default cabinet paths and
 * puts entries into a tweak dialog. The board's methods each describe a record, block or picture
 * in an entry and pass it to add. Without a dialog they do nothing, so callers need not check for
 * one.
 */
#include "product/modules/frame/qvAmpFrame.h"

void qvWriteTubeRow(TUBE_SET& record, int type, std::initializer_list<qvTubeField> fields)
{
    qelcTube3<float, 0>::loadTemplate(type, record);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (const qvTubeField& f : fields) {
        // An entry whose four bytes would not lie wholly inside the record is skipped; the others
        // still apply.
        if (f.offset < 0 || f.offset + 4 > static_cast<int>(sizeof(TUBE_SET))) continue;
        unsigned char word[4];
        // The offset decides the encoding, because the same value has different bytes in each: 1
        // is 0x00000001 as an integer but 0x3F800000 as a float.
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

void qvTweakBoard::add(const qelTweakEntry& entry)
{
    if (dialog != nullptr) dialog->addTweakEntry(entry);
}

qvTweakBoard& qvTweakBoard::tube(TUBE_SET& record, const char* caption, Zed_qelcTube* block)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_TUBE;
    e.caption = caption;
    // The entry keeps the record's address, so the record must outlive the entry's use.
    e.record = &record;
    e.block = block;
    e.x = 0;
    e.y = 0;
    add(e);
    return *this;
}

qvTweakBoard& qvTweakBoard::tonestack(TONESTACK_SET& record, const char* caption)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_TONESTACK;
    e.caption = caption;
    e.record = &record;
    e.option = 0;
    add(e);
    return *this;
}

qvTweakBoard& qvTweakBoard::picture(const char* file, const char* caption)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_PICTURE;
    e.picture = file;
    e.caption = caption;
    add(e);
    return *this;
}

qvTweakBoard& qvTweakBoard::next()
{
    if (dialog != nullptr) dialog->nextColumn();
    return *this;
}

void qvTweakBoard::circuit(RECTIFIER_SET& supply, Zed_qelcPowerSupply* supplyBlock, TRANSFORMER_SET& transformer,
                           float32le& feedbackAmount, SIGNALIO_SET& io, Zed_qelcSignalIO* ioBlock)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_SUPPLY;
    e.record = &supply;
    e.block = supplyBlock;
    add(e);
    // Starting from a fresh entry keeps the supply's block pointer out of the transformer's entry,
    // which sets none of its own.
    e = qelTweakEntry();
    e.kind = QEL_TWEAK_TRANSFORMER;
    e.record = &transformer;
    add(e);
    e = qelTweakEntry();
    e.kind = QEL_TWEAK_FEEDBACK;
    e.record = &feedbackAmount;
    add(e);
    e = qelTweakEntry();
    e.kind = QEL_TWEAK_SIGNALIO;
    e.record = &io;
    e.block = ioBlock;
    add(e);
}

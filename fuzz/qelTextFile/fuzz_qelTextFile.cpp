// Text and INI reader: any bytes read, re-encoded and read again give the same
// lines, line ends and encoding; entry look-ups never fail on them.
#include "primitives/qelTextFile/qelTextFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A zero size is passed on with the address of a static byte, so OnReadContent gets a valid
// pointer even when the input has no bytes and data may be null.
bool readBytes(qelTextFile& file, const void* data, size_t size)
{
    static const unsigned char none = 0;
    return file.OnReadContent(size > 0 ? data : &none, size, nullptr);
}

// Aborts instead of using assert, so a failed check still stops the run in builds that define
// NDEBUG.
void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelTextFile first;
    require(readBytes(first, data, size));
    // The first encoding is the reference, not the raw input: the second pass has to reproduce
    // exactly these bytes.
    const std::string bytes = first.encodeContent(wxTextFileType_None);

    qelTextFile second;
    require(readBytes(second, bytes.data(), bytes.size()));
    require(second.getEncoding() == first.getEncoding());
    require(second.GetLineCount() == first.GetLineCount());
    for (size_t i = 0; i < first.GetLineCount(); ++i) {
        require(second.GetLine(i) == first.GetLine(i));
        require(second.GetLineType(i) == first.GetLineType(i));
    }
    require(second.encodeContent(wxTextFileType_None) == bytes);

    wxString key, value;
    for (size_t i = 0; i < first.GetLineCount(); ++i)
        if (first.extractValuePair(i, key, value)) require(!key.empty() && !value.empty());
    first.readIniEntry("", "log", value, true);
    first.readIniEntry("audio", "samplerate", value, true);
    int number = 0;
    first.getFirstMatchingValue("samplerate", number);
    // The editing calls come after the comparisons, which need first exactly as it was read.
    first.updateLine("log", "true");
    first.appendIniEntry("added", "value");
    first.removeLine("qualitymode");
    first.getContent();
    first.encodeContent(wxTextFileType_Dos);
    return 0;
}

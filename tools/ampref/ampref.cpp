// ampref: renders the amplifier reference phrase through every model setting
// in both engines (frozen per-sample code and the modules as they are now),
// writes the renders as 32-bit float WAVE files into a folder, and prints the
// frozen renders' hashes, the current 32-bit renders' hashes and how far the
// current renders are from the frozen ones.
//   ampref <folder>     (no folder: print only)

#include "tools/ampref/qvAmpReference.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool writeWave(const std::string& path, const std::vector<double>& samples, double rate)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (double v : samples) {
        const float s = static_cast<float>(v);
        std::fwrite(&s, 4, 1, f);
    }
    return std::fclose(f) == 0;
}

template <typename T, int Q>
uint64_t renderOne(const qvAmpSetting& s, int index, const char* folder, uint64_t& currentHash)
{
    const std::vector<T> frozen = qvRenderAmp<T, Q>(s, {1.0}, true)[0];
    const std::vector<T> current = qvRenderAmp<T, Q>(s, {1.0}, false)[0];
    const uint64_t h = qvRenderHash(frozen);
    currentHash = qvRenderHash(current);
    std::printf("%d %s / %s (%s): frozen %016" PRIx64 ", current %016" PRIx64 ", difference %.1f dB\n", index, s.model,
                s.name, Q ? "double" : "float", h, qvRenderHash(current), qvRenderDifferenceDb(current, frozen));
    if (folder != nullptr) {
        const std::string base = std::string(folder) + "/" + std::to_string(index) + "-" + s.model + (Q ? "-64" : "-32");
        const double rate = Q ? 4 * 44100.0 : 44100.0;
        const std::vector<double> a(frozen.begin(), frozen.end()), b(current.begin(), current.end());
        if (!writeWave(base + "-reference.wav", a, rate) || !writeWave(base + "-current.wav", b, rate))
            std::fprintf(stderr, "ampref: cannot write %s\n", base.c_str());
    }
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : nullptr;
    const std::vector<qvAmpSetting>& settings = qvAmpReferenceSettings();
    std::string table, floatTable;
    for (size_t i = 0; i < settings.size(); ++i) {
        uint64_t currentFloat = 0, currentDouble = 0;
        const uint64_t a = renderOne<float, 0>(settings[i], static_cast<int>(i), folder, currentFloat);
        const uint64_t b = renderOne<double, 1>(settings[i], static_cast<int>(i), folder, currentDouble);
        char line[96];
        std::snprintf(line, sizeof line, "    {0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},\n", a, b);
        table += line;
        std::snprintf(line, sizeof line, "    0x%016" PRIx64 "ull,\n", currentFloat);
        floatTable += line;
    }
    std::printf("const uint64_t kQvAmpReferenceHashes[9][2] = {\n%s};\n", table.c_str());
    std::printf("const uint64_t kQvAmpCurrentFloatHashes[9] = {\n%s};\n", floatTable.c_str());
    return 0;
}

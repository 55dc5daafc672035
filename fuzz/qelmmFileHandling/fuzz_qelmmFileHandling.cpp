// Feeds arbitrary bytes to the wave reader as a RIFF file and as a Wave64 file,
// walking every chunk and reading the samples, then through every sample code
// of the converter.
#include "primitives/qelmmFileHandling/qelDitherSamples.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/support/qvTest.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The input lives in an anonymous in-memory file, reached through its /proc path.
int memoryFile()
{
    // Created on the first call and reused for every later input. If creation fails, the negative
    // value is kept and each input returns early.
    static const int fd = memfd_create("wave", MFD_CLOEXEC);
    return fd;
}

// Uses two readers in turn: the inner scope destroys the chunk walker before a fresh reader asks
// for the format and samples.
void readAs(const std::string& path, int kind)
{
    {
        qelmmFileHandling walk(path, kind, false);
        unsigned char* payload = nullptr;
        int size = 0, slot = 0;
        // The limit of 64 chunks bounds the work on an input made of many tiny chunks.
        for (int i = 0; i < 64 && walk.ReadNextChunk(payload, size, slot); ++i) {
            if (payload && size > 0) {
                // Reading the last byte through a volatile makes a reported size beyond the
                // allocation visible to AddressSanitizer.
                volatile unsigned char sink = payload[size - 1];
                (void)sink;
            }
            delete[] payload;
            payload = nullptr;
        }
    }
    qelmmFileHandling file(path, kind, false);
    file.getWaveChannels();
    file.getWaveSampleRate();
    int frames = 0;
    float* samples = file.getWaveData(1000000, frames);
    if (samples && frames > 0) {
        volatile float sink = samples[0] + samples[int64_t(frames) * file.getWaveChannels() - 1];
        (void)sink;
    }
    delete[] samples;
}

void convertAll(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    // The first byte picks one to three channels: a value of 5 gives 1 + 5 % 3 = 3. The samples
    // start at the second byte.
    const int channels = 1 + data[0] % 3;
    std::vector<float> floats;
    std::vector<unsigned char> stored;
    for (int code = 1; code <= 20; ++code) {
        const int width = qelDitherSamples::getBytesSizeOfSampleFormat(code);
        // Division drops an incomplete last frame: 13 sample bytes at width 2 with 3 channels give
        // 2 frames, and one byte is left over.
        const int64_t frames = int64_t(size - 1) / (width * channels);
        if (frames <= 0) continue;
        floats.assign(size_t(frames * channels), 0.0f);
        qelDitherSamples up(code, QEL_SAMPLE_FLOAT32);
        up.dither(data + 1, floats.data(), frames, channels);
        stored.assign(size_t(frames * channels * width), 0);
        qelDitherSamples down(QEL_SAMPLE_FLOAT32, code);
        down.dither(floats.data(), stored.data(), frames, channels);
        qelDitherSamples::softClipping(floats.data(), int(frames), channels);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memoryFile();
    // Truncating to zero first removes the tail of a longer earlier input, which would otherwise
    // follow the new bytes.
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    readAs(path, QEL_MM_RIFF);
    readAs(path, QEL_MM_WAVE64);
    convertAll(data, size);
    qvtest::clearMessages();
    return 0;
}

// Shared pieces of the Heron amplifier, preamp and power-amp tests: a shared
// folder with a spring file of the test's own, a recorder of the convolver's
// load notices, and the onset of the reverb road.
#pragma once

#include "product/modules/amps/amp_harlundHeron.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/product/modules/qvModuleTestSupport.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvtest_heron {

// The shared folder for the lifetime of the object, holding the spring file as
// a short impulse (a unit pulse at its start and a later echo).
class SpringFolder {
public:
    SpringFolder() : saved(g_sharedDirectory)
    {
        g_sharedDirectory = root.path();
        std::filesystem::create_directories(root.path() + "/reverbs/Amps");
        writeSpring(1.0f);
    }
    ~SpringFolder() { g_sharedDirectory = saved; }
    SpringFolder(const SpringFolder&) = delete;
    SpringFolder& operator=(const SpringFolder&) = delete;
    void writeSpring(float echo)
    {
        std::vector<float> impulse(200, 0.0f);
        impulse[0] = 1.0f;
        impulse[199] = echo;
        EXPECT_TRUE(qelWriteFloatWave(wxString(path()), impulse.data(), 200, 1, 44100, QEL_MM_RIFF));
    }
    std::string path() const { return root.path() + "/reverbs/Amps/Heron spring.ewav"; }

private:
    qvtest::TempDir root;
    std::string saved;
};

// Collects the convolver's load notices while it lives.
class NoticeRecorder {
public:
    NoticeRecorder()
    {
        current() = this;
        qelSetConvolverNoticeSink(&record);
    }
    ~NoticeRecorder()
    {
        qelSetConvolverNoticeSink(nullptr);
        current() = nullptr;
    }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;
    std::vector<std::string> notices;

private:
    static NoticeRecorder*& current()
    {
        static NoticeRecorder* recorder = nullptr;
        return recorder;
    }
    static void record(const std::string& text)
    {
        if (current() != nullptr) current()->notices.push_back(text);
    }
};

// Samples between the first output sample of a module's dry answer to an
// impulse (sent right after the prepare) and the first sample where the run
// with the reverb at 50 departs from the run at 0.
template <typename M>
size_t reverbOnset(const char* name, bool halfRate, void (*configure)(M&))
{
    using T = typename M::Sample;
    std::vector<T> runs[2];
    for (int k = 0; k < 2; ++k) {
        qvtest_module::ModuleUnderTest<M> m(name);
        m->record.reverb.halfRate = halfRate ? 2006 : 0;
        configure(*m);
        m->paramToCore(qvHeronId::ReverbAmount, k == 0 ? 50.0f : 0.0f);
        m->prepare();
        std::vector<std::vector<T>> x{std::vector<T>(4096, T(0))};
        x[0][0] = T(0.5);
        m.run(x, 256);
        runs[k] = x[0];
    }
    size_t start = 0;
    while (start < runs[1].size() && runs[1][start] == T(0)) ++start;
    for (size_t i = start; i < runs[0].size(); ++i)
        if (runs[0][i] != runs[1][i]) return i - start;
    return runs[0].size();
}

}  // namespace qvtest_heron

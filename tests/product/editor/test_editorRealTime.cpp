// The audio path with the editor open, normalising on and the session log
// running: what the audio thread calls allocates nothing, takes no lock but the
// engine's and writes no log entry; the header's refresh and the log lines are
// made off the audio thread.
#include "qvEditorTestSupport.h"

#include "primitives/qelBase/qelLog.h"
#include "product/editor/chainHeaderPanel.h"
#include "tests/support/qvAllocationCounter.h"

#include <gtest/gtest.h>
#include <wx/thread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qveditor;

namespace {

class EditorRealTime : public EditorTest {};

std::string readText(const std::string& path)
{
    const std::vector<unsigned char> bytes = qvtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(EditorRealTime, TheAudioThreadAllocatesTakesNoOtherLockAndWritesNoLogWithTheEditorOpenAndNormalising)
{
    QV_NEEDS_ALLOCATION_COUNTER();
    qvtest::TempDir dir;
    const std::string logPath = dir.file("session.htm");
    ASSERT_TRUE(qlsStartSessionLog("real time", logPath.c_str()));
    struct StopLog {
        ~StopLog() { qlsStopSessionLog(); }
    } stopLog;

    makeEditor(2);
    engine->add("amp_harlundBasalt");
    engine->setExternalSampleRate(44100.0f);
    engine->setMaximumBlockSize(256);
    engine->prepareProcessing();
    pump();
    auto* header = dynamic_cast<chainHeaderPanel*>(editor->getHeaderPanel());
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->m_pInputLevel, nullptr);
    const float shownBefore = header->m_pInputLevel->getValue();
    engine->resetNormalizeInput();
    engine->doNormalizeInput(true);
    engine->resetNormalizeOutput();
    engine->doNormalizeOutput(true);

    std::vector<float> left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    int phase = 0;
    auto block = [&] {
        for (size_t i = 0; i < left.size(); ++i, ++phase)
            left[i] = right[i] = 0.4f * static_cast<float>(std::sin(0.06 * phase));
        engine->processReplacing32bit(channels, channels, 256);
    };
    struct Call {
        const char* what;
        std::function<void()> run;
        long mutexTakes;   // of the engine's lock, and of nothing else
        long fewestTakes;  // a write that finds the lock busy queues after its one try
    };
    float automation = 0.0f;
    // A host write or read takes the engine's lock, and the module's parameter
    // access takes it again inside (a write that finds it busy queues instead).
    const std::vector<Call> calls = {
        {"block", block, 1, 1},
        {"host write", [&] { engine->setPluginAutomationFloat_0_1(0, automation += 0.01f); }, 2, 1},
        {"host read", [&] { engine->getHostAutomationFloat_0_1_Now(0); }, 2, 2},
        {"MIDI", [&] { engine->processMidiMessage(0xB0, 7, 64); }, 1, 1},
    };
    struct Seen {
        long allocations = 0;
        long frees = 0;
        long fewestTakes = 1000;
        long mostTakes = 0;
    };
    std::vector<Seen> seen(calls.size());
    unsigned long audioThread = 0;
    std::thread audio([&] {
        audioThread = static_cast<unsigned long>(wxThread::GetCurrentId());
        // The first blocks note the audio thread and get through the stream's ramps.
        for (int i = 0; i < 20; ++i) block();
        for (int round = 0; round < 40; ++round) {
            for (size_t c = 0; c < calls.size(); ++c) {
                const qvtest::AllocationCount count = qvtest::countAllocations(calls[c].run);
                seen[c].allocations += count.allocations;
                seen[c].frees += count.frees;
                seen[c].fewestTakes = std::min(seen[c].fewestTakes, count.mutexTakes);
                seen[c].mostTakes = std::max(seen[c].mostTakes, count.mutexTakes);
            }
        }
    });
    audio.join();
    for (size_t c = 0; c < calls.size(); ++c) {
        SCOPED_TRACE(calls[c].what);
        EXPECT_EQ(seen[c].allocations, 0);
        EXPECT_EQ(seen[c].frees, 0);
        EXPECT_GE(seen[c].fewestTakes, calls[c].fewestTakes);
        EXPECT_EQ(seen[c].mostTakes, calls[c].mutexTakes);
    }

    // Normalising moved the input level; the header shows it once the reset
    // worker's refresh has been posted and handled.
    const float level = static_cast<float>(engine->getChainHeaderLevelDb(true));
    ASSERT_NE(level, shownBefore);
    for (int wait = 0; wait < 1000 && header->m_pInputLevel->getValue() != level; ++wait) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(header->m_pInputLevel->getValue(), level);

    // The audio path's lines reach the log from the ring, written under the
    // audio thread's name.
    qlsDrainAudioPathLog();
    const std::string log = readText(logPath);
    char thread[32];
    std::snprintf(thread, sizeof thread, "Thrd: 0x%08x", static_cast<unsigned int>(audioThread));
    for (const char* line : {"Our critical thread id is", "Incoming automation", "Incoming Midi message"}) {
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        const size_t entry = log.rfind("<a title=", at);
        ASSERT_NE(entry, std::string::npos) << line;
        EXPECT_NE(log.substr(entry, at - entry).find(thread), std::string::npos) << line;
    }
}

}  // namespace

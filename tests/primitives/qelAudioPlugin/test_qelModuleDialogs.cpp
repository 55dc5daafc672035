// Links of dialogs bound to a module: every road by which a module leaves the
// engine releases them first, and a released link writes nothing more.
#include "qelAudioPluginTestSupport.h"

#include "primitives/qelAudioPlugin/qelModuleDialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qeltest;
using Engine = TestEngine<float, 0>;

// Counts how often the link is told of a removal and then runs the optional hook, so a test can
// look at the module from inside the callback or log the order of events.
class RecordingLink : public qelModuleDialogLink {
public:
    int removals = 0;
    std::function<void()> onRemoved;

protected:
    void onModuleRemoved() override
    {
        ++removals;
        if (onRemoved) onRemoved();
    }
};

struct Road {
    const char* name;
    std::function<void(Engine&)> removeFirst;  // takes module 0 out of the chain
};

// Each road gets a fresh engine with two modules. Two links share the first module and one sits on
// the second, so the test sees both that a removal reaches the two links of one module and whether
// it touches the neighbour.
TEST(ModuleDialogs, EveryRoadOutOfTheChainReleasesOnlyTheRemovedModulesDialogs)
{
    const Road roads[] = {
        {"delete", [](Engine& e) { e.deleteModule(e.getModules()[0]); }},
        {"replace", [](Engine& e) { e.replaceModule(e.getModules()[0], Engine::kMono); }},
        // A rate change swaps every module for a prepared twin.
        {"prepare", [](Engine& e) { e.prepareProcessing(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Engine engine;
        engine.insertModuleLast(Engine::kPass);
        engine.insertModuleLast(Engine::kPass);
        Zed_miscCoreAccess* first = engine.getModules()[0];
        Zed_miscCoreAccess* second = engine.getModules()[1];
        RecordingLink a, b, other;
        a.attach(first);
        b.attach(first);
        other.attach(second);
        EXPECT_EQ(2, qelModuleDialogCount(first));
        // The removed module is still whole while its dialogs are told.
        std::string seen;
        a.onRemoved = [&] { seen = first->getName(); };

        road.removeFirst(engine);

        EXPECT_EQ("pass", seen);
        EXPECT_EQ(1, a.removals);
        EXPECT_EQ(1, b.removals);
        EXPECT_TRUE(a.isDetached());
        EXPECT_FALSE(a.isAttached());
        int ran = 0;
        EXPECT_FALSE(a.write([&] { ++ran; }));
        EXPECT_EQ(0, ran) << "a detached dialog writes nothing";
        if (std::string(road.name) == "prepare") {
            EXPECT_EQ(1, other.removals) << "the twin swap removes every module";
        } else {
            EXPECT_EQ(0, other.removals);
            EXPECT_TRUE(other.write([&] { ++ran; }));
            // ran was still 0 before this write because the detached link refused its own, so 1
            // counts only the write through the other link.
            EXPECT_EQ(1, ran);
        }
    }
}

TEST(ModuleDialogs, EngineDestructionReleasesAndALinkMayBeDestroyedFirst)
{
    auto engine = std::make_unique<Engine>();
    engine->insertModuleLast(Engine::kPass);
    RecordingLink kept;
    kept.attach(engine->getModules()[0]);
    {
        // The inner scope ends this link while its module lives. Its destruction has to unbind it
        // from the module, which brings the count from 2 back to 1.
        RecordingLink gone;
        gone.attach(engine->getModules()[0]);
    }
    EXPECT_EQ(1, qelModuleDialogCount(engine->getModules()[0]));
    // kept is declared after engine and would be destroyed before it at the end of the test; the
    // explicit reset forces the opposite order.
    engine.reset();
    EXPECT_EQ(1, kept.removals);
    EXPECT_TRUE(kept.isDetached());
}

TEST(ModuleDialogs, AWriteRunsInsideTheModulesGuiSection)
{
    Engine engine;
    engine.insertModuleLast(Engine::kPass);
    RecordingLink link;
    link.attach(engine.getModules()[0]);
    bool heldElsewhere = false;
    EXPECT_TRUE(link.write([&] {
        // The probe needs a thread of its own, because try_lock on the thread that already holds
        // the section would not show whether others are shut out. It is joined inside the write,
        // while the section is still held.
        std::thread probe([&] {
            heldElsewhere = !engine.getCriticalSectionGUI().try_lock();
            // A successful try_lock must be undone, or the section would stay locked by a finished
            // thread.
            if (!heldElsewhere) engine.getCriticalSectionGUI().unlock();
        });
        probe.join();
    }));
    EXPECT_TRUE(heldElsewhere);
    // A change that throws gives the section back.
    EXPECT_THROW(link.write([] { throw std::runtime_error("no memory"); }), std::runtime_error);
    bool free = false;
    std::thread probe([&] {
        free = engine.getCriticalSectionGUI().try_lock();
        if (free) engine.getCriticalSectionGUI().unlock();
    });
    probe.join();
    EXPECT_TRUE(free);
    // Unbound links write nothing.
    RecordingLink unbound;
    int ran = 0;
    EXPECT_FALSE(unbound.write([&] { ++ran; }));
    EXPECT_EQ(0, ran);
}

TEST(ModuleDialogs, ARemovalOnAnotherThreadWaitsForTheWriteInProgress)
{
    Engine engine;
    engine.insertModuleLast(Engine::kPass);
    Zed_miscCoreAccess* module = engine.getModules()[0];
    RecordingLink link;
    link.attach(module);
    // The log is written by the writer thread and by the thread that removes the module, hence its
    // own mutex.
    std::mutex logMutex;
    std::vector<std::string> log;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.emplace_back(what);
    };
    link.onRemoved = [&] { note("removed"); };

    // inside reports that the write has begun, and finish keeps it open until the test lets it go.
    std::promise<void> inside, finish;
    std::thread writer([&] {
        link.write([&] {
            inside.set_value();
            finish.get_future().wait();
            // The module is still there: the removal has not passed its check.
            note(module->getName());
        });
    });
    // Without this wait the removal could come first; the write would then be refused and the log
    // would lack its entry.
    inside.get_future().wait();
    auto removal = std::async(std::launch::async, [&] { engine.deleteModule(module); });
    // The removal must still be blocked after 100 ms, since the write has not returned.
    EXPECT_EQ(std::future_status::timeout, removal.wait_for(std::chrono::milliseconds(100)));
    finish.set_value();
    writer.join();
    removal.get();
    EXPECT_EQ((std::vector<std::string>{"pass", "removed"}), log);
    EXPECT_EQ(0, engine.getCurrentModuleNumber());
    EXPECT_FALSE(link.write([] { ADD_FAILURE() << "written after removal"; }));
}

}  // namespace

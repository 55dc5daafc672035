/*
 * Drives the cabinet size, speaker and microphone editors through qelOpenCabinetTweak and checks
 * both what their controls show and what ends up in the caller's records. That call blocks in a
 * modal loop, so a ModalAnswer has to be alive beforehand to run the test's steps inside the loop.
 * The steps read or change controls, then press Done, close the window or leave the ending to the
 * hook. Once the call returns, the test compares the records, which live on its own stack, with
 * the expected numbers. The last groups bind an editor to an engine module and remove that module
 * while the editor is open.
 */
#include "primitives/qelCabinetTweak/qelCabinetTweak.h"

#include "primitives/qelAudioPlugin/qelModuleDialogs.h"
#include "qelAudioPluginTestSupport.h"
#include "primitives/qelControl/qelValueModel.h"
#include "primitives/qelSlider/qelSlider.h"
#include "tests/primitives/qelBode/tweakToolsTestSupport.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// NaN never compares equal to itself, so tests check the repaired number instead: a stored NaN is
// expected to read as 0.5, both as a cabinet depth and as a microphone position.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ProcessEvent runs the handler before it returns, so a caller can test IsModal() on the next
// line. A failed ASSERT leaves only this helper; the calling steps carry on.
void click(wxDialog& dialog, int id)
{
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// SetSelection sends no wxEVT_CHOICE, so the editor has to pick the choice up from the list itself
// when it writes. The match is case-sensitive, and the text must equal a whole list entry.
void choose(wxChoice* list, const wxString& text)
{
    const int index = list->FindString(text, true);
    ASSERT_NE(index, wxNOT_FOUND) << text;
    list->SetSelection(index);
}

class CabinetEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        tweaktest::useGeneratedSkin();
        frame = new wxFrame(nullptr, wxID_ANY, "tweak window");
        frame->Show();
    }
    void TearDown() override
    {
        // Destroy() on a top-level window defers the deletion to idle time, so the event loop is
        // pumped afterwards to let the frame go before the next test starts.
        frame->Destroy();
        tweaktest::pump(2);
    }

    // Opens the editor of an entry through the tweak window's entry point and
    // runs `steps` inside its modal loop.
    template <class D>
    void open(const qelTweakEntry& entry, const std::function<void(D&)>& steps)
    {
        bool found = false;
        // The lambda returns void because ASSERT_NE needs that. If the dialog is of another type
        // the steps are skipped, the hook still cancels the dialog, and the test fails instead of
        // hanging.
        tweaktest::ModalAnswer answer([&](wxDialog& d) {
            auto* editor = dynamic_cast<D*>(&d);
            ASSERT_NE(editor, nullptr);
            found = true;
            steps(*editor);
        });
        // Returns only after the modal loop has ended, so the locals captured by reference outlive
        // their use and `found` is settled by the next line.
        EXPECT_EQ(qelOpenCabinetTweak(frame, nullptr, entry), qelCabinetTweakOutcome::Closed);
        EXPECT_TRUE(found);
    }

    wxFrame* frame = nullptr;
};

// The entry holds bare pointers to the caller's records, which must outlive the open call. Only
// the speaker editor's entries here pass a block: the count sits in the cabinet record, the
// speaker type in the block.
qelTweakEntry entryOf(int kind, void* record, void* block = nullptr)
{
    qelTweakEntry e;
    e.kind = kind;
    e.record = record;
    e.block = block;
    return e;
}

// ---------------------------------------------------------------------------
// Cabinet size

TEST_F(CabinetEditors, ZeroCabinetOpensAtTheSmallestSizesAndDoneWritesThem)
{
    // One inch on a slider is 0.0256 in the record, so the minimum of 8 inches is written as 8 *
    // 0.0256 = 0.2048 and the 4 inch depth as 0.1024. The initialiser order is height, width,
    // depth, speakers.
    CABINETBOX_SET cabinet{0.0f, 0.0f, 0.0f, 2};
    open<TweakModuleCabinetBox>(entryOf(QEL_TWEAK_CABINETBOX, &cabinet), [&](TweakModuleCabinetBox& d) {
        EXPECT_EQ(d.GetTitle(), "Cabinet size");
        EXPECT_FLOAT_EQ(d.widthSlider->getValue(), 8.0f);
        EXPECT_FLOAT_EQ(d.heightSlider->getValue(), 8.0f);
        EXPECT_FLOAT_EQ(d.depthSlider->getValue(), 4.0f);
        EXPECT_FLOAT_EQ(d.width, 8.0f);  // the clamped value is written back into the bound size
        click(d, TweakModuleCabinetBox::ID_DONE);
        EXPECT_FALSE(d.IsModal());
    });
    EXPECT_FLOAT_EQ(cabinet.height.raw(), 0.2048f);
    EXPECT_FLOAT_EQ(cabinet.width.raw(), 0.2048f);
    EXPECT_FLOAT_EQ(cabinet.depth.raw(), 0.1024f);
    EXPECT_EQ(cabinet.speakers, 2);
}

// Moved sliders must not reach the record without Done. The comparison is exact because an
// untouched float keeps its bits, while a round trip through inches could alter the last ones.
TEST_F(CabinetEditors, CloseBoxLeavesTheCabinetAsItWas)
{
    CABINETBOX_SET cabinet{0.5f, 0.6f, 0.3f, 4};
    open<TweakModuleCabinetBox>(entryOf(QEL_TWEAK_CABINETBOX, &cabinet), [&](TweakModuleCabinetBox& d) {
        d.widthSlider->setValue(33.0f);
        d.depthSlider->setValue(5.0f);
        d.Close();
    });
    EXPECT_EQ(cabinet.height.raw(), 0.5f);
    EXPECT_EQ(cabinet.width.raw(), 0.6f);
    EXPECT_EQ(cabinet.depth.raw(), 0.3f);
}

TEST_F(CabinetEditors, CabinetSizesReadCleanedAndComeBackUnchanged)
{
    struct Case {
        float stored;
        float inches;   // what the depth slider shows
        float written;  // what "Done" writes back
    };
    // 0.3 / 0.0256 gives 11.71875 inches. NaN and infinity read as 0.5, hence 19.53125 inches. 5.0
    // would be about 195 inches, so it stops at 20 and comes back as 20 * 0.0256 = 0.512.
    const Case cases[] = {
        {0.3f, 11.71875f, 0.3f},
        {kNaN, 19.53125f, 0.5f},
        {std::numeric_limits<float>::infinity(), 19.53125f, 0.5f},
        {1e-40f, 4.0f, 0.1024f},  // a denormal reads 0, clamped to the minimum
        {5.0f, 20.0f, 0.512f},    // the largest depth
    };
    for (const Case& c : cases) {
        CABINETBOX_SET cabinet{0.4f, 0.4f, c.stored, 1};
        open<TweakModuleCabinetBox>(entryOf(QEL_TWEAK_CABINETBOX, &cabinet), [&](TweakModuleCabinetBox& d) {
            EXPECT_NEAR(d.depthSlider->getValue(), c.inches, 1e-4) << c.stored;
            click(d, TweakModuleCabinetBox::ID_DONE);
        });
        EXPECT_NEAR(cabinet.depth.raw(), c.written, 1e-6) << c.stored;
        // 0.4 is 15.625 inches, inside the range, so an unusable depth must not disturb its
        // neighbour.
        EXPECT_NEAR(cabinet.height.raw(), 0.4f, 1e-7);
    }
}

// ---------------------------------------------------------------------------
// Speakers

TEST_F(CabinetEditors, SpeakerChoicesAreWrittenByEitherWayOut)
{
    // Unlike the cabinet size editor, this one also writes when it is closed without Done. The
    // first pass leaves through Done, the second through Close().
    CABINETBOX_SET cabinet{0.1f, 0.2f, 0.3f, 2};
    SPEAKER_MODEL_SET speaker{0};
    open<TweakModuleSpeakers>(entryOf(QEL_TWEAK_SPEAKERS, &cabinet, &speaker), [&](TweakModuleSpeakers& d) {
        EXPECT_EQ(d.GetTitle(), "Speakers");
        EXPECT_EQ(d.countList->GetStringSelection(), "2 speakers");
        EXPECT_EQ(d.typeList->GetStringSelection(), "None");
        choose(d.countList, "4 speakers");
        click(d, TweakModuleSpeakers::ID_DONE);
    });
    EXPECT_EQ(cabinet.speakers, 4);
    EXPECT_EQ(speaker.speakerType, 0);

    // Starts from what the first pass wrote, so the 4 must be read back as "4 speakers" before it
    // is changed again.
    open<TweakModuleSpeakers>(entryOf(QEL_TWEAK_SPEAKERS, &cabinet, &speaker), [&](TweakModuleSpeakers& d) {
        EXPECT_EQ(d.countList->GetStringSelection(), "4 speakers");
        choose(d.countList, "1 speaker");
        choose(d.typeList, "Jensn C15N Vintage 15\"");
        d.Close();
    });
    EXPECT_EQ(cabinet.speakers, 1);
    EXPECT_EQ(speaker.speakerType, 7);
    // The sizes belong to the cabinet-size editor.
    EXPECT_EQ(cabinet.height.raw(), 0.1f);
    EXPECT_EQ(cabinet.width.raw(), 0.2f);
    EXPECT_EQ(cabinet.depth.raw(), 0.3f);
}

TEST_F(CabinetEditors, UnlistedSpeakerValuesAreKept)
{
    // Neither a count of 3 nor a type of 42 has a list entry, so both lists stay without a
    // selection. Done must then leave the numbers alone rather than store something derived from
    // wxNOT_FOUND.
    CABINETBOX_SET cabinet{0.1f, 0.2f, 0.3f, 3};
    SPEAKER_MODEL_SET speaker{42};
    open<TweakModuleSpeakers>(entryOf(QEL_TWEAK_SPEAKERS, &cabinet, &speaker), [&](TweakModuleSpeakers& d) {
        EXPECT_EQ(d.countList->GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(d.typeList->GetSelection(), wxNOT_FOUND);
        click(d, TweakModuleSpeakers::ID_DONE);
    });
    EXPECT_EQ(cabinet.speakers, 3);
    EXPECT_EQ(speaker.speakerType, 42);
}

// ---------------------------------------------------------------------------
// Microphone

TEST_F(CabinetEditors, NoMicrophoneKeepsTheStoredModel)
{
    // The fields are distance, position, angle, present and model. With present at 0 the list
    // shows "None" whatever the model is, and model 5 must survive Done. A distance of 1.0 shows
    // as 5 inches, a position of 0.25 as 25.
    MIKING_SET mike{1.0f, 0.25f, 1.0f, 0, 5};
    open<TweakModuleMiking>(entryOf(QEL_TWEAK_MIKING, &mike), [&](TweakModuleMiking& d) {
        EXPECT_EQ(d.GetTitle(), "Microphone");
        EXPECT_EQ(d.modelList->GetStringSelection(), "None");
        EXPECT_FLOAT_EQ(d.distanceSlider->getValue(), 5.0f);
        EXPECT_FLOAT_EQ(d.positionSlider->getValue(), 25.0f);
        click(d, TweakModuleMiking::ID_DONE);
    });
    EXPECT_EQ(mike.present, 0);
    EXPECT_EQ(mike.model, 5);
    EXPECT_FLOAT_EQ(mike.distance.raw(), 1.0f);
    EXPECT_FLOAT_EQ(mike.position.raw(), 0.25f);
}

TEST_F(CabinetEditors, MicrophoneModelsMapToTheirStoredNumbers)
{
    // "SX57" is model 0, so a zero model does not mean "None"; the present flag tells them apart.
    // The record starts with present 0 and model 3, which matches no case, so a passing check
    // proves a write.
    const struct {
        const char* text;
        int model;
    } cases[] = {{"X414 Cardioid 150 Hz cut", 19}, {"SX57", 0}, {"UX87 Figure 8", 9}};
    for (const auto& c : cases) {
        MIKING_SET mike{1.0f, 0.5f, 0.0f, 0, 3};
        open<TweakModuleMiking>(entryOf(QEL_TWEAK_MIKING, &mike), [&](TweakModuleMiking& d) {
            choose(d.modelList, c.text);
            click(d, TweakModuleMiking::ID_DONE);
        });
        EXPECT_EQ(mike.present, 1) << c.text;
        EXPECT_EQ(mike.model, c.model) << c.text;
        // Opens the written record again to check the mapping in the other direction, from number
        // to list text.
        open<TweakModuleMiking>(entryOf(QEL_TWEAK_MIKING, &mike), [&](TweakModuleMiking& d) {
            EXPECT_EQ(d.modelList->GetStringSelection(), c.text);
            d.Close();
        });
    }
}

TEST_F(CabinetEditors, UnusableMicrophoneValuesAreRepairedLoggedAndClamped)
{
    MIKING_SET mike{0.0f, kNaN, 7.0f, 1, 2};
    tweaktest::SessionLog log;
    // Copied before the first editor repairs `mike`, so that the second run starts from the same
    // bad values.
    MIKING_SET viaClose = mike;
    open<TweakModuleMiking>(entryOf(QEL_TWEAK_MIKING, &mike), [&](TweakModuleMiking& d) {
        EXPECT_FLOAT_EQ(d.positionSlider->getValue(), 50.0f);
        EXPECT_FLOAT_EQ(d.distanceSlider->getValue(), 0.05f);
        EXPECT_FLOAT_EQ(d.angleSlider->getValue(), 6.28f);
        EXPECT_EQ(d.modelList->GetStringSelection(), "MDX441 Normal");
        click(d, TweakModuleMiking::ID_DONE);
    });
    // Only the position is non-finite; distance 0 and angle 7 are finite and merely clamped, so
    // one line is expected. The count is taken before the second editor reads its own NaN.
    EXPECT_EQ(log.count("Number was not finite"), 1);
    EXPECT_FLOAT_EQ(mike.position.raw(), 0.5f);
    // The smallest distance, 0.05 inches, is stored as 0.05 / 5 = 0.01.
    EXPECT_FLOAT_EQ(mike.distance.raw(), 0.01f);
    EXPECT_FLOAT_EQ(mike.angle.raw(), 6.28f);
    // The close box writes exactly what "Apply" writes.
    open<TweakModuleMiking>(entryOf(QEL_TWEAK_MIKING, &viaClose), [&](TweakModuleMiking& d) { d.Close(); });
    EXPECT_EQ(std::memcmp(&viaClose, &mike, sizeof mike), 0);
}

TEST_F(CabinetEditors, PositionReadsFromConeToEdgeAsText)
{
    MIKING_SET mike{1.0f, 0.3f, 0.0f, 0, 0};
    // Built directly and never shown, so no modal answer is needed. As a stack object with `frame`
    // as parent it must be gone before TearDown destroys the frame, which the end of the test body
    // ensures.
    TweakModuleMiking d(frame, wxID_ANY, "Microphone");
    d.setStruct(&mike);
    EXPECT_EQ(qelFormatValue(d.positionSlider->valuePrintf, d.positionSlider->getValue(), d.positionSlider->unit),
              "Edge");
    EXPECT_EQ(qelFormatValue(d.distanceSlider->valuePrintf, d.distanceSlider->getValue(), d.distanceSlider->unit),
              "5.00\"");
    // Half travel of the distance slider lies near 4.60 inches.
    EXPECT_NEAR(d.distanceSlider->getValueFromCoeff(d.distanceSlider->getLinearity(0.5f)), 4.60f, 0.01f);
}

TEST_F(CabinetEditors, OtherKindsAndMissingRecordsOpenNothing)
{
    CABINETBOX_SET cabinet{};
    int shown = 0;
    // Should an editor open after all, the hook counts and cancels it, so the test fails instead
    // of blocking.
    tweaktest::ModalAnswer answer([&](wxDialog&) { ++shown; });
    const qelTweakEntry entries[] = {entryOf(QEL_TWEAK_TUBE, &cabinet), entryOf(QEL_TWEAK_MIKING, nullptr),
                                     entryOf(QEL_TWEAK_SPEAKERS, &cabinet, nullptr)};
    for (const qelTweakEntry& e : entries)
        EXPECT_EQ(qelOpenCabinetTweak(frame, nullptr, e), qelCabinetTweakOutcome::NotShown) << e.kind;
    EXPECT_EQ(shown, 0);
}

TEST_F(CabinetEditors, ABoundEditorWritesInsideTheModulesSection)
{
    // The module count must be 1 while the editor is open and 0 once the call has returned, so the
    // binding lasts no longer than the dialog.
    qeltest::TestEngine<float, 0> engine;
    engine.insertModuleLast(qeltest::TestEngine<float, 0>::kPass);
    Zed_miscCoreAccess* module = engine.getModules()[0];
    MIKING_SET mike{1.0f, 0.25f, 1.0f, 0, 5};
    tweaktest::ModalAnswer answer([&](wxDialog& d) {
        EXPECT_EQ(qelModuleDialogCount(module), 1);
        choose(static_cast<TweakModuleMiking&>(d).modelList, "KMX84");
        click(d, TweakModuleMiking::ID_DONE);
    });
    EXPECT_EQ(qelOpenCabinetTweak(frame, module, entryOf(QEL_TWEAK_MIKING, &mike)), qelCabinetTweakOutcome::Closed);
    EXPECT_EQ(mike.present, 1);
    EXPECT_EQ(mike.model, 13);
    EXPECT_EQ(qelModuleDialogCount(module), 0);
}

TEST_F(CabinetEditors, AModuleLeavingTheChainEndsTheEditorAndNothingIsWritten)
{
    MIKING_SET mike{1.0f, 0.25f, 1.0f, 0, 5};
    CABINETBOX_SET cabinet{0.5f, 0.6f, 0.3f, 2};
    SPEAKER_MODEL_SET speaker{1};
    const qelTweakEntry entries[] = {entryOf(QEL_TWEAK_MIKING, &mike), entryOf(QEL_TWEAK_CABINETBOX, &cabinet),
                                     entryOf(QEL_TWEAK_SPEAKERS, &cabinet, &speaker)};
    for (const qelTweakEntry& e : entries) {
        // A new engine for each entry, because the steps delete its module.
        qeltest::TestEngine<float, 0> engine;
        engine.insertModuleLast(qeltest::TestEngine<float, 0>::kPass);
        Zed_miscCoreAccess* module = engine.getModules()[0];
        bool endedByGuard = false;
        tweaktest::ModalAnswer answer([&](wxDialog& d) {
            // Each editor gets a pending change before the module goes; without one, a wrongly
            // written record would look the same as an untouched one.
            if (auto* m = dynamic_cast<TweakModuleMiking*>(&d)) choose(m->modelList, "SX57");
            if (auto* s = dynamic_cast<TweakModuleSpeakers*>(&d)) choose(s->countList, "4 speakers");
            if (auto* c = dynamic_cast<TweakModuleCabinetBox*>(&d)) c->widthSlider->setValue(30.0f);
            engine.deleteModule(module);
            // Read right after deleteModule, so the removal itself must have ended the modal loop,
            // not the Close() below or the hook.
            endedByGuard = !d.IsModal();
            // The close box of a released editor writes nothing.
            d.Close();
        });
        EXPECT_EQ(qelOpenCabinetTweak(frame, module, e), qelCabinetTweakOutcome::ModuleRemoved) << e.kind;
        EXPECT_TRUE(endedByGuard) << e.kind;
    }
    EXPECT_EQ(mike.present, 0);
    EXPECT_EQ(mike.model, 5);
    EXPECT_EQ(cabinet.speakers, 2);
    EXPECT_EQ(cabinet.width.raw(), 0.6f);
    EXPECT_EQ(speaker.speakerType, 1);
}

TEST_F(CabinetEditors, Screenshots)
{
    CABINETBOX_SET cabinet{0.5f, 0.6f, 0.3f, 2};
    SPEAKER_MODEL_SET speaker{3};
    MIKING_SET mike{1.0f, 0.3f, 1.2f, 1, 8};
    // The steps end none of these dialogs; the hook cancels them after the grab. Only the saving
    // of the picture is checked, not what it shows.
    open<TweakModuleCabinetBox>(entryOf(QEL_TWEAK_CABINETBOX, &cabinet), [&](TweakModuleCabinetBox& d) {
        EXPECT_TRUE(tweaktest::grab(&d, "cabinet_size_editor.png"));
    });
    open<TweakModuleSpeakers>(entryOf(QEL_TWEAK_SPEAKERS, &cabinet, &speaker), [&](TweakModuleSpeakers& d) {
        EXPECT_TRUE(tweaktest::grab(&d, "speaker_editor.png"));
    });
    open<TweakModuleMiking>(entryOf(QEL_TWEAK_MIKING, &mike), [&](TweakModuleMiking& d) {
        EXPECT_TRUE(tweaktest::grab(&d, "microphone_editor.png"));
    });
}

}  // namespace

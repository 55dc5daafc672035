/*
 * Builds the label panel shared by both splitter modules and registers the factories of all three
 * splitter panels. A new panel stands for chain A; the utl_splitter_b factory marks it as chain B
 * straight after construction. The later set-up calls read that flag to choose the background
 * picture and the label text.
 */
#include "product/panels/utl/utl_splitter_a_gui.h"

#include "primitives/qelAudioPlugin/utl_splitter.h"
#include "primitives/qelStatic/qelStatic.h"

utl_splitter_a_gui::utl_splitter_a_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module,
                                       Zed_miscNativeAccess* engine, const wxPoint& position)
    : qelModulePanel(editor, module, engine, position)
{
}

// Despite its form this is a setter: it changes the panel to chain B and returns true every time,
// so it must not be called as a query.
bool utl_splitter_a_gui::isSplitterB()
{
    chainB = true;
    return true;
}

wxString utl_splitter_a_gui::OnGetBackgroundBitmap()
{
    return chainB ? "utl_splitter_b_background.jpg" : "utl_splitter_a_background.jpg";
}

wxPoint utl_splitter_a_gui::getPreferredButtonPosition()
{
    return wxPoint(qelModulePanel::getPreferredButtonPosition().x, 4);
}

// The skin is loaded first because FindWindow() can only find controls that exist. A skin without
// the label control is accepted, and the result tells only whether loading worked.
bool utl_splitter_a_gui::OnCreatePanelAndControls()
{
    const bool loaded = loadSkinPanel("IDS_UTL_SPLITTER_GUI");
    const wxString label = wxString("Signal chain ") + (chainB ? "B" : "A");
    if (auto* say = dynamic_cast<qelStaticText*>(FindWindow(XRCID("IDS_SAY_CHAIN")))) say->setLabel(label);
    Layout();
    return loaded;
}

namespace {
qelPanelHandle* makeSplitterPanel(qelEditorLink* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                                  const qelPanelPosition& position, bool chainB)
{
    auto* panel = new utl_splitter_a_gui(qelEditorOf(editor), module, engine, wxPoint(position.x, position.y));
    if (chainB) panel->isSplitterB();
    return panel;
}
}  // namespace

void qvRegisterSplitterPanels()
{
    // The factory signature has no place for the chain, so each module name gets its own lambda
    // with the flag fixed in it.
    qelRegisterPanelFactory("utl_splitter_a",
                            [](qelEditorLink* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                               const qelPanelPosition& position) -> qelPanelHandle* {
                                return makeSplitterPanel(editor, module, engine, position, false);
                            });
    qelRegisterPanelFactory("utl_splitter_b",
                            [](qelEditorLink* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                               const qelPanelPosition& position) -> qelPanelHandle* {
                                return makeSplitterPanel(editor, module, engine, position, true);
                            });
    qelRegisterModulePanel<utl_splitter_merge_gui>("utl_splitter_merge");
}

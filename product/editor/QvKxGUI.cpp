/*
 * Builds the editor window from an XML skin and plugs the GUI parts into the engine library
 * through function pointers. The setup functions come first: they register XML handlers, panels
 * and dialogs. Later makeEditor is called through its pointer and either puts up a notice or
 * constructs a QvZedGUI. The constructor loads the skin and two bitmaps, while the window itself
 * is made in OnCreatePanel. The XML resource object and the once-only flags belong to the whole
 * process, so every new editor reloads the skin for all of it.
 */
#include "product/editor/QvKxGUI.h"
#include "product/editor/chainHeaderPanel.h"

#include "primitives/qelAudioPlugin/gui/autoParamMidiMap.h"
#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "primitives/qelAudioPlugin/gui/qelMessageDialog.h"
#include "primitives/qelMessageGui/qelMessageGui.h"
#include "primitives/qelAudioPlugin/gui/qelMissingDataPanel.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelConvolver/qelFftConv.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelSimpleProgress/qelSimpleProgress.h"
#include "primitives/qelSplash/qelSplash.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelStatic/qelStatic.h"
#include "primitives/qelTextDisplay/qelTextDisplay.h"
#include "product/engine/QvKxNative.h"
#include "product/panels/frame/qvAmpPanel.h"
#include "product/panels/fx/qvFxPanels.h"
#include "product/panels/tweak/tweakModuleDialog.h"
#include "product/panels/utl/qvCircuitToolPanels.h"
#include "product/panels/fx/qvImpulsePanels.h"
#include "product/panels/fx/qvStompPanels.h"
#include "product/panels/utl/qvUtilityPanels.h"
#include "product/panels/utl/utl_fanalyzer_gui.h"
#include "product/panels/utl/utl_splitter_a_gui.h"
#include "product/panels/vsthost/vsthost_gui.h"
#include "primitives/qelVSThost/gui/qelVSTEditorProxy.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/xrc/xh_all.h>
#include <wx/xrc/xmlres.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
// One spelling per file: the resource loader matches loaded files by their name.
wxString skinFile(const char* name)
{
    wxFileName file(wxString::FromUTF8(g_resourceDirectory.c_str()) + "/skins/" + name);
    // Dots are resolved and the path made absolute, so "/opt/app/./res" gives
    // "/opt/app/res/skins/skin.xrc". Load and unload must both take their path from here, or an
    // unload would miss the file.
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return file.GetFullPath();
}
// The loader keeps a file under its URL once file-system handlers are installed,
// under its plain name otherwise.
void unloadSkinFile(const wxString& path)
{
    wxXmlResource* res = wxXmlResource::Get();
    // Unload returns false for a name it does not know, so trying both spellings does no harm.
    res->Unload(path);
    res->Unload(wxFileSystem::FileNameToURL(wxFileName(path)));
}
}  // namespace

// Reached both from qvInstallEditorGui and from each QvZedGUI constructor. The flag makes later
// calls return at once, since the resource object would otherwise collect a second set of
// handlers. The flag has no lock, so calls belong on the GUI thread.
void qvAddSkinXmlHandlers()
{
    static bool added = false;
    if (added) return;
    added = true;
    wxXmlResource* res = wxXmlResource::Get();
    QELC_LOG(QLS_VERBOSE, "Adding xml handlers...");
    res->AddHandler(new wxBitmapXmlHandler);
    res->AddHandler(new wxMenuXmlHandler);
    res->AddHandler(new wxMenuBarXmlHandler);
    res->AddHandler(new wxDialogXmlHandler);
    res->AddHandler(new wxSizerXmlHandler);
    res->AddHandler(new wxStdDialogButtonSizerXmlHandler);
    res->AddHandler(new wxButtonXmlHandler);
    res->AddHandler(new wxStaticTextXmlHandler);
    res->AddHandler(new wxStaticBoxXmlHandler);
    res->AddHandler(new wxStaticBitmapXmlHandler);
    res->AddHandler(new wxListCtrlXmlHandler);
    res->AddHandler(new wxCheckListBoxXmlHandler);
    res->AddHandler(new wxChoiceXmlHandler);
    res->AddHandler(new wxSliderXmlHandler);
    res->AddHandler(new wxGaugeXmlHandler);
    res->AddHandler(new wxCheckBoxXmlHandler);
    res->AddHandler(new wxScrollBarXmlHandler);
    res->AddHandler(new wxRadioBoxXmlHandler);
    res->AddHandler(new wxRadioButtonXmlHandler);
    res->AddHandler(new wxComboBoxXmlHandler);
    res->AddHandler(new wxTextCtrlXmlHandler);
    res->AddHandler(new wxListBoxXmlHandler);
    res->AddHandler(new wxUnknownWidgetXmlHandler);
    res->AddHandler(new wxGenericDirCtrlXmlHandler);
    res->AddHandler(new wxFrameXmlHandler);
    // Image handlers are added only when none is present for the type, because other start-up code
    // may have registered them already. wxImage takes ownership of what it is given.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) {
        auto* jpeg = new wxJPEGHandler;
        jpeg->SetName("JPEG file");
        jpeg->SetExtension("jpg");
        jpeg->SetMimeType("image/jpeg");
        wxImage::AddHandler(jpeg);
    }
    QELC_LOG(QLS_VERBOSE, "Loading custom XML handlers...");
    // The resource object asks its handlers in the order they were added and uses the first that
    // accepts a node, so these come after the stock ones.
    res->AddHandler(new qelSliderXmlHandler);
    res->AddHandler(new qelKnobXmlHandler);
    res->AddHandler(new qelStaticTextXmlHandler);
    res->AddHandler(new qelPushButtonXmlHandler);
    res->AddHandler(new qelGraphXmlHandler);
    res->AddHandler(new qelTextDisplayXmlHandler);
    res->AddHandler(new qelStaticBitmapXmlHandler);
    res->AddHandler(new qelSimpleProgressXmlHandler);
    res->AddHandler(new qelDropDownXmlHandler);
    res->AddHandler(new qelFilmStripControlXmlHandler);
    res->AddHandler(new qelPerspectiveButtonXmlHandler);
    res->AddHandler(new qelFilmStripControl2XmlHandler);
    res->AddHandler(new wxPanelXmlHandler2);
}

wxBEGIN_EVENT_TABLE(QvZedGUI, qelGenericGUI)
    EVT_SIZE(QvZedGUI::OnSize)
    EVT_MOVE(QvZedGUI::OnMove)
    EVT_SCROLL(QvZedGUI::OnScrollbar)
wxEND_EVENT_TABLE()

QvZedGUI::QvZedGUI(Zed_miscNativeAccess* engine, wxWindow* parent) : qelGenericGUI(engine, parent)
{
    QSCOPE("QvZedGUI");
    QELC_LOG(QLS_VERBOSE, "this = %p, m_pZedPlugin = %p, pParent = %p", static_cast<void*>(this),
             static_cast<void*>(engine), static_cast<void*>(parent));
    // Has to come before the skin is used: a node whose class has no handler cannot be turned into
    // a window.
    qvAddSkinXmlHandlers();
    QELC_LOG(QLS_VERBOSE, "Finished adding xml handlers. Loading xrc file...");
    wxXmlResource* res = wxXmlResource::Get();
    const wxString primary = skinFile("QuovaneKx.xrc");
    const wxString fallback = skinFile("skin.xrc");
    // A file loaded before (an earlier editor) is loaded afresh, never twice; one
    // an earlier editor loaded from another folder is let go (the loader would
    // otherwise look for it again, also once it is gone).
    static wxString lastLoaded;
    if (!lastLoaded.empty()) unloadSkinFile(lastLoaded);
    unloadSkinFile(primary);
    unloadSkinFile(fallback);
    // The existence test comes first so that a missing primary file leads quietly to the fallback
    // instead of a loader error.
    bool loaded = wxFileExists(primary) && res->Load(primary);
    lastLoaded = loaded ? primary : wxString();
    if (!loaded) {
        // The primary may exist and still fail to parse. It is dropped again before the fallback
        // loads, so that nothing of it stays registered beside skin.xrc.
        unloadSkinFile(primary);
        loaded = wxFileExists(fallback) && res->Load(fallback);
        if (loaded) lastLoaded = fallback;
    }
    QELC_LOG(QLS_STATUS, "XRC file(s) load = %s", loaded ? "Ok" : "Failed!");
    // Construction goes on after this message. An editor made through makeEditor gets here when a
    // skin file exists but cannot be loaded, as a missing one is caught there.
    if (!loaded) qelMessage(516, "Please reinstall program.\nCould not load resource file.");
    QELC_LOG(QLS_VERBOSE, "Loading 'empty bitmaps'...");
    // Both bitmaps are owned by this object and deleted in its destructor, though the pointers are
    // inherited members.
    m_pEmptyAbove = new qelBitmap(skinFile("empty_above.jpg"), wxBITMAP_TYPE_ANY);
    m_pEmptyBelow = new qelBitmap(skinFile("empty_below.jpg"), wxBITMAP_TYPE_ANY);
    QELC_LOG(QLS_VERBOSE, "Loading 'empty bitmaps' done.");
}

QvZedGUI::~QvZedGUI()
{
    QSCOPE("~QvZedGUI");
    // Runs while both bitmaps still exist; the deletes must stay after it.
    releaseFillerImages();
    delete m_pEmptyAbove;
    delete m_pEmptyBelow;
    // The base class destructor runs after this one and shares these pointers, so it must find
    // them null.
    m_pEmptyAbove = nullptr;
    m_pEmptyBelow = nullptr;
}

// Second stage of construction: until Create has run there is no native window, so the scroll bar
// and panels cannot be made in the constructor.
bool QvZedGUI::OnCreatePanel()
{
    int width = 0;
    int height = 0;
    // The width covers the rack plus the scroll bar. A width of QEL_PANEL_WIDTH + 16 would leave a
    // bar 16 pixels wide at x = QEL_PANEL_WIDTH.
    m_pZedPlugin->getGUISize(width, height);
    Create(m_pParentWindow, wxID_ANY, wxPoint(0, 0), wxSize(width, height), wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    Show();
    // As wide as getGUISize leaves room for beside the rack.
    m_pScrollBar = new wxScrollBar(this, wxID_ANY, wxPoint(QEL_PANEL_WIDTH, 0),
                                   wxSize(width - QEL_PANEL_WIDTH, m_pZedPlugin->getCurrentUnitHeight() * QEL_SLOT_HEIGHT),
                                   wxSB_VERTICAL, wxDefaultValidator, "scrollBar");
    // Position 0, thumb 16, range 50, page 15. The thumb position therefore runs from 0 to 50 - 16
    // = 34.
    m_pScrollBar->SetScrollbar(0, 16, 50, 15, true);
    SetBackgroundColour(wxColour(0, 0, 0));
    // Kept last, so that the window and its scroll bar exist when the panels are set up.
    refreshModuleConfiguration(true);
    return true;
}

void QvZedGUI::OnRefreshGUI()
{
    // Refresh merely marks the window as needing paint; Update then paints it before returning.
    Refresh(true);
    Update();
}

qelModulePanel* QvZedGUI::createHeaderPanel(wxPoint& position)
{
    // The core pointer is null because the header acts on the whole chain through the engine and
    // not on one module.
    return new chainHeaderPanel(this, nullptr, m_pZedPlugin, position);
}

void QvZedGUI::OnSize(wxSizeEvent& event)
{
    QELC_LOG(QLS_STATUS, "QvZedGUI (re)sized: %d x % d", event.GetSize().x, event.GetSize().y);
    event.Skip();
}

void QvZedGUI::OnMove(wxMoveEvent& event)
{
    const wxSize size = GetSize();
    QELC_LOG(QLS_STATUS, "QvZedGUI moved: %d , % d. Size is %d x %d", event.GetPosition().x, event.GetPosition().y,
             size.x, size.y);
    event.Skip();
}

void QvZedGUI::OnScrollbar(wxScrollEvent& event)
{
    // Scroll events are command events and travel up from child windows, so a knob or slider in a
    // panel can also end up here. Those are skipped on, and only the editor's own bar moves the
    // rack.
    if (event.GetEventObject() != m_pScrollBar || m_pScrollBar == nullptr) {
        event.Skip();
        return;
    }
    // The sign is turned because the content moves against the thumb: a thumb at 3 gives a scroll
    // position of -3.
    updateScrollPosition(-m_pScrollBar->GetThumbPosition(), true, true);
}

// ---------------------------------------------------------------------------
// Start-up of the GUI library.

namespace {

// Without its skin every part of the editor would ask for a file that is not
// there: its window says what is missing instead, and there is no editor link.
qelEditorLink* makeEditor(Zed_miscNativeAccess* engine, wxWindow* parent)
{
    const wxString missing = qvMissingEditorData();
    if (!missing.empty()) {
        QELC_LOG(QLS_ERROR, "%s", missing.utf8_str().data());
        new qelMissingDataPanel(parent, missing);
        return nullptr;
    }
    return new QvZedGUI(engine, parent);
}

wxString chooseFile(bool forSaving, const wxString& title, const wxString& suffix)
{
    // Before any top window exists the parent stays null and the dialog opens without an owner.
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    wxWindow* parent = top != nullptr ? wxGetTopLevelParent(top) : nullptr;
    qelFileSelector selector(parent, 10000, title, wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    wxArrayString suffixes;
    suffixes.Add(suffix);
    if (forSaving)
        selector.SetupSave(wxGetHomeDir(), wxString(), suffixes, title);
    else
        selector.SetupLoad(wxGetHomeDir(), wxString(), suffixes, title);
    // The call blocks until the dialog closes. The selector lives on the stack, so its result is
    // returned by value.
    selector.ShowModal();
    return selector.GetResult();
}

// Defers the load to the GUI thread's event loop. The engine may be destroyed before the queued
// call runs, so the shared life flag travels with it and is read before the engine pointer is
// touched. Without an application object the request is dropped.
void postProgramChange(Zed_miscNativeAccess* engine, qelEngineLife life, int program)
{
    if (wxTheApp == nullptr) return;
    wxTheApp->CallAfter([engine, life = std::move(life), program] {
        if (life->load()) engine->loadProgram(program);
    });
}

void showConvolverNotice(const std::string& text)
{
    if (wxTheApp == nullptr) return;
    // The text is captured by value because the caller's string may be gone when the queued call
    // runs.
    wxTheApp->CallAfter([text] {
        // The cast gives null both for no top window and for one that is not an editor; the plain
        // message box then takes over, with the text passed as an argument so that a percent sign
        // in it is not read as a format.
        qelGenericGUI* editor = dynamic_cast<qelGenericGUI*>(wxTheApp->GetTopWindow());
        if (editor != nullptr)
            editor->showMessage(QEL_MB_OK | QEL_MB_ICON_INFORMATION, wxString::FromUTF8(text.c_str()));
        else
            qelMessage(QEL_MB_OK, "%s", text.c_str());
    });
}

// The engine exists as a float and a double instantiation with no common accessor used here, so
// both are tried. The pointer refers to the engine's own list and must not outlive the engine.
// Null means neither type matched, and chooseModule then answers -1.
const std::vector<MODULE_CORE_CATEGORIES>* categoriesOf(Zed_miscNativeAccess* engine)
{
    if (auto* e = dynamic_cast<QvKxNative<float, 0>*>(engine)) return &e->getModuleCategories();
    if (auto* e = dynamic_cast<QvKxNative<double, 1>*>(engine)) return &e->getModuleCategories();
    return nullptr;
}

// Whether the catalogue module names a default cabinet: asked of a module made
// once for the question (not prepared), and remembered for the process.
template <typename Engine>
bool namesDefaultCabinet(Engine& engine, const std::string& name)
{
    // Statics in a template exist once per instantiation, so the float and double engines keep
    // separate maps and locks.
    static std::mutex guard;
    static std::map<std::string, bool> known;
    // Held while the module is made as well, so two callers asking for the same name do not both
    // build it.
    std::lock_guard<std::mutex> lock(guard);
    if (auto found = known.find(name); found != known.end()) return found->second;
    std::unique_ptr<typename Engine::Module> module(engine.createNewModule(name.c_str()));
    // A module that could not be made counts as naming no cabinet, and that answer is remembered
    // too.
    const bool names = module != nullptr && !module->prefersDefaultCabinet().empty();
    known[name] = names;
    return names;
}

// The result runs parallel to cores: entry i answers for cores[i]. Entries stay false for an
// engine of neither type. The first call makes one module per distinct name, later ones read the
// map.
std::vector<bool> cabinetNamers(Zed_miscNativeAccess* engine, const std::vector<MODULE_CORE_INFO>& cores)
{
    std::vector<bool> names(cores.size(), false);
    for (size_t i = 0; i < cores.size(); ++i) {
        if (auto* e = dynamic_cast<QvKxNative<float, 0>*>(engine)) names[i] = namesDefaultCabinet(*e, cores[i].name);
        else if (auto* d = dynamic_cast<QvKxNative<double, 1>*>(engine)) names[i] = namesDefaultCabinet(*d, cores[i].name);
    }
    return names;
}

int chooseModule(wxWindow* parent, Zed_miscNativeAccess* engine, const std::vector<MODULE_CORE_INFO>& cores,
                 int startCategory)
{
    const std::vector<MODULE_CORE_CATEGORIES>* categories = categoriesOf(engine);
    if (categories == nullptr) return -1;
    chooseModuleDialog dialog(parent, 10004, wxGetTranslation("Modules"), wxDefaultPosition, wxSize(-1, 512),
                              wxDEFAULT_DIALOG_STYLE);
    // Set before the lists are loaded, so the flags are there when the entries are built.
    dialog.setNamesDefaultCabinet(cabinetNamers(engine, cores));
    dialog.loadCategoriesAndModules(*categories, cores, startCategory);
    dialog.ShowModal();
    return dialog.getSelectedModule();
}

int screenHeight()
{
    // Asks for display 0, whichever screen the editor is on.
    return wxDisplay(0u).GetGeometry().GetHeight();
}

}  // namespace

void qvInstallEditorGui()
{
    qelInstallSkinnedMessages();
    // The editor constructor calls this again; whichever call comes first does the work.
    qvAddSkinXmlHandlers();
    qelSetModuleChooser(&chooseModule);
    qelSetEditorFactory(&makeEditor);
    qelSetFileChooser(&chooseFile);
    qelSetProgramChangePoster(&postProgramChange);
    qelSetConvolverNoticeSink(&showConvolverNotice);
    qelSetScreenHeightProvider(&screenHeight);
    qelInstallAboutWindow();
    qvRegisterSplitterPanels();
    qvRegisterAmpPanels();
    qvRegisterFxPanels();
    qvRegisterCircuitToolPanels();
    qelSetTweakDialogOpener(&qvOpenTweakWindow);
    qvRegisterImpulsePanels();
    qvRegisterStompPanels();
    qvRegisterUtilityPanels();
    qvRegisterAnalyserPanel();
    qvRegisterVsthostPanel();
    qelInstallVSTHostGui();
    qelInstallMidiMapDialog();
}

// An empty result is the sign that the editor can be built, and makeEditor branches on it. Either
// skin file is enough, and only existence is tested, not whether the file parses.
wxString qvMissingEditorData()
{
    if (wxFileExists(skinFile("QuovaneKx.xrc")) || wxFileExists(skinFile("skin.xrc"))) return wxString();
    const std::string where = qelMissingFactoryData({"skins/QuovaneKx.xrc", "banks/0.bank"});
    return wxString::FromUTF8("The editor cannot be shown: its data is missing.\n\n" + where +
                              "\n\nPut the share/quovane folder that comes with the plug-in in one of those places, "
                              "or its content in the shared folder. Sound is processed meanwhile.");
}

void qvInstallPluginEditorGuiOnce()
{
    static bool installed = false;
    if (installed) return;
    // Comes first so that the FindHandler tests in qvAddSkinXmlHandlers see the handlers
    // registered here.
    qelRegisterImageHandlers();
    // Must precede the poster reset below, because it installs postProgramChange and would
    // otherwise put it back.
    qvInstallEditorGui();
    // A host pumps the toolkit's events only while it idles an open editor: a
    // MIDI program change posted there could wait for ever. The engine's
    // program worker loads it, and the wrapper tells the host.
    qelSetProgramChangePoster(nullptr);
    qelSetGuestOfHost(true);
    // Set last, so an exception on the way leaves the flag clear and the next call starts again.
    installed = true;
}

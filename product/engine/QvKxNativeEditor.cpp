// The product engine's editor glue: the editor's size, building and tearing
// it down through the installed factory, and the tweak window.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

#include <mutex>

namespace {
constexpr int kScrollBarWidth = 16;  // the editor leaves room for a vertical scroll bar
}  // namespace

// ---------------------------------------------------------------------------
// Editor and tweak window.

// The editor is built on the GUI thread without holding the engine's lock: the
// audio path would wait for the whole build. Every engine call of the build takes
// the lock for its own short read; each module panel is built while the engine
// keeps its module from being disposed of (getModuleGUI).
template <typename T, int Q>
qelEditorLink* QvKxNative<T, Q>::createGUI(wxWindow* parent)
{
    QSCOPE("createGUI");
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        if (this->editor != nullptr) {
            QELC_LOG(QLS_VERBOSE, "Returning existing m_pGUI");
            return this->editor;
        }
    }
    QELC_LOG(QLS_VERBOSE, "Creating new m_pGUI");
    qelEditorLink* created = OnCreateGUI(parent);
    if (created != nullptr) created->refreshEditor();
    return created;
}

template <typename T, int Q>
qelEditorLink* QvKxNative<T, Q>::OnCreateGUI(wxWindow* parent)
{
    const qelEditorFactory factory = qelGetEditorFactory();
    if (factory == nullptr) {
        QELC_LOG(QLS_ERROR, "No editor factory installed: no editor");
        return nullptr;
    }
    qelEditorLink* created = factory(this, parent);
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        this->setEditor(created);
    }
    if (created != nullptr) created->createPanel();
    return created;
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnDestroyGUI()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    qelEditorLink* current = this->editor;
    if (current != nullptr) current->destroyEditor();
    this->setEditor(nullptr);
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnRefreshGUI()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    if (this->editor != nullptr) this->editor->refreshEditor();
}

template <typename T, int Q>
qelPanelHandle* QvKxNative<T, Q>::getChainHeaderGUI()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    return this->editor != nullptr ? this->editor->getChainHeader() : nullptr;
}

template <typename T, int Q>
bool QvKxNative<T, Q>::openModuleTweak(Zed_miscCoreAccess* module)
{
    if (tweakWindowOpen) return true;
    tweakWindowOpen = true;
    {
        QSCOPE("openModuleTweak");
        qelOpenTweakDialog(module, this);
    }
    tweakWindowOpen = false;
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::getGUISize(int& width, int& height)
{
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        applyAllOptions();
        currentUnitHeight = unitHeightOption;
    }
    QELC_LOG(QLS_STATUS, "Using module height of %d modules", currentUnitHeight);
    width = 750 + kScrollBarWidth;
    height = 64 * currentUnitHeight;
}

template class QvKxNative<float, 0>;
template class QvKxNative<double, 1>;

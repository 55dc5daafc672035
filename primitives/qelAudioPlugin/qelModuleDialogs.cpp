#include "primitives/qelAudioPlugin/qelModuleDialogs.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// One registry for the process: links are few and short-lived.
struct Registry {
    std::recursive_mutex mutex;
    std::condition_variable_any writersDone;
    std::vector<qelModuleDialogLink*> links;
};

Registry& registry()
{
    static Registry r;
    return r;
}

}  // namespace

qelModuleDialogLink::~qelModuleDialogLink() { detachFromModule(); }

void qelModuleDialogLink::attach(Zed_miscCoreAccess* target)
{
    detachFromModule();
    if (target == nullptr) return;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    module = target;
    detached = false;
    r.links.push_back(this);
}

void qelModuleDialogLink::detachFromModule()
{
    Registry& r = registry();
    std::unique_lock<std::recursive_mutex> lock(r.mutex);
    r.writersDone.wait(lock, [this] { return writers == 0; });
    r.links.erase(std::remove(r.links.begin(), r.links.end(), this), r.links.end());
    module = nullptr;
}

Zed_miscCoreAccess* qelModuleDialogLink::boundModule() const
{
    std::lock_guard<std::recursive_mutex> lock(registry().mutex);
    return module;
}

bool qelModuleDialogLink::isAttached() const
{
    std::lock_guard<std::recursive_mutex> lock(registry().mutex);
    return module != nullptr && !detached;
}

bool qelModuleDialogLink::isDetached() const
{
    std::lock_guard<std::recursive_mutex> lock(registry().mutex);
    return detached;
}

bool qelModuleDialogLink::write(const std::function<void()>& change)
{
    Registry& r = registry();
    Zed_miscCoreAccess* target = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        if (detached || module == nullptr) return false;
        // A counted writer keeps the module alive: its release waits for us.
        target = module;
        ++writers;
    }
    // Section and count are given back however the change ends.
    struct Release {
        Registry& r;
        Zed_miscCoreAccess* target;
        int& writers;
        bool inSection = false;
        ~Release()
        {
            if (inSection) target->leaveGUISection();
            {
                std::lock_guard<std::recursive_mutex> lock(r.mutex);
                --writers;
            }
            r.writersDone.notify_all();
        }
    } release{r, target, writers};
    target->enterGUISection();
    release.inSection = true;
    bool live = false;
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        live = !detached;
    }
    // Links are marked inside the same section: a removal cannot slip in
    // between this check and the change.
    if (live) change();
    return live;
}

void qelReleaseModuleDialogs(Zed_miscCoreAccess* module)
{
    if (module == nullptr) return;
    Registry& r = registry();
    std::vector<qelModuleDialogLink*> released;
    // Marked inside the module's GUI section, so no write is between its check and its change.
    module->enterGUISection();
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        for (qelModuleDialogLink* link : r.links)
            if (link->module == module && !link->detached) {
                link->detached = true;
                released.push_back(link);
            }
    }
    module->leaveGUISection();
    if (released.empty()) return;
    // A writer that counted itself before the mark still leaves the section. The
    // registry stays locked while the dialogs are told, so none is destroyed meanwhile.
    std::unique_lock<std::recursive_mutex> lock(r.mutex);
    r.writersDone.wait(lock, [&] {
        return std::all_of(released.begin(), released.end(), [](qelModuleDialogLink* l) { return l->writers == 0; });
    });
    for (qelModuleDialogLink* link : released) link->onModuleRemoved();
}

int qelModuleDialogCount(Zed_miscCoreAccess* module)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return static_cast<int>(std::count_if(r.links.begin(), r.links.end(), [&](qelModuleDialogLink* l) {
        return l->module == module && !l->detached;
    }));
}

// A GTK 2 host, as Ardour and Qtractor are: its main loop runs, and QuovaneVST.so
// (through dlopen and its AEffect only) opens its editors in the host's GTK 2
// windows, idled from a timeout of that loop; a window of the host's own follows.
// As Ardour does, the host can also hand the editor a plain X11 window of its own
// that a GtkSocket embeds; there the mouse drags a knob.
#include "qvHostScenario.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

class Gtk2Toolkit : public qvhost::HostToolkit {
public:
    // socketed: the editor's window is a plain X11 window in a GtkSocket, as Ardour's is;
    // transient: the editor's window is a utility window transient for the host's
    // own window, as Ardour's plug-in window is for its main window.
    explicit Gtk2Toolkit(bool socketed = false, bool transient = false) : socketed(socketed), transient(transient) {}
    ~Gtk2Toolkit() override
    {
        closeEditorWindow();
        closeOwnWindow();
        if (plugDisplay != nullptr) XCloseDisplay(plugDisplay);
    }
    unsigned long openEditorWindow(const std::string& title, int width, int height) override
    {
        editor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(editor), title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(editor), FALSE);
        gtk_widget_set_size_request(editor, width, height);
        if (transient && own != nullptr) {
            gtk_window_set_type_hint(GTK_WINDOW(editor), GDK_WINDOW_TYPE_HINT_UTILITY);
            gtk_window_set_transient_for(GTK_WINDOW(editor), GTK_WINDOW(own));
        }
        if (!socketed) {
            gtk_widget_show(editor);
            return xid(editor);
        }
        // Made on a connection of its own, as Ardour's editor thread makes it: a
        // socket takes only another client's window into its save-set.
        if (plugDisplay == nullptr) plugDisplay = XOpenDisplay(nullptr);
        if (plugDisplay == nullptr) return 0;
        Display* dpy = plugDisplay;
        plug = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
        // What Ardour's window asks for: the editor's resizes, and the clicks and drags too.
        XSelectInput(dpy, plug, SubstructureNotifyMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask |
                                    ExposureMask);
        XSync(dpy, False);
        GtkWidget* socket = gtk_socket_new();
        gtk_container_add(GTK_CONTAINER(editor), socket);
        gtk_widget_show_all(editor);
        gtk_socket_add_id(GTK_SOCKET(socket), plug);
        return plug;
    }
    void resizeEditorWindow(int width, int height) override
    {
        gtk_widget_set_size_request(editor, width, height);
        gtk_window_resize(GTK_WINDOW(editor), width, height);
        if (plug != 0) {
            XResizeWindow(plugDisplay, plug, unsigned(width), unsigned(height));
            XFlush(plugDisplay);
        }
    }
    void showEditorWindow(bool shown) override
    {
        if (editor == nullptr) return;
        if (shown)
            gtk_widget_show(editor);
        else
            gtk_widget_hide(editor);
    }
    void closeEditorWindow() override
    {
        destroy(editor);
        plug = 0;  // the socket's window took it along
    }
    unsigned long openOwnWindow(const std::string& title, const std::string& text) override
    {
        own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(own), title.c_str());
        gtk_container_set_border_width(GTK_CONTAINER(own), 24);
        gtk_container_add(GTK_CONTAINER(own), gtk_label_new(text.c_str()));
        g_signal_connect(own, "key-press-event", G_CALLBACK(&onOwnKey), this);
        gtk_widget_show_all(own);
        return xid(own);
    }
    void closeOwnWindow() override { destroy(own); }
    int ownWindowSaveKeys() const override { return saveKeys; }
    void runLoop(qvhost::LoopClient& client) override
    {
        this->client = &client;
        g_timeout_add(guint(client.periodMs()), &onTimeout, this);
        gtk_main();
    }
    void quit() override { gtk_main_quit(); }

private:
    static gboolean onTimeout(gpointer self)
    {
        auto* toolkit = static_cast<Gtk2Toolkit*>(self);
        // The plug window's events are read, as Ardour's editor thread reads them.
        if (toolkit->plugDisplay != nullptr)
            for (XEvent event; XPending(toolkit->plugDisplay) > 0;) XNextEvent(toolkit->plugDisplay, &event);
        return toolkit->client->tick() ? TRUE : FALSE;
    }
    static gboolean onOwnKey(GtkWidget*, GdkEventKey* event, gpointer self)
    {
        if ((event->keyval == GDK_s || event->keyval == GDK_S) && (event->state & GDK_CONTROL_MASK) != 0)
            ++static_cast<Gtk2Toolkit*>(self)->saveKeys;
        return FALSE;
    }
    static unsigned long xid(GtkWidget* window)
    {
        gtk_widget_realize(window);
        GdkWindow* gdkWindow = gtk_widget_get_window(window);
        return gdkWindow != nullptr ? GDK_WINDOW_XID(gdkWindow) : 0;
    }
    static void destroy(GtkWidget*& window)
    {
        if (window != nullptr) gtk_widget_destroy(window);
        window = nullptr;
    }
    bool socketed;
    bool transient;
    int saveKeys = 0;
    qvhost::LoopClient* client = nullptr;
    GtkWidget* editor = nullptr;
    Display* plugDisplay = nullptr;
    unsigned long plug = 0;
    GtkWidget* own = nullptr;
};

TEST(Gtk2Host, TwoInstancesWithTheirEditorsThenAWindowOfItsOwn)
{
    Gtk2Toolkit toolkit;
    qvhost::runHostTest("Quovane GTK 2 host", toolkit, QUOVANE_VST_SO);
}

TEST(Gtk2Host, AMouseDragTurnsAKnobOfTheEditorInASocketWhileTheHostPlays)
{
    Gtk2Toolkit toolkit(true);
    qvhost::runDragTest("Quovane GTK 2 socket host", toolkit, QUOVANE_VST_SO);
}

// As in Ardour: a main window, and the plug-in window with the editor in its
// socket. The cabinet's file dialog stays with the plug-in window as the host's
// windows are clicked, ends with it when it is hidden (the editor shown again
// takes a drag), and the host's idle calls never wait for the dialog or for a
// stopped helper.
TEST(Gtk2Host, TheCabinetsFileDialogStaysWithThePluginWindowAndTheIdleCallsNeverWaitForIt)
{
    Gtk2Toolkit toolkit(true);
    qvhost::runDialogTest("Quovane GTK 2 dialog host", toolkit, QUOVANE_VST_SO);
}

// The same with the plug-in window transient for the main window, as Ardour makes
// it: the dialog, transient for the plug-in window, is in the main window's
// transient tree, and a click on the main window still gives it the keyboard
// (ctrl+s saves) while the dialog keeps the editor blocked and stays over the
// plug-in window.
TEST(Gtk2Host, WithThePluginWindowTransientForTheMainWindowAClickThereGivesItTheKeys)
{
    Gtk2Toolkit toolkit(true, true);
    qvhost::runDialogTest("Quovane GTK 2 transient dialog host", toolkit, QUOVANE_VST_SO, true);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "GTK 2 found no display\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}

namespace {

// The GTK 2 host that says how long its longest timer tick (its host calls) took.
class TimedGtk2Toolkit : public Gtk2Toolkit {
public:
    void runLoop(qvhost::LoopClient& client) override
    {
        this->client = &client;
        g_timeout_add(guint(client.periodMs()), &onTick, this);
        gtk_main();
        std::printf("longest tick of the host's timer (its host calls): %.1f ms\n", longestMs);
    }

private:
    static gboolean onTick(gpointer self)
    {
        auto* toolkit = static_cast<TimedGtk2Toolkit*>(self);
        const auto start = std::chrono::steady_clock::now();
        const bool more = toolkit->client->tick();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        toolkit->longestMs = std::max(toolkit->longestMs, took.count());
        return more ? TRUE : FALSE;
    }
    qvhost::LoopClient* client = nullptr;
    double longestMs = 0.0;
};

// The plug-in and its helper alone in ~/.vst, without their data: the whole walk
// goes on with no window of the helper's own (no box waits for a person), and the
// helpers of instances the host leaves open end with the host, also one whose
// editor has a modal dialog open.
TEST(Gtk2Host, ABareCopyWalksWithoutABoxAndItsHelperEndsWithItsHost)
{
    qvhost::runBareCopyHostTest(QUOVANE_VST_SO, "Gtk2Host.BareCopyHostProcess");
}

// The host process of the test above, which runs it alone.
TEST(Gtk2Host, BareCopyHostProcess)
{
    const char* plugin = std::getenv("QUOVANE_BARE_COPY_PLUGIN");
    const char* full = std::getenv("QUOVANE_FULL_COPY_PLUGIN");
    const char* report = std::getenv("QUOVANE_BARE_COPY_REPORT");
    if (plugin == nullptr || full == nullptr || report == nullptr)
        GTEST_SKIP() << "the host process of the bare-copy test, run by it";
    TimedGtk2Toolkit toolkit;
    qvhost::runBareCopyHost("Quovane GTK 2 host, bare copy", toolkit, plugin, full, report);
}

}  // namespace

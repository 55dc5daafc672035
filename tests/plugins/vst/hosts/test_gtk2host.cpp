// A GTK 2 host, as Ardour and Qtractor are: its main loop runs, and QuovaneVST.so
// (through dlopen and its AEffect only) opens its editors in the host's GTK 2
// windows, idled from a timeout of that loop; a window of the host's own follows.
#include "qvHostScenario.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

class Gtk2Toolkit : public qvhost::HostToolkit {
public:
    ~Gtk2Toolkit() override
    {
        closeEditorWindow();
        closeOwnWindow();
    }
    unsigned long openEditorWindow(const std::string& title, int width, int height) override
    {
        editor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(editor), title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(editor), FALSE);
        gtk_widget_set_size_request(editor, width, height);
        gtk_widget_show(editor);
        return xid(editor);
    }
    void resizeEditorWindow(int width, int height) override
    {
        gtk_widget_set_size_request(editor, width, height);
        gtk_window_resize(GTK_WINDOW(editor), width, height);
    }
    void closeEditorWindow() override { destroy(editor); }
    unsigned long openOwnWindow(const std::string& title, const std::string& text) override
    {
        own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(own), title.c_str());
        gtk_container_set_border_width(GTK_CONTAINER(own), 24);
        gtk_container_add(GTK_CONTAINER(own), gtk_label_new(text.c_str()));
        gtk_widget_show_all(own);
        return xid(own);
    }
    void closeOwnWindow() override { destroy(own); }
    void runLoop(qvhost::HostScenario& scenario) override
    {
        g_timeout_add(qvhost::HostScenario::kTickMs, &onTimeout, &scenario);
        gtk_main();
    }
    void quit() override { gtk_main_quit(); }

private:
    static gboolean onTimeout(gpointer scenario)
    {
        return static_cast<qvhost::HostScenario*>(scenario)->tick() ? TRUE : FALSE;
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
    GtkWidget* editor = nullptr;
    GtkWidget* own = nullptr;
};

TEST(Gtk2Host, TwoInstancesWithTheirEditorsThenAWindowOfItsOwn)
{
    Gtk2Toolkit toolkit;
    qvhost::runHostTest("Quovane GTK 2 host", toolkit, QUOVANE_VST_SO);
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

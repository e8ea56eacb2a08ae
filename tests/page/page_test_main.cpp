// Entry point of the page tests: GTK first, then GoogleTest.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "page_view.hpp"

int main(int argc, char** argv) {
    // The colour scheme and motion preference come from the GTK settings set by each test,
    // not from whatever theme the environment asks for.
    unsetenv("GTK_THEME");
    setenv("NO_AT_BRIDGE", "1", 0);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "page tests: no display (run them under xvfb-run)\n");
        return 1;
    }
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    kv::page_test::apply_look({});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

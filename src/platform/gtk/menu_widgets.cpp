/*
 * Builds GTK menu widgets from the shell's menu entries and turns shortcut text into GTK
 * accelerators. append_entries passes each entry to entry_widget, which makes an action item, a
 * separator, a submenu (filled by a recursive append_entries) or a predefined item;
 * settle_separators then decides which separators show. Each action item owns an ItemAction
 * holding its callback, freed by the destroy notify of the signal or closure that carries it.
 * parse_accelerator splits "Mod+Mod+Key" text, reading the earlier parts with modifier() and the
 * last with key(); both action_item and connect_item_accelerators rely on it.
 */
#include "platform/gtk/menu_widgets.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/gtk/callback.hpp"

namespace kv::platform::gtk {
namespace {

// One row of PREDEFINED: the stock label, shortcut and visibility of a predefined kind.
// entry_widget finds the row by a linear scan on `kind`, so a kind with no row gets no widget at
// all.
struct PredefinedLook {
    PredefinedKind kind;
    const char* label;
    const char* accelerator;  // nullptr: none
    bool shown;               // false: the kind has no meaning here; built, never shown
};

// Labels and shortcuts as GTK applications have them.
constexpr std::array<PredefinedLook, 16> PREDEFINED{{
    {PredefinedKind::About, "About", nullptr, true},
    {PredefinedKind::Services, "Services", nullptr, false},
    {PredefinedKind::Hide, "Hide", nullptr, false},
    {PredefinedKind::HideOthers, "Hide Others", nullptr, false},
    {PredefinedKind::ShowAll, "Show All", nullptr, false},
    {PredefinedKind::Quit, "Quit", "CmdOrCtrl+Q", true},
    {PredefinedKind::CloseWindow, "Close Window", "CmdOrCtrl+W", true},
    {PredefinedKind::Undo, "Undo", "CmdOrCtrl+Z", true},
    {PredefinedKind::Redo, "Redo", "CmdOrCtrl+Shift+Z", true},
    {PredefinedKind::Cut, "Cut", "CmdOrCtrl+X", true},
    {PredefinedKind::Copy, "Copy", "CmdOrCtrl+C", true},
    {PredefinedKind::Paste, "Paste", "CmdOrCtrl+V", true},
    {PredefinedKind::SelectAll, "Select All", "CmdOrCtrl+A", true},
    {PredefinedKind::Minimize, "Minimize", "CmdOrCtrl+M", true},
    {PredefinedKind::Maximize, "Maximize", nullptr, true},
    {PredefinedKind::Fullscreen, "Fullscreen", "F11", true},
}};

// Key names of the shortcut notation that GDK spells otherwise.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> KEY_NAMES{{
    {"Plus", "plus"},
    {"Space", "space"},
    {"Enter", "Return"},
    {"Esc", "Escape"},
    {"Backspace", "BackSpace"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Delete", "Delete"},
}};

// Several spellings share one mask: "CmdOrCtrl", "Ctrl" and "Control" all give Control, while
// "Cmd" and "Meta" give Super. Any other name gives nullopt, which makes parse_accelerator reject
// the whole shortcut.
std::optional<GdkModifierType> modifier(std::string_view name) {
    if (name == "CmdOrCtrl" || name == "CommandOrControl" || name == "Ctrl" || name == "Control")
        return GDK_CONTROL_MASK;
    if (name == "Shift") return GDK_SHIFT_MASK;
    if (name == "Alt" || name == "Option") return GDK_MOD1_MASK;
    if (name == "Cmd" || name == "Command" || name == "Super" || name == "Meta")
        return GDK_SUPER_MASK;
    return std::nullopt;
}

guint key(std::string_view name) {
    // A single character goes through its Unicode keyval and is lowered, so "A" and "a" bind the
    // same key; the byte is read unsigned so that a byte above 127 is not sign-extended.
    if (name.size() == 1) {
        auto c = static_cast<unsigned char>(name[0]);
        return gdk_keyval_to_lower(gdk_unicode_to_keyval(c));
    }
    // Names in KEY_NAMES are looked up by their GDK spelling; any other name is tried as a GDK key
    // name as it stands.
    for (auto [notation, gdk] : KEY_NAMES)
        if (name == notation) return gdk_keyval_from_name(std::string(gdk).c_str());
    guint value = gdk_keyval_from_name(std::string(name).c_str());
    // GDK answers GDK_KEY_VoidSymbol for an unknown name; it is folded into 0, the "no key" value
    // that parse_accelerator tests for.
    return value == GDK_KEY_VoidSymbol ? 0 : value;
}

// Heap-held callback passed as signal or closure data; its lifetime follows that connection
// through the destroy notify, not the caller.
struct ItemAction {
    std::function<void()> run;
};

void on_activate(GtkMenuItem*, gpointer data) {
    panic_on_throw([data] { static_cast<ItemAction*>(data)->run(); });
}

// The accelerator is installed in `group`, or, without one, only shown beside the label.
GtkWidget* action_item(const std::string& label, std::function<void()> run,
                       const std::optional<std::string>& accelerator, GtkAccelGroup* group) {
    // The ItemAction is freed by the destroy notify when the signal handler goes, that is, when
    // the widget is destroyed.
    GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_activate), new ItemAction{std::move(run)},
        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
    // An absent or unparsable shortcut leaves the item without one instead of failing the menu.
    auto parsed = accelerator ? parse_accelerator(*accelerator) : std::nullopt;
    if (!parsed) return widget;
    // With a group, the key is both installed and shown; without one, only an accel label child
    // displays it, and pressing the key does nothing through this item.
    if (group) {
        gtk_widget_add_accelerator(widget, "activate", group, parsed->key, parsed->modifiers,
                                   GTK_ACCEL_VISIBLE);
    } else if (GtkWidget* text = gtk_bin_get_child(GTK_BIN(widget)); GTK_IS_ACCEL_LABEL(text)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), parsed->key, parsed->modifiers);
    }
    return widget;
}

GtkWidget* entry_widget(const MenuEntry& entry, const MenuActions& actions) {
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
        GtkWidget* widget = action_item(
            item->label, [on_item = actions.on_item, id = item->id] { on_item(id); },
            item->accelerator, actions.shared_item_accelerators ? nullptr : actions.accelerators);
        gtk_widget_set_sensitive(widget, item->enabled);
        return widget;
    }
    if (std::holds_alternative<MenuSeparator>(entry)) return gtk_separator_menu_item_new();
    if (const auto* submenu = std::get_if<Submenu>(&entry)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(submenu->title.c_str());
        GtkWidget* menu = gtk_menu_new();
        // The submenu is given the same accelerator group as the items it holds.
        if (actions.accelerators) gtk_menu_set_accel_group(GTK_MENU(menu), actions.accelerators);
        append_entries(GTK_MENU_SHELL(menu), submenu->entries, actions);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
        return widget;
    }
    const auto& predefined = std::get<PredefinedItem>(entry);
    // Without on_predefined, predefined items are left out; append_entries skips the nullptr.
    if (!actions.on_predefined) return nullptr;
    for (const auto& look : PREDEFINED) {
        if (look.kind != predefined.kind) continue;
        std::optional<std::string> accelerator;
        if (look.accelerator) accelerator = look.accelerator;
        GtkWidget* widget = action_item(
            predefined.text.value_or(look.label),
            [on_predefined = actions.on_predefined, kind = predefined.kind] {
                on_predefined(kind);
            },
            accelerator, look.shown ? actions.accelerators : nullptr);
        if (!look.shown) gtk_widget_set_no_show_all(widget, TRUE);
        return widget;
    }
    return nullptr;
}

bool is_separator(GtkWidget* widget) {
    return GTK_IS_SEPARATOR_MENU_ITEM(widget);
}

// A separator stands only between two shown items: none at either end, never two in a row,
// whatever hidden items lie between.
void settle_separators(GtkMenuShell* shell) {
    // The list is freed at the end; the widgets it points to are not.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* pending = nullptr;  // a separator waiting for a shown item after it
    bool item_before = false;
    for (GList* link = children; link; link = link->next) {
        auto* widget = GTK_WIDGET(link->data);
        // Every separator starts hidden, and only the first one after a shown item becomes
        // pending. Trace: shown A, separator 1, separator 2, shown B leaves separator 1 pending
        // and separator 2 hidden, and B shows separator 1. A separator before any shown item, or
        // one still pending at the end, stays hidden.
        if (is_separator(widget)) {
            // Kept hidden when the menu is shown as a whole.
            gtk_widget_set_no_show_all(widget, TRUE);
            gtk_widget_hide(widget);
            if (item_before && !pending) pending = widget;
        } else if (gtk_widget_get_visible(widget)) {
            if (pending) gtk_widget_show(pending);
            pending = nullptr;
            item_before = true;
        }
    }
    g_list_free(children);
}

// The swapped closure passes its data as the first argument, so this receives the ItemAction
// itself.
void on_item_accelerator(gpointer data) {
    panic_on_throw([data] { static_cast<ItemAction*>(data)->run(); });
}

}  // namespace

void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const MenuActions& actions) {
    // The whole shell is settled afterwards, so widgets appended by earlier calls are weighed
    // again along with the new ones.
    for (const auto& entry : entries) {
        if (GtkWidget* widget = entry_widget(entry, actions)) {
            gtk_menu_shell_append(shell, widget);
            gtk_widget_show_all(widget);
        }
    }
    settle_separators(shell);
}

void connect_item_accelerators(GtkAccelGroup* group, const std::vector<MenuEntry>& entries,
                               const std::function<void(const std::string& item_id)>& on_item) {
    for (const auto& entry : entries) {
        if (const auto* submenu = std::get_if<Submenu>(&entry)) {
            // Submenus are walked recursively; separators, predefined items, disabled items and
            // items without a parsable shortcut connect nothing.
            connect_item_accelerators(group, submenu->entries, on_item);
            continue;
        }
        const auto* item = std::get_if<MenuItem>(&entry);
        if (!item || !item->enabled || !item->accelerator) continue;
        auto parsed = parse_accelerator(*item->accelerator);
        if (!parsed) continue;
        // The closure owns the ItemAction and frees it through its destroy notify when the closure
        // is finalized.
        GClosure* closure = g_cclosure_new_swap(
            G_CALLBACK(on_item_accelerator),
            new ItemAction{[on_item, id = item->id] { on_item(id); }},
            [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); });
        gtk_accel_group_connect(group, parsed->key, parsed->modifiers, GTK_ACCEL_VISIBLE, closure);
    }
}

// Trace "CmdOrCtrl+Shift+R": part "CmdOrCtrl" adds Control, "Shift" adds Shift, and "R", the last
// part, is read as the key. The search for '+' starts at index 1, and a one-character rest is
// taken whole, so "CmdOrCtrl++" yields the key "+".
std::optional<Accelerator> parse_accelerator(const std::string& text) {
    Accelerator accelerator{0, GdkModifierType(0)};
    std::string_view rest = text;
    while (!rest.empty()) {
        // The key may itself be "+" or "-", as in "CmdOrCtrl+-".
        auto plus = rest.size() > 1 ? rest.find('+', 1) : std::string_view::npos;
        std::string_view part = rest.substr(0, plus);
        rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus + 1);
        // Only the last part may be a key; any earlier part must name a modifier or the shortcut
        // is rejected.
        if (rest.empty()) {
            accelerator.key = key(part);
            if (accelerator.key == 0) return std::nullopt;
        } else if (auto mask = modifier(part)) {
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | *mask);
        } else {
            return std::nullopt;
        }
    }
    // Empty text never enters the loop, so its key stays 0 and it is rejected.
    if (accelerator.key == 0) return std::nullopt;
    return accelerator;
}

}  // namespace kv::platform::gtk

#include "platform/gtk/menu_widgets.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/gtk/callback.hpp"

namespace kv::platform::gtk {
namespace {

struct PredefinedLook {
    PredefinedKind kind;
    const char* label;        // nullptr: the kind has no meaning here and is not shown
    const char* accelerator;  // nullptr: none
};

constexpr std::array<PredefinedLook, 16> PREDEFINED{{
    {PredefinedKind::About, "About", nullptr},
    {PredefinedKind::Services, nullptr, nullptr},
    {PredefinedKind::Hide, nullptr, nullptr},
    {PredefinedKind::HideOthers, nullptr, nullptr},
    {PredefinedKind::ShowAll, nullptr, nullptr},
    {PredefinedKind::Quit, "Quit", "CmdOrCtrl+Q"},
    {PredefinedKind::CloseWindow, "Close Window", "CmdOrCtrl+W"},
    {PredefinedKind::Undo, "Undo", "CmdOrCtrl+Z"},
    {PredefinedKind::Redo, "Redo", "CmdOrCtrl+Shift+Z"},
    {PredefinedKind::Cut, "Cut", "CmdOrCtrl+X"},
    {PredefinedKind::Copy, "Copy", "CmdOrCtrl+C"},
    {PredefinedKind::Paste, "Paste", "CmdOrCtrl+V"},
    {PredefinedKind::SelectAll, "Select All", "CmdOrCtrl+A"},
    {PredefinedKind::Minimize, "Minimize", "CmdOrCtrl+M"},
    {PredefinedKind::Maximize, "Zoom", nullptr},
    {PredefinedKind::Fullscreen, "Toggle Full Screen", "F11"},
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
    if (name.size() == 1) {
        auto c = static_cast<unsigned char>(name[0]);
        return gdk_keyval_to_lower(gdk_unicode_to_keyval(c));
    }
    for (auto [notation, gdk] : KEY_NAMES)
        if (name == notation) return gdk_keyval_from_name(std::string(gdk).c_str());
    guint value = gdk_keyval_from_name(std::string(name).c_str());
    return value == GDK_KEY_VoidSymbol ? 0 : value;
}

struct ItemAction {
    std::function<void()> run;
};

void on_activate(GtkMenuItem*, gpointer data) {
    guarded([data] { static_cast<ItemAction*>(data)->run(); });
}

GtkWidget* action_item(const std::string& label, std::function<void()> run,
                       const std::optional<std::string>& accelerator, GtkAccelGroup* group) {
    GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_activate), new ItemAction{std::move(run)},
        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
    if (accelerator && group)
        if (auto parsed = parse_accelerator(*accelerator))
            gtk_widget_add_accelerator(widget, "activate", group, parsed->key, parsed->modifiers,
                                       GTK_ACCEL_VISIBLE);
    return widget;
}

GtkWidget* entry_widget(const MenuEntry& entry, const MenuActions& actions) {
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
        GtkWidget* widget = action_item(
            item->label, [on_item = actions.on_item, id = item->id] { on_item(id); },
            item->accelerator, actions.accelerators);
        gtk_widget_set_sensitive(widget, item->enabled);
        return widget;
    }
    if (std::holds_alternative<MenuSeparator>(entry)) return gtk_separator_menu_item_new();
    if (const auto* submenu = std::get_if<Submenu>(&entry)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(submenu->title.c_str());
        GtkWidget* menu = gtk_menu_new();
        if (actions.accelerators) gtk_menu_set_accel_group(GTK_MENU(menu), actions.accelerators);
        append_entries(GTK_MENU_SHELL(menu), submenu->entries, actions);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
        return widget;
    }
    const auto& predefined = std::get<PredefinedItem>(entry);
    if (!actions.on_predefined) return nullptr;
    for (const auto& look : PREDEFINED) {
        if (look.kind != predefined.kind) continue;
        if (!look.label) return nullptr;
        std::optional<std::string> accelerator;
        if (look.accelerator) accelerator = look.accelerator;
        return action_item(
            predefined.text.value_or(look.label),
            [on_predefined = actions.on_predefined, kind = predefined.kind] {
                on_predefined(kind);
            },
            accelerator, actions.accelerators);
    }
    return nullptr;
}

}  // namespace

void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const MenuActions& actions) {
    bool after_separator = false;
    for (const auto& entry : entries) {
        bool separator = std::holds_alternative<MenuSeparator>(entry);
        // Items not shown here leave the separators around them side by side; one line
        // separates as well as three.
        if (separator && after_separator) continue;
        if (GtkWidget* widget = entry_widget(entry, actions)) {
            gtk_menu_shell_append(shell, widget);
            gtk_widget_show_all(widget);
            after_separator = separator;
        }
    }
}

std::optional<Accelerator> parse_accelerator(const std::string& text) {
    Accelerator accelerator{0, GdkModifierType(0)};
    std::string_view rest = text;
    while (!rest.empty()) {
        // The key may itself be "+" or "-", as in "CmdOrCtrl+-".
        auto plus = rest.size() > 1 ? rest.find('+', 1) : std::string_view::npos;
        std::string_view part = rest.substr(0, plus);
        rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus + 1);
        if (rest.empty()) {
            accelerator.key = key(part);
            if (accelerator.key == 0) return std::nullopt;
        } else if (auto mask = modifier(part)) {
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | *mask);
        } else {
            return std::nullopt;
        }
    }
    if (accelerator.key == 0) return std::nullopt;
    return accelerator;
}

}  // namespace kv::platform::gtk

/*
 * Carries out a page call, either by a command of the backend itself or by the shell's
 * InvokeHandler. carry_out looks the command up in BACKEND_COMMANDS; a backend command checks its
 * JSON object arguments on the worker, then posts the window work to the main thread through
 * MainDispatcher and replies from there. Any other command is wrapped in an Invoke for the handler
 * and rejected as not found when there is no handler or it declines.
 */
#include "platform/gtk/page_calls.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/gtk/message_dialog.hpp"

namespace kv::platform::gtk {
namespace {

using Payload = decltype(InvokeRequest::payload);

// Every rejection made here carries its message as a JSON text.
std::unexpected<Json> rejection(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

// ---- the backend's own commands -------------------------------------------------------------

// The arguments of a backend command: always a JSON object.
Result<const Json*> object_args(const std::string& command, const Payload& payload) {
    // A payload that holds no Json, or Json that is not an object, is rejected.
    const Json* args = std::get_if<Json>(&payload);
    if (!args || !args->is_object()) return fail(command + ": the arguments must be a JSON object");
    return args;
}

// A text member; nullopt when absent, an error when of another type.
Result<std::optional<std::string>> text_member(const std::string& command, const Json& args,
                                               const char* key) {
    auto found = args.find(key);
    // A null member counts as absent, so {"title": null} is the same as leaving the title out.
    if (found == args.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return fail(command + ": `" + std::string(key) + "` must be a text");
    return found->get<std::string>();
}

template <class Value, std::size_t N>
Result<Value> choice(const std::string& command, const char* key,
                     const std::optional<std::string>& given,
                     const std::array<std::pair<std::string_view, Value>, N>& choices) {
    // Absent text picks the first pair, so each table's first entry is the default: "info" and
    // "ok". An unknown value such as "ok-only" for `buttons` fails with "…: unknown `buttons`
    // ok-only".
    if (!given) return choices.front().second;
    auto found = std::ranges::find(choices, std::string_view(*given),
                                   &std::pair<std::string_view, Value>::first);
    if (found == choices.end())
        return fail(command + ": unknown `" + std::string(key) + "` " + *given);
    return found->second;
}

using Run = void (*)(const std::string& command, const Payload& payload,
                     std::weak_ptr<WebWindow> window, const std::shared_ptr<MainDispatcher>& main,
                     const InvokeReply& reply);

// Events reach the page only once this has passed the permission check; the subscription
// lasts as long as the page's document.
void event_listen(const std::string& command, const Payload& payload,
                  std::weak_ptr<WebWindow> window, const std::shared_ptr<MainDispatcher>& main,
                  const InvokeReply& reply) {
    auto args = object_args(command, payload);
    if (!args) return reply(rejection(args.error().message));
    auto event = text_member(command, **args, "event");
    if (!event) return reply(rejection(event.error().message));
    // An empty name is rejected just as a missing one is.
    if (!*event || (*event)->empty())
        return reply(rejection(command + ": `event` must name the event"));
    // A window gone before this runs drops the reply, which answers the call for it.
    main->run_inline_or_post([window = std::move(window), name = **event, reply] {
        auto target = window.lock();
        if (!target || !target->toplevel()) return;
        // allow_event runs only on the main thread, and only while the window still has a
        // toplevel.
        target->allow_event(name);
        reply(Json(nullptr));
    });
}

// Message ("ok"), confirm ("ok-cancel") and ask ("yes-no"): the last two answer true or false.
void dialog_message(const std::string& command, const Payload& payload,
                    std::weak_ptr<WebWindow> window, const std::shared_ptr<MainDispatcher>& main,
                    const InvokeReply& reply) {
    using Kind = MessageDialog::Kind;
    using Buttons = MessageDialog::Buttons;
    constexpr std::array<std::pair<std::string_view, Kind>, 3> kinds{
        {{"info", Kind::Info}, {"warning", Kind::Warning}, {"error", Kind::Error}}};
    constexpr std::array<std::pair<std::string_view, Buttons>, 3> buttons{
        {{"ok", Buttons::Ok}, {"ok-cancel", Buttons::OkCancel}, {"yes-no", Buttons::YesNo}}};

    auto args = object_args(command, payload);
    if (!args) return reply(rejection(args.error().message));
    MessageDialog dialog;
    auto message = text_member(command, **args, "message");
    if (!message) return reply(rejection(message.error().message));
    // A missing message shows an empty dialog text rather than failing.
    dialog.message = message->value_or("");
    auto title = text_member(command, **args, "title");
    if (!title) return reply(rejection(title.error().message));
    // The title stays nullopt when absent, and no title is set on the dialog.
    dialog.title = *title;
    auto kind_text = text_member(command, **args, "kind");
    if (!kind_text) return reply(rejection(kind_text.error().message));
    auto kind = choice(command, "kind", *kind_text, kinds);
    if (!kind) return reply(rejection(kind.error().message));
    dialog.kind = *kind;
    auto buttons_text = text_member(command, **args, "buttons");
    if (!buttons_text) return reply(rejection(buttons_text.error().message));
    auto chosen = choice(command, "buttons", *buttons_text, buttons);
    if (!chosen) return reply(rejection(chosen.error().message));
    dialog.buttons = *chosen;

    // `main` is captured so that the job can reach wait_ends(), which lists the dialog for closing
    // at shut-down.
    main->run_inline_or_post([window = std::move(window), dialog = std::move(dialog), main, reply] {
        auto parent = window.lock();
        if (!parent || !parent->toplevel()) return;
        // A plain "ok" message replies null; confirm and ask reply the bool. The fallback is
        // false, so a dialog closed unanswered or ended at shut-down replies false, or null for
        // "ok".
        bool answers_yes_no = dialog.buttons != Buttons::Ok;
        show_message_dialog(
            parent->toplevel(), dialog, main->wait_ends(),
            OneShot<bool>([reply, answers_yes_no](
                              bool yes) { reply(answers_yes_no ? Json(yes) : Json(nullptr)); },
                          false));
    });
}

struct BackendCommand {
    std::string_view name;
    Run run;
};

// The command names must match exactly; the array's size counts its rows.
constexpr std::array<BackendCommand, 2> BACKEND_COMMANDS{{
    {"plugin:event|listen", event_listen},
    {"plugin:dialog|message", dialog_message},
}};

}  // namespace

void carry_out(PageCall call, const AppHandle& app, const InvokeHandler& handler,
               const std::shared_ptr<MainDispatcher>& main, InvokeReply reply) {
    // A linear search by exact command name; backend commands are taken before the handler sees
    // the call.
    auto own =
        std::ranges::find(BACKEND_COMMANDS, std::string_view(call.command), &BackendCommand::name);
    if (own != BACKEND_COMMANDS.end())
        return own->run(call.command, call.payload, std::move(call.window), main, reply);

    // The task runner given to the handler runs each task at once, on the worker that called
    // carry_out.
    Invoke invoke{InvokeRequest{call.command, std::move(call.payload), app, call.window_label},
                  std::move(reply), [](std::function<void()> task) { task(); }};
    // A handler that does not take the call leaves it untouched, its reply included.
    if (!handler || !handler(invoke))
        invoke.reply(rejection("Command " + call.command + " not found"));
}

}  // namespace kv::platform::gtk

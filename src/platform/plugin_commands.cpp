#include "platform/plugin_commands.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/app.hpp"
#include "platform/message_dialog.hpp"

namespace kv::platform::plugin_commands {
namespace {

using Payload = decltype(InvokeRequest::payload);
using Answer = std::expected<Json, Json>;

constexpr std::string_view EVENT_LISTEN = "plugin:event|listen";
constexpr std::string_view DIALOG_MESSAGE = "plugin:dialog|message";
constexpr std::string_view DEEP_LINK_GET_CURRENT = "plugin:deep-link|get_current";

std::unexpected<Json> rejection(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

// The arguments of a plug-in command: always a JSON object.
Result<const Json*> object_args(const std::string& command, const Payload& payload) {
    const Json* args = std::get_if<Json>(&payload);
    if (!args || !args->is_object()) return fail(command + ": the arguments must be a JSON object");
    return args;
}

// A text member; nullopt when absent or null, an error when of another type.
Result<std::optional<std::string>> text_member(const std::string& command, const Json& args,
                                               const char* key) {
    auto found = args.find(key);
    if (found == args.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return fail(command + ": `" + std::string(key) + "` must be a text");
    return found->get<std::string>();
}

// One of `choices` by its name; the first when none is given.
template <class Value, std::size_t N>
Result<Value> choice(const std::string& command, const Json& args, const char* key,
                     const std::array<std::pair<std::string_view, Value>, N>& choices) {
    auto given = text_member(command, args, key);
    if (!given) return std::unexpected(given.error());
    if (!*given) return choices.front().second;
    auto found = std::ranges::find(choices, std::string_view(**given),
                                   &std::pair<std::string_view, Value>::first);
    if (found == choices.end())
        return fail(command + ": unknown `" + std::string(key) + "` " + **given);
    return found->second;
}

// Events reach the page only once this has passed the permission check; the subscription
// lasts as long as the page's document.
Answer event_listen(const InvokeRequest& request) {
    auto args = object_args(request.command, request.payload);
    if (!args) return rejection(args.error().message);
    auto event = text_member(request.command, **args, "event");
    if (!event) return rejection(event.error().message);
    if (!*event || (*event)->empty())
        return rejection(request.command + ": `event` must name the event");
    auto subscribed = request.app->subscribe_page(request.window_label, **event);
    if (!subscribed) return rejection(subscribed.error().message);
    return Json(nullptr);
}

Result<MessageDialog> message_dialog(const std::string& command, const Payload& payload) {
    using Kind = MessageDialog::Kind;
    using Buttons = MessageDialog::Buttons;
    constexpr std::array<std::pair<std::string_view, Kind>, 3> kinds{
        {{"info", Kind::Info}, {"warning", Kind::Warning}, {"error", Kind::Error}}};
    constexpr std::array<std::pair<std::string_view, Buttons>, 3> buttons{
        {{"ok", Buttons::Ok}, {"ok-cancel", Buttons::OkCancel}, {"yes-no", Buttons::YesNo}}};

    auto args = object_args(command, payload);
    if (!args) return std::unexpected(args.error());
    auto message = text_member(command, **args, "message");
    if (!message) return std::unexpected(message.error());
    auto title = text_member(command, **args, "title");
    if (!title) return std::unexpected(title.error());
    auto kind = choice(command, **args, "kind", kinds);
    if (!kind) return std::unexpected(kind.error());
    auto chosen = choice(command, **args, "buttons", buttons);
    if (!chosen) return std::unexpected(chosen.error());
    return MessageDialog{message->value_or(""), *title, *kind, *chosen};
}

// Message ("ok"), confirm ("ok-cancel") and ask ("yes-no"): the last two answer true or false,
// once the dialog has closed.
void dialog_message(Invoke& call) {
    auto dialog = message_dialog(call.request.command, call.request.payload);
    if (!dialog) return call.reply(rejection(dialog.error().message));
    bool answers_yes_no = dialog->buttons != MessageDialog::Buttons::Ok;
    call.request.app->show_message_dialog(
        call.request.window_label, std::move(*dialog),
        [reply = std::move(call.reply), answers_yes_no](Result<bool> yes) {
            if (!yes) return reply(rejection(yes.error().message));
            reply(answers_yes_no ? Json(*yes) : Json(nullptr));
        });
}

// True when `call` is a command of the platform's plug-ins, which then answers it.
bool take(Invoke& call) {
    std::string_view command = call.request.command;
    if (command == EVENT_LISTEN) {
        call.reply(event_listen(call.request));
        return true;
    }
    if (command == DIALOG_MESSAGE) {
        dialog_message(call);
        return true;
    }
    if (command == DEEP_LINK_GET_CURRENT) {
        // Without the plug-in set up, the query is no command at all.
        auto current = call.request.app->current_deep_link();
        if (!current) return false;
        call.reply(*current ? Json(**current) : Json(nullptr));
        return true;
    }
    return false;
}

}  // namespace

void carry_out(Invoke call, const InvokeHandler& shell) {
    if (take(call)) return;
    // A handler that does not take the call leaves it untouched, its reply included.
    if (!shell || !shell(call))
        call.reply(rejection("Command " + call.request.command + " not found"));
}

}  // namespace kv::platform::plugin_commands

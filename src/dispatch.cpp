#include "dispatch.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands.hpp"
#include "platform/json_text.hpp"

namespace kv {

namespace {

using platform::AppHandle;
using platform::Json;
using Payload = decltype(platform::InvokeRequest::payload);
using Answer = std::expected<Json, Json>;

// ---- reading arguments --------------------------------------------------------------------
// Only non-throwing accesses of the JSON value are used: every get<> follows a type check.

Error invalid_args(std::string_view command, std::string_view key, const std::string& detail) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + detail};
}

// How the reader names a value it cannot use: null, boolean `true`, integer `256`,
// floating point `1.5`, string "text" (in JSON notation), array, object.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + json_text::write_float(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + json_text::write(value);
        case Json::value_t::array:
        case Json::value_t::binary:  // an array of bytes, as the platform reads one
            return "array";
        case Json::value_t::object:
            return "object";
        default:
            return "null";
    }
}

// The reader's mismatch descriptions: "invalid type" when the value's JSON type cannot be the
// argument's, "invalid value" when the type fits but the value lies out of range.
std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}
std::string invalid_value(const Json& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

// The value under `key`, or nullptr when the payload has no such key; a payload that is not an
// object has no keys.
Result<const Json*> lookup(std::string_view command, std::string_view key, const Payload& payload) {
    const Json* json = std::get_if<Json>(&payload);
    if (!json)
        return std::unexpected(invalid_args(command, key,
                                            "command " + std::string(command) +
                                                " expected a value for key " + std::string(key) +
                                                " but the IPC call used a bytes payload"));
    if (!json->is_object()) return nullptr;
    auto found = json->find(std::string(key));
    return found == json->end() ? nullptr : &*found;
}

Result<const Json*> require(std::string_view command, std::string_view key,
                            const Payload& payload) {
    auto value = lookup(command, key, payload);
    if (value && !*value)
        return std::unexpected(invalid_args(
            command, key,
            "command " + std::string(command) + " missing required key " + std::string(key)));
    return value;
}

Result<std::string> read_string(std::string_view command, std::string_view key,
                                const Payload& payload) {
    auto value = require(command, key, payload);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(invalid_args(command, key, invalid_type(**value, "a string")));
    return (*value)->get<std::string>();
}

Result<bool> read_bool(std::string_view command, std::string_view key, const Payload& payload) {
    auto value = require(command, key, payload);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean())
        return std::unexpected(invalid_args(command, key, invalid_type(**value, "a boolean")));
    return (*value)->get<bool>();
}

// The call's own payload, whose bytes move out of it when the platform read them as bytes.
Result<std::vector<std::uint8_t>> read_bytes(std::string_view command, std::string_view key,
                                             Payload& payload) {
    constexpr std::string_view byte = "an integer from 0 to 255";
    auto value = require(command, key, payload);
    if (!value) return std::unexpected(value.error());
    // The payload itself is not const: the value found in it may give its bytes away.
    if ((*value)->is_binary())
        return std::move(
            static_cast<std::vector<std::uint8_t>&>(const_cast<Json*>(*value)->get_binary()));
    if (!(*value)->is_array())
        return std::unexpected(invalid_args(
            command, key, invalid_type(**value, "an array of integers from 0 to 255")));
    std::vector<std::uint8_t> bytes;
    bytes.reserve((*value)->size());
    for (const auto& element : **value) {
        if (!element.is_number_integer())
            return std::unexpected(invalid_args(command, key, invalid_type(element, byte)));
        // Compared as numbers: a non-negative integer may be held signed or unsigned.
        if (element < 0 || element > 255)
            return std::unexpected(invalid_args(command, key, invalid_value(element, byte)));
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    return bytes;
}

// Absent or null: no count.
Result<std::optional<std::int64_t>> read_optional_i64(std::string_view command,
                                                      std::string_view key,
                                                      const Payload& payload) {
    constexpr std::string_view i64 = "an integer in the signed 64-bit range";
    auto value = lookup(command, key, payload);
    if (!value) return std::unexpected(value.error());
    if (!*value || (*value)->is_null()) return std::nullopt;
    const Json& number = **value;
    if (number.is_number_unsigned()) {
        if (number.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(invalid_args(command, key, invalid_value(number, i64)));
        return static_cast<std::int64_t>(number.get<std::uint64_t>());
    }
    if (number.is_number_integer()) return number.get<std::int64_t>();
    return std::unexpected(invalid_args(command, key, invalid_type(number, i64)));
}

// ---- answers ------------------------------------------------------------------------------

Answer rejected(const Error& error) {
    return std::unexpected(Json(error.message));
}

template <class T>
Answer answer(const Result<T>& result) {
    if (!result) return rejected(result.error());
    if constexpr (std::is_void_v<T>)
        return Json(nullptr);
    else
        return Json(*result);
}

// ---- the command table --------------------------------------------------------------------

// Answers the call; every command answers exactly once, most before they return, kv_save_pdf
// once its dialog has closed.
using Reply = platform::InvokeReply;
using Run = void (*)(std::string_view command, const AppHandle& app, Payload& payload,
                     const Reply& reply);
struct Command {
    std::string_view name;
    Run run;
};

template <auto operation>
void without_args(std::string_view, const AppHandle& app, Payload&, const Reply& reply) {
    reply(answer(operation(app)));
}

// The caller's window is gone by the time it could read an answer; null all the same.
void request_exit(std::string_view, const AppHandle& app, Payload&, const Reply& reply) {
    commands::kv_request_exit(app);
    reply(Json(nullptr));
}

void save_pdf(std::string_view command, const AppHandle& app, Payload& payload,
              const Reply& reply) {
    auto filename = read_string(command, "filename", payload);
    if (!filename) return reply(rejected(filename.error()));
    auto data = read_bytes(command, "data", payload);
    if (!data) return reply(rejected(data.error()));
    commands::kv_save_pdf(app, *filename, std::move(*data),
                          [reply](Result<bool> saved) { reply(answer(saved)); });
}

void set_badge(std::string_view command, const AppHandle& app, Payload& payload,
               const Reply& reply) {
    auto count = read_optional_i64(command, "count", payload);
    if (!count) return reply(rejected(count.error()));
    reply(answer(commands::kv_set_badge(app, *count)));
}

void set_autostart(std::string_view command, const AppHandle& app, Payload& payload,
                   const Reply& reply) {
    auto enabled = read_bool(command, "enabled", payload);
    if (!enabled) return reply(rejected(enabled.error()));
    reply(answer(commands::kv_set_autostart(app, *enabled)));
}

// In matching order.
constexpr std::array<Command, 13> COMMANDS{{
    {"kv_request_exit", request_exit},
    {"kv_print", without_args<commands::kv_print>},
    {"kv_save_pdf", save_pdf},
    {"kv_zoom_in", without_args<commands::kv_zoom_in>},
    {"kv_zoom_out", without_args<commands::kv_zoom_out>},
    {"kv_zoom_reset", without_args<commands::kv_zoom_reset>},
    {"kv_set_badge", set_badge},
    {"kv_show_context_menu", without_args<commands::kv_show_context_menu>},
    {"kv_clear_cache", without_args<commands::kv_clear_cache>},
    {"kv_reload_main", without_args<commands::kv_reload_main>},
    {"kv_open_shortcuts", without_args<commands::kv_open_shortcuts>},
    {"kv_get_autostart", without_args<commands::kv_get_autostart>},
    {"kv_set_autostart", set_autostart},
}};

}  // namespace

bool dispatch_command(platform::Invoke& call) {
    auto command =
        std::ranges::find(COMMANDS, std::string_view(call.request.command), &Command::name);
    if (command == COMMANDS.end()) return false;
    // The payload is read on a worker, never on the thread that receives page calls.
    auto spawn = std::move(call.spawn);
    spawn([command, call = std::move(call)]() mutable {
        command->run(command->name, call.request.app, call.request.payload, call.reply);
    });
    return true;
}

}  // namespace kv

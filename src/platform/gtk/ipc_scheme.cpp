#include "platform/gtk/ipc_scheme.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/call_verdict.hpp"
#include "platform/gtk/app_scheme.hpp"
#include "platform/gtk/callback.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/json_text.hpp"
#include "platform/payload.hpp"
#include "platform/plugin_commands.hpp"
#include "platform/runtime.hpp"

namespace kv::platform::gtk {
namespace {

constexpr const char* SCHEME = "ipc";
constexpr const char* HOST = "localhost";

struct Response {
    guint status;
    std::string body;  // JSON text; empty for a preflight
};

Response text_response(guint status, const std::string& text) {
    return {status, json_text::write(Json(text))};
}

// The command named by the request's path, percent-decoded: "plugin%3Aevent%7Clisten" is
// "plugin:event|listen".
std::optional<std::string> command_of(const char* uri) {
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), HOST) != 0) return std::nullopt;
    const char* path = g_uri_get_path(parsed);
    if (!path || path[0] != '/' || path[1] == '\0') return std::nullopt;
    g_autofree char* command = g_uri_unescape_string(path + 1, nullptr);
    if (!command) return std::nullopt;
    return std::string(command);
}

bool is_raw_bytes(SoupMessageHeaders* headers) {
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    return type && g_ascii_strcasecmp(type, "application/octet-stream") == 0;
}

// `allow_origin` is the caller's origin, or empty when the call had none to allow.
void respond(WebKitURISchemeRequest* request, const std::string& allow_origin,
             const Response& response, bool preflight = false) {
    g_autoptr(GBytes) body = g_bytes_new(response.body.data(), response.body.size());
    auto stream = GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(body));
    auto answer = GObjectPtr<WebKitURISchemeResponse>(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(answer.get(), response.status, nullptr);
    webkit_uri_scheme_response_set_content_type(answer.get(), "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Vary", "Origin");
    if (!allow_origin.empty())
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
    if (preflight) {
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers",
                                    "Content-Type, Kv-Length");
        soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The request's body as the payload reader takes it. The engine holds the whole body by the
// time the request arrives, so a read does not wait.
payload::Source body_source(GInputStream* body) {
    return [body](std::span<char> into) -> std::expected<std::size_t, std::string> {
        if (!body) return 0;
        g_autoptr(GError) error = nullptr;
        gssize count = g_input_stream_read(body, into.data(), into.size(), nullptr, &error);
        if (count < 0) return std::unexpected(std::string(error->message));
        return static_cast<std::size_t>(count);
    };
}

// The length of its body the bridge tells (of a text, in UTF-16 units), 0 when it tells none: a
// guide to the reader, which trusts it no further than its limits.
std::size_t told_length(SoupMessageHeaders* headers) {
    const char* told = headers ? soup_message_headers_get_one(headers, "Kv-Length") : nullptr;
    std::size_t length = 0;
    if (told) std::from_chars(told, told + std::strlen(told), length);
    return length;
}

Response problem_response(const std::string& command, const payload::Problem& problem) {
    guint status = problem.kind == payload::Problem::Kind::TooLarge ? 413 : 400;
    return text_response(status, command + ": the arguments " + problem.message);
}

class IpcScheme : public std::enable_shared_from_this<IpcScheme> {
  public:
    IpcScheme(std::weak_ptr<App> app, std::shared_ptr<MainDispatcher> main, InvokeHandler handler)
        : app_(std::move(app)), main_(std::move(main)), handler_(std::move(handler)) {}

    // Main thread.
    void receive(WebKitURISchemeRequest* request);
    std::size_t end_calls_of(const WebWindow& window);

  private:
    // A call let through and not yet answered. Main thread only, like the request itself.
    struct Pending {
        GObjectPtr<WebKitURISchemeRequest> request;
        std::weak_ptr<WebWindow> window;
        std::string origin;
    };

    // The answer channel of call `id`: any thread, at most once; dropped unanswered, it
    // answers with `dropped`. It holds the request's body until the answer is on the main
    // thread, which releases it there with no turn of the main loop of its own.
    OneShot<Response> answer_channel(std::uint64_t id, const std::string& command,
                                     std::shared_ptr<GInputStream> body);
    // Main thread. The webview that called may have gone: its answer is then dropped.
    void finish(std::uint64_t id, const Response& response);
    // Main thread: runs the accepted call on a worker.
    void hand_over(AppHandle app, std::function<void()> call);

    const std::weak_ptr<App> app_;
    const std::shared_ptr<MainDispatcher> main_;
    const InvokeHandler handler_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Pending> pending_;
    // Calls accepted in this turn of the main loop after its first, not yet handed over.
    std::deque<std::function<void()>> accepted_;
    bool turn_open_ = false;
};

void IpcScheme::receive(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto window = WebWindow::of(webkit_uri_scheme_request_get_web_view(request));
    IncomingCall incoming{webkit_uri_scheme_request_get_http_method(request),
                          origin ? std::optional<std::string_view>(origin) : std::nullopt,
                          command_of(uri), uri,
                          window ? std::optional(window->label()) : std::nullopt};
    auto app = app_.lock();
    auto verdict =
        judge_call(incoming, app ? &app->context().permission_check : nullptr, app_origin());
    switch (verdict.kind) {
        case CallVerdict::Kind::Preflight:
            return respond(request, verdict.allow_origin, {verdict.status, ""}, true);
        case CallVerdict::Kind::Refused:
            return respond(request, verdict.allow_origin,
                           text_response(verdict.status, verdict.text));
        case CallVerdict::Kind::Accepted:
            break;
    }

    CallSite& site = verdict.site;
    // The body is read here and released at once: read on a worker, the engine's stream made
    // every call some 200 µs slower. Only what lies beyond the part held whole is left to the
    // worker, and the stream is then released with the answer on the main thread, as the
    // engine's objects behind it count their references without atomics.
    auto body = std::shared_ptr<GInputStream>(
        webkit_uri_scheme_request_get_http_body(request), [main = main_](GInputStream* body) {
            if (body && !main->run_inline_or_post([body] { g_object_unref(body); }))
                g_object_unref(body);
        });
    auto start = payload::read_start(body_source(body.get()), {}, told_length(headers));
    if (!start)
        return respond(request, verdict.allow_origin,
                       problem_response(site.command_key, start.error()));
    if (start->whole) body.reset();

    std::uint64_t id = next_id_++;
    auto answer = answer_channel(id, site.command_key, body);
    pending_.emplace(id, Pending{GObjectPtr<WebKitURISchemeRequest>::borrow(request), window,
                                 std::move(verdict.allow_origin)});
    // One hop: the arguments are parsed, and the command runs, on a worker.
    hand_over(app, [answer, body = std::move(body), start = std::move(*start),
                    raw = is_raw_bytes(headers), command = std::move(site.command_key),
                    label = std::move(site.window_label), app, handler = handler_]() mutable {
        auto payload = payload::read_payload(std::move(start), body_source(body.get()), raw);
        body.reset();  // the answer channel holds it on
        if (!payload) return answer(problem_response(command, payload.error()));
        // On a worker already: the call's task runs in place.
        Invoke call{InvokeRequest{std::move(command), std::move(*payload), app, std::move(label)},
                    [answer](std::expected<Json, Json> result) {
                        if (result)
                            answer({200, json_text::write(*result)});
                        else
                            answer({400, json_text::write(result.error())});
                    },
                    [](std::function<void()> task) { task(); }};
        plugin_commands::carry_out(std::move(call), handler);
    });
}

void IpcScheme::hand_over(AppHandle app, std::function<void()> call) {
    // The engine passes on, in one turn of the main loop, every request that has arrived. The
    // first call of a turn wakes a worker at once; those that follow it in the same turn are
    // handed to the workers together at the next.
    if (turn_open_) return accepted_.push_back(std::move(call));
    app->runtime().spawn(std::move(call));
    // At shut-down the calls still waiting are dropped, which answers them, and releases the
    // application they hold.
    auto next_turn = [weak = weak_from_this(), app = std::weak_ptr(app)](bool run) {
        auto self = weak.lock();
        if (!self) return;
        self->turn_open_ = false;
        auto calls = std::exchange(self->accepted_, {});
        if (auto live = app.lock(); live && run) spawn_each(live->runtime(), std::move(calls));
    };
    turn_open_ = main_->post([next_turn] { next_turn(true); }, [next_turn] { next_turn(false); });
}

OneShot<Response> IpcScheme::answer_channel(std::uint64_t id, const std::string& command,
                                            std::shared_ptr<GInputStream> body) {
    return OneShot<Response>(
        [weak = weak_from_this(), main = main_, id,
         body = std::move(body)](Response response) mutable {
            main->run_inline_or_post(
                [weak, id, response = std::move(response), body = std::move(body)] {
                    if (auto self = weak.lock()) self->finish(id, response);
                });
        },
        text_response(500, command + ": the call ended without an answer"));
}

std::size_t IpcScheme::end_calls_of(const WebWindow& window) {
    std::size_t ended = 0;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.window.lock().get() != &window) {
            ++it;
            continue;
        }
        respond(it->second.request.get(), it->second.origin,
                text_response(503, "the page ended before the call was answered"));
        it = pending_.erase(it);
        ++ended;
    }
    return ended;
}

void IpcScheme::finish(std::uint64_t id, const Response& response) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    Pending pending = std::move(found->second);
    pending_.erase(found);
    auto window = pending.window.lock();
    if (!window || !window->toplevel()) return;
    respond(pending.request.get(), pending.origin, response);
}

}  // namespace

PageCallEnder register_ipc_scheme(WebKitWebContext* web_context, std::weak_ptr<App> app,
                                  std::shared_ptr<MainDispatcher> main, InvokeHandler handler) {
    auto ipc = std::make_shared<IpcScheme>(std::move(app), std::move(main), std::move(handler));
    PageCallEnder end_calls = [weak = std::weak_ptr<IpcScheme>(ipc)](const WebWindow& window) {
        auto self = weak.lock();
        return self ? self->end_calls_of(window) : 0;
    };
    webkit_web_context_register_uri_scheme(
        web_context, SCHEME,
        [](WebKitURISchemeRequest* request, gpointer data) {
            panic_on_throw(
                [&] { (*static_cast<std::shared_ptr<IpcScheme>*>(data))->receive(request); });
        },
        new std::shared_ptr<IpcScheme>(std::move(ipc)),
        [](gpointer data) { delete static_cast<std::shared_ptr<IpcScheme>*>(data); });
    // Secure, or an https page's calls are blocked as mixed content; CORS-enabled, so that
    // pages of other origins may post to it at all.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
    return end_calls;
}

}  // namespace kv::platform::gtk

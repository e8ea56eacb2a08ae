#include "platform/gtk/single_instance.hpp"

#include <gio/gunixsocketaddress.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/callback.hpp"
#include "platform/gtk/process_arguments.hpp"
#include "platform/payload.hpp"

namespace kv::platform::gtk {

struct SingleInstance::Listener {
    std::weak_ptr<App> app;
    SecondInstanceHandler handler;
};

namespace {

// A launch message is a few arguments; anything much larger is not one.
constexpr std::size_t MAX_MESSAGE = 1 << 20;

// A directory only this user can enter. Made 0700 when missing; refused when it is a link,
// another user's, or open to others, since whoever controls it could receive or swallow
// launches.
Status ensure_private_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return fail("cannot create " + dir.native() + ": " + g_strerror(errno));
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return fail("cannot inspect " + dir.native() + ": " + g_strerror(errno));
    if (!S_ISDIR(info.st_mode)) return fail(dir.native() + " is not a directory");
    if (info.st_uid != ::getuid()) return fail(dir.native() + " belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return fail(dir.native() + " is open to other users");
    return {};
}

// The runtime directory when it is private as it should be; else a directory of this user's
// own in the temporary directory, never one path that every user shares.
Result<std::filesystem::path> socket_path(const std::string& identifier) {
    if (identifier.empty()) return fail("no application identifier to name the instance socket");
    std::filesystem::path dir;
    const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    if (runtime_dir && *runtime_dir && ensure_private_dir(runtime_dir)) {
        dir = runtime_dir;
    } else {
        dir = std::filesystem::path(g_get_tmp_dir()) /
              (identifier + "-" + std::to_string(::getuid()));
        if (auto made = ensure_private_dir(dir); !made)
            return fail("no private directory for the instance socket: " + made.error().display());
    }
    auto path = dir / (identifier + ".sock");
    if (path.native().size() >= sizeof(sockaddr_un::sun_path))
        return fail("the instance socket path is too long: " + path.native());
    return path;
}

// Launches of other users are not ours to take, whatever the socket's file mode says.
bool from_this_user(GSocketConnection* connection) {
    g_autoptr(GCredentials) peer =
        g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    return peer && g_credentials_get_unix_user(peer, nullptr) == ::getuid();
}

// {"argv": [...], "cwd": "..."} of this process; bytes that are not UTF-8 become U+FFFD.
std::string launch_message() {
    Json argv = Json::array();
    for (auto& arg : own_arguments()) argv.push_back(std::move(arg));
    g_autofree gchar* cwd = g_get_current_dir();
    return Json{{"argv", argv}, {"cwd", cwd}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// True when an instance was listening and has the message.
bool hand_over(const std::filesystem::path& path) {
    auto address = GObjectPtr<GSocketAddress>(g_unix_socket_address_new(path.c_str()));
    auto client = GObjectPtr<GSocketClient>(g_socket_client_new());
    auto connection = GObjectPtr<GSocketConnection>(g_socket_client_connect(
        client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
    if (!connection) return false;
    std::string message = launch_message();
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    bool sent =
        g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr);
    return g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr) && sent;
}

void deliver(const SingleInstance::Listener& listener, const std::string& message) {
    auto app = listener.app.lock();
    if (!app) return;
    auto parsed = payload::parse_json(message);
    if (!parsed) {
        g_printerr("kv-desktop: a later launch's message was dropped: its contents %s\n",
                   parsed.error().message.c_str());
        return;
    }
    const Json& launch = *parsed;
    if (!launch.is_object()) return;
    std::vector<std::string> argv;
    auto args = launch.find("argv");
    if (args == launch.end() || !args->is_array()) return;
    for (const auto& arg : *args)
        if (arg.is_string()) argv.push_back(arg.get<std::string>());
    auto cwd_field = launch.find("cwd");
    std::string cwd =
        cwd_field != launch.end() && cwd_field->is_string() ? cwd_field->get<std::string>() : "";
    app->runtime().spawn([handler = listener.handler, app, argv = std::move(argv),
                          cwd = std::move(cwd)] { handler(app, argv, cwd); });
}

// One incoming launch, read to its end without blocking the main loop.
struct Reception {
    GObjectPtr<GSocketConnection> connection;
    std::weak_ptr<SingleInstance::Listener> listener;
    std::string message;
    char buffer[4096];
};

void read_more(std::unique_ptr<Reception> reception);

void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    panic_on_throw([&] {
        std::unique_ptr<Reception> reception(static_cast<Reception*>(data));
        gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
        if (count < 0) return;
        if (count > 0) {
            if (reception->message.size() + static_cast<std::size_t>(count) > MAX_MESSAGE) return;
            reception->message.append(reception->buffer, static_cast<std::size_t>(count));
            return read_more(std::move(reception));
        }
        if (auto listener = reception->listener.lock()) deliver(*listener, reception->message);
    });
}

void read_more(std::unique_ptr<Reception> reception) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(reception->connection.get()));
    // The read callback runs exactly once and takes the reception back.
    Reception* pending = reception.release();
    g_input_stream_read_async(in, pending->buffer, sizeof pending->buffer, G_PRIORITY_DEFAULT,
                              nullptr, on_read, pending);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        auto listener = lock_target<SingleInstance::Listener>(data);
        if (!listener) return FALSE;
        // Handled, and closed unread.
        if (!from_this_user(connection)) return TRUE;
        auto reception = std::make_unique<Reception>();
        reception->connection = GObjectPtr<GSocketConnection>::borrow(connection);
        reception->listener = listener;
        read_more(std::move(reception));
        return TRUE;
    });
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::start(const AppHandle& app,
                                                              SecondInstanceHandler handler) {
    auto path = socket_path(app->context().identifier);
    if (!path) return std::unexpected(path.error());
    if (hand_over(*path)) std::exit(0);

    // Nobody answered: a socket file left behind by an instance that died is stale.
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    auto service = GObjectPtr<GSocketService>(g_socket_service_new());
    auto address = GObjectPtr<GSocketAddress>(g_unix_socket_address_new(path->c_str()));
    g_autoptr(GError) error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                       nullptr, &error))
        return fail("cannot listen for later launches on " + path->native() + ": " +
                    error->message);
    // The directory keeps others out already; the socket's own mode says so too.
    ::chmod(path->c_str(), S_IRUSR | S_IWUSR);

    auto listener = std::make_shared<Listener>(Listener{app, std::move(handler)});
    connect_weak(service.get(), "incoming", G_CALLBACK(on_incoming),
                 std::weak_ptr<Listener>(listener));
    g_socket_service_start(service.get());
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(std::move(*path), std::move(service), std::move(listener)));
}

SingleInstance::SingleInstance(std::filesystem::path path, GObjectPtr<GSocketService> service,
                               std::shared_ptr<Listener> listener)
    : path_(std::move(path)), service_(std::move(service)), listener_(std::move(listener)) {}

SingleInstance::~SingleInstance() {
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace kv::platform::gtk

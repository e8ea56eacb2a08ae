/*
 * Turns "kovarune" URLs from launch arguments or open-URL events into in-app paths and emits each
 * one on EVENT. Text that does not parse, or that has another scheme, is skipped silently, and the
 * outcome of the emit is dropped.
 */
#include "deep_link.hpp"

namespace kv::deep_link {

using platform::AppHandle;

namespace {

void emit_if_deep_link(const AppHandle& app, std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return;
    if (auto path = normalize(*parsed)) (void)app->emit(std::string(EVENT), *path);
}

}  // namespace

std::optional<std::string> normalize(const url::Url& link) {
    if (link.scheme != SCHEME) return std::nullopt;
    std::string host = link.host.value_or("");
    std::string path;
    // For example, host "invoice" with path "/42" and query "x=1" gives "/invoice/42?x=1", and
    // host "invoice" with path "/" gives "/invoice".
    if (host.empty())
        path = link.path;
    else if (link.path.empty() || link.path == "/")
        path = "/" + host;
    else
        path = "/" + host + link.path;
    // A path without a host and without a leading slash gets one here.
    if (!path.starts_with('/')) path.insert(0, 1, '/');
    if (link.query) path += "?" + *link.query;
    if (link.fragment) path += "#" + *link.fragment;
    return path;
}

void emit_from_argv(const AppHandle& app, const std::vector<std::string>& argv) {
    // The first argument is the program path, never a link.
    for (std::size_t i = 1; i < argv.size(); ++i) emit_if_deep_link(app, argv[i]);
}

void open_url_handler(const AppHandle& app, const std::vector<std::string>& urls) {
    for (const auto& text : urls) emit_if_deep_link(app, text);
}

void register_handler(const AppHandle& app) {
    (void)app->on_open_url(open_url_handler);
}

}  // namespace kv::deep_link

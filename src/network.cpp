/*
 * Watches whether the ERP host is reachable. spawn parses the base URL into a host and port and,
 * when both exist, starts monitor on the runtime. monitor awaits a Probe and emits its first
 * result, then re-probes after each period and emits only when the result flips. Probe is an
 * awaitable: it starts probe_and_log and resumes the waiting coroutine with the outcome. Each
 * probe also writes a line to stderr and to the window log.
 */
#include "network.hpp"

#include "url.hpp"
#include "windows_log.hpp"

namespace kv::network {
namespace {

constexpr auto PROBE_TIMEOUT = std::chrono::seconds(3);
constexpr auto PROBE_PERIOD = std::chrono::seconds(15);

std::string unbracketed(const std::string& host) {
    // Strips the brackets from an IPv6 host, so "[::1]" becomes "::1" for the connection. The log
    // line keeps the bracketed form through text().
    return host.starts_with('[') ? host.substr(1, host.size() - 2) : host;
}

platform::Task probe_and_log(platform::AppHandle app, ProbeAddress address,
                             std::function<void(bool)> done) {
    bool online = co_await platform::tcp_probe(app->runtime(), unbracketed(address.host),
                                               address.port, PROBE_TIMEOUT);
    std::string line =
        "[kv-desktop] Network probe to " + address.text() + ": " + (online ? "ONLINE" : "OFFLINE");
    app->write_stderr(line + "\n");
    windows::write_log(line);
    done(online);
}

platform::Task monitor(platform::AppHandle app, ProbeAddress address) {
    // The first result is emitted unconditionally, so the page learns the starting state even when
    // it is offline.
    bool last = co_await probe(app, address);
    emit(app, last);
    for (;;) {
        co_await platform::sleep_for(app->runtime(), PROBE_PERIOD);
        bool online = co_await probe(app, address);
        if (online == last) continue;
        last = online;
        emit(app, online);
    }
}

}  // namespace

void Probe::await_suspend(std::coroutine_handle<> handle) {
    // Capturing this is valid because the Probe sits in the suspended coroutine's frame until
    // resume. online is set before resume, so await_resume reads it.
    probe_and_log(app, address, [this, resume = platform::Resumption(handle)](bool result) {
        online = result;
        resume();
    });
}

Probe probe(const platform::AppHandle& app, const ProbeAddress& address) {
    return Probe{app, address};
}

std::optional<ProbeAddress> erp_host_port(std::string_view base_url) {
    auto parsed = url::parse(base_url);
    if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
    auto port = url::port_or_default(*parsed);
    // A URL with no explicit port and no known default yields nothing, and then no monitor starts.
    if (!port) return std::nullopt;
    return ProbeAddress{*parsed->host, *port};
}

void emit(const platform::AppHandle& app, bool online) {
    (void)app->emit(online ? "kv://network-online" : "kv://network-offline", nullptr);
}

void spawn(const platform::AppHandle& app, std::string base_url) {
    auto address = erp_host_port(base_url);
    if (!address) return;
    app->runtime().spawn([app, address = *address] { monitor(app, address); });
}

}  // namespace kv::network

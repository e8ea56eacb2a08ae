// Connectivity monitor: a TCP connection attempt to the ERP host at start and 15 s after each
// attempt, reported as "kv://network-online" / "kv://network-offline" when it changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace kv::network {

struct ProbeAddress {
    std::string host;  // as the URL module writes it; IPv6 in brackets
    std::uint16_t port;
    std::string text() const { return host + ":" + std::to_string(port); }
};

std::optional<ProbeAddress> erp_host_port(std::string_view base_url);
void spawn(const platform::AppHandle& app, std::string base_url);
// One connection attempt bounded by 3 s and its log line; awaiting it gives true when online.
struct Probe {
    platform::AppHandle app;
    ProbeAddress address;
    bool online = false;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return online; }
};
Probe probe(const platform::AppHandle& app, const ProbeAddress& address);
void emit(const platform::AppHandle& app, bool online);

}  // namespace kv::network

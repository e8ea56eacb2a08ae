// Crash reporting, started only when the build names an endpoint.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/panic.hpp"
#include "platform/result.hpp"

namespace kv {

struct CrashReportOptions {
    std::string release;      // "kv-desktop@0.0.0"
    std::string environment;  // env_label()
    bool attach_stacktrace = true;
    bool send_default_pii = false;
};

// Keeps the client reporting until it is released.
class CrashReportGuard {
  public:
    explicit CrashReportGuard(std::shared_ptr<std::atomic<bool>> active)
        : active_(std::move(active)) {}
    CrashReportGuard(CrashReportGuard&&) = default;
    CrashReportGuard& operator=(CrashReportGuard&&) = default;
    ~CrashReportGuard() {
        if (active_) *active_ = false;
    }

  private:
    std::shared_ptr<std::atomic<bool>> active_;
};

std::string env_label();
CrashReportOptions crash_report_options();
// Compiled with each executable's build-time settings (cmake/build_settings.cpp.in): an
// executable whose build names no endpoint has no client linked in.
std::optional<CrashReportGuard> crash_report_init();

namespace crash_report {
// Whether reports can go to `endpoint`: an https:// or http:// URL naming a host.
Status check_endpoint(std::string_view endpoint);
// Starts the client when the endpoint can be used; otherwise says so once on standard error
// and starts nothing.
std::optional<CrashReportGuard> start_if_usable(std::string_view endpoint,
                                                CrashReportOptions options);
// Starts the client: its panic handling runs in front of the hook installed before it.
CrashReportGuard start(std::string endpoint, CrashReportOptions options);
// The JSON event for one panic.
std::string event_body(const PanicInfo& info, const CrashReportOptions& options);
// POSTs `body` as JSON, over TLS with the peer's certificate and name verified for https://,
// bounded by a short timeout; false when not delivered. `ca_file`, when given, replaces the
// system's trusted certificates.
bool send(std::string_view endpoint, const std::string& body, const std::string& ca_file = {});
}  // namespace crash_report

}  // namespace kv

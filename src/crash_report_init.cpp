#include "crash_report_init.hpp"

#include <chrono>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "url.hpp"

namespace kv {

std::string env_label() {
    return "development";
}

CrashReportOptions crash_report_options() {
    return CrashReportOptions{"kv-desktop@0.0.0", env_label(), true, false};
}

std::optional<CrashReportGuard> crash_report_init() {
    auto endpoint = build::crash_report_endpoint();
    if (!endpoint) return std::nullopt;
    return crash_report::start(std::string(*endpoint), crash_report_options());
}

namespace crash_report {

std::string event_body(const PanicInfo& info, const CrashReportOptions& options) {
    nlohmann::ordered_json event{
        {"release", options.release},
        {"environment", options.environment},
        {"level", "fatal"},
        {"message", info.message.value_or("explicit panic")},
        {"thread", info.thread_name},
        {"timestamp", std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count()},
    };
    if (options.attach_stacktrace) event["location"] = describe_location(info.location);
    return event.dump();
}

bool send(std::string_view endpoint, const std::string& body) {
    auto target = url::parse(endpoint);
    if (!target || target->scheme != "http" || !target->host) return false;
    std::string host = *target->host;
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    asio::ip::tcp::iostream stream;
    stream.expires_after(std::chrono::seconds(3));
    stream.connect(host, std::to_string(url::port_or_default(*target).value_or(80)));
    if (!stream) return false;
    std::string path = target->path.empty() ? "/" : target->path;
    if (target->query) path += "?" + *target->query;
    stream << "POST " << path << " HTTP/1.1\r\nHost: " << *target->host
           << "\r\nContent-Type: application/json\r\nContent-Length: " << body.size()
           << "\r\nConnection: close\r\n\r\n"
           << body << std::flush;
    std::string status_line;
    std::getline(stream, status_line);
    return status_line.starts_with("HTTP/1.") && status_line.size() > 9 && status_line[9] == '2';
}

CrashReportGuard start(std::string endpoint, CrashReportOptions options) {
    auto active = std::make_shared<std::atomic<bool>>(true);
    PanicHook previous = take_panic_hook();
    set_panic_hook([active, endpoint = std::move(endpoint), options = std::move(options),
                    previous = std::move(previous)](const PanicInfo& info) {
        // Personal data stays out: the event carries no user, host or path beyond the source.
        if (*active) (void)send(endpoint, event_body(info, options));
        previous(info);
    });
    return CrashReportGuard(active);
}

}  // namespace crash_report
}  // namespace kv

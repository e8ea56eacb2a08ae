/*
 * Sends one JSON event per panic to a configured HTTP(S) endpoint through libcurl. start installs
 * a panic hook that posts event_body's JSON via send and then calls the hook it replaced. A shared
 * atomic flag, cleared when the CrashReportGuard is destroyed, stops the posting while the chain
 * to the earlier hook stays in place. start_if_usable checks the endpoint first and starts nothing
 * when check_endpoint rejects it.
 */
#include "crash_report_init.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "url.hpp"

namespace kv {

std::string env_label() {
    return "development";
}

CrashReportOptions crash_report_options() {
    return CrashReportOptions{"kv-desktop@0.0.0", env_label(), true, false};
}

namespace crash_report {

// Keys keep their insertion order in the output. A panic without a message is reported as
// "explicit panic", and timestamp is whole seconds since the Unix epoch.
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

// Checks run in order: a parseable URL, the scheme, a non-empty host, then TLS support in the
// linked libcurl, for https only.
Status check_endpoint(std::string_view endpoint) {
    auto target = url::parse(endpoint);
    if (!target) return fail("not a URL: " + target.error().message);
    if (target->scheme != "https" && target->scheme != "http")
        return fail("only https:// and http:// endpoints can take reports");
    if (!target->host || target->host->empty()) return fail("the endpoint names no host");
    if (target->scheme == "https" &&
        !(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL))
        return fail("this build of libcurl has no TLS");
    return {};
}

std::optional<CrashReportGuard> start_if_usable(std::string_view endpoint,
                                                CrashReportOptions options) {
    if (auto usable = check_endpoint(endpoint); !usable) {
        std::fprintf(
            stderr, "[kovarune] crash reporting is off: the endpoint %.*s cannot be used: %s\n",
            static_cast<int>(endpoint.size()), endpoint.data(), usable.error().display().c_str());
        return std::nullopt;
    }
    return start(std::string(endpoint), std::move(options));
}

// The endpoint is checked again here, so a direct call with an unusable endpoint returns false
// without making a request.
bool send(std::string_view endpoint, const std::string& body, const std::string& ca_file) {
    if (!check_endpoint(endpoint)) return false;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return false;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
    std::string target(endpoint);
    CURL* request = curl.get();
    curl_easy_setopt(request, CURLOPT_URL, target.c_str());
    // Redirects are not followed: a report goes to the configured endpoint or nowhere.
    curl_easy_setopt(request, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(request, CURLOPT_HTTPHEADER, headers.get());
    // CURLOPT_POSTFIELDS does not copy the data, so body has to stay alive until curl_easy_perform
    // returns; it does, because the request finishes inside this call.
    curl_easy_setopt(request, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(request, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // A panic waits for the report, so the whole exchange is bounded.
    curl_easy_setopt(request, CURLOPT_TIMEOUT_MS, 3000L);
    // Worker threads panic too; no signal-based timeouts there.
    curl_easy_setopt(request, CURLOPT_NOSIGNAL, 1L);
    // The response body is discarded: the write callback claims every byte, so the transfer is not
    // aborted.
    curl_easy_setopt(
        request, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    if (!ca_file.empty()) curl_easy_setopt(request, CURLOPT_CAINFO, ca_file.c_str());
    if (curl_easy_perform(request) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(request, CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx status counts as delivered; for example, 301 or 500 give false.
    return status >= 200 && status < 300;
}

CrashReportGuard start(std::string endpoint, CrashReportOptions options) {
    // Once, on the main thread, before any report can be sent from another.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Shared by the hook and the guard, so destroying the guard turns reporting off without
    // removing the hook.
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

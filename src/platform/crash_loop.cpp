/*
 * Decides over a sliding window of recent web-process ends whether a window may reload its page,
 * and formats the log line that reports each end.
 */
#include "platform/crash_loop.hpp"

#include <chrono>

namespace kv::platform {

bool CrashLoop::allows_reload(Instant now) {
    while (!ends_.empty() && now - ends_.front() >= SPAN) ends_.pop_front();
    ends_.push_back(now);
    // The end is recorded even when the reload is refused, so ends that keep coming keep the count
    // full.
    return ends_.size() < LIMIT;
}

std::string web_process_end_line(std::string_view label, WebProcessEnd why, std::string_view url,
                                 std::size_t calls_answered, bool reloading) {
    std::string reason;
    switch (why) {
        case WebProcessEnd::Crashed:
            reason = "crashed";
            break;
        case WebProcessEnd::OutOfMemory:
            reason = "exceeded its memory limit";
            break;
        case WebProcessEnd::EndedByShell:
            reason = "was ended by the shell";
            break;
    }
    // An empty URL reads "no page"; a count of 1 gives "call", and 0 or 2 give "calls".
    std::string line = "[kv-desktop] Web process of window " + std::string(label) + " " + reason +
                       " at " + std::string(url.empty() ? "no page" : url) + "; " +
                       std::to_string(calls_answered) + " pending page call" +
                       (calls_answered == 1 ? "" : "s") + " answered; ";
    line +=
        reloading
            ? "reloading the page"
            : "it ended " + std::to_string(CrashLoop::LIMIT) + " times within " +
                  std::to_string(
                      std::chrono::duration_cast<std::chrono::seconds>(CrashLoop::SPAN).count()) +
                  " s, so the page is not reloaded: showing an error page with Retry";
    return line;
}

}  // namespace kv::platform

// What a window does when the web process behind its page ends: it reloads the page, unless
// the process has ended too often lately, in which case reloading would only repeat the crash
// and the window shows an error page with Retry instead.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/runtime.hpp"

namespace kv::platform {

enum class WebProcessEnd { Crashed, OutOfMemory, EndedByShell };

class CrashLoop {
  public:
    static constexpr std::size_t LIMIT = 3;
    static constexpr Duration SPAN = std::chrono::seconds(60);

    // Counts an end at `now`: true while fewer than `LIMIT` ends (this one included) fall
    // within the `SPAN` before it.
    bool allows_reload(Instant now);

  private:
    std::deque<Instant> ends_;
};

// The shell-log line of one end: which window, why, at which page, how many page calls it
// left unanswered, and what the window does about it.
std::string web_process_end_line(std::string_view label, WebProcessEnd why, std::string_view url,
                                 std::size_t calls_answered, bool reloading);

}  // namespace kv::platform

// The hand-over from splash to main: claimed once, by main's first finished page load.
#pragma once

#include <atomic>
#include <memory>

#include "platform/app.hpp"

namespace kv::windows {

// The per-launch hand-over flag: false until the hand-over from splash to main is claimed.
using Swapped = std::shared_ptr<std::atomic<bool>>;

// The monotonic instant right after the splash window was shown and focused.
struct SplashShownAt {
    platform::Instant instant;
};

// The page-load callback of main: logs each event; a finished load saves the page and claims
// the hand-over.
void page_load_handler(const platform::AppHandle& app, const Swapped& swapped,
                       const platform::WindowPtr& window, const platform::PageLoad& load);
// Claims the hand-over once; the swap waits until the splash has been up for 600 ms.
void try_swap(const platform::AppHandle& app, const Swapped& swapped);
void do_swap(const platform::AppHandle& app);

}  // namespace kv::windows

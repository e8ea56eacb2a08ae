// What happens to a page call once the ipc scheme has let it through and read its arguments:
// it is carried out, by a command of the backend itself (event subscription, message dialogs)
// or by the shell's handler of page commands.
#pragma once

#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/invoke.hpp"
#include "platform/payload.hpp"

namespace kv::platform::gtk {

struct PageCall {
    std::string command;
    std::string window_label;
    std::weak_ptr<WebWindow> window;
    payload::Payload payload;
};

// Worker thread; the handler's task runs in place, on the same worker. `reply` takes the answer: a
// JSON value, or a rejection with a JSON value (a text for every failure met here). It is called at
// most once; a call dropped unanswered is the caller's to answer.
void carry_out(PageCall call, const AppHandle& app, const InvokeHandler& handler,
               const std::shared_ptr<MainDispatcher>& main, InvokeReply reply);

}  // namespace kv::platform::gtk

// The page commands of the platform's own plug-ins, the same for every backend: which calls they
// are, how their arguments are read, their errors and their answers. What they do is the
// backend's (App::subscribe_page, App::show_message_dialog, App::current_deep_link).
//   plugin:event|listen {event}: null, once the page receives the event
//   plugin:dialog|message {message, title, kind, buttons}: once the dialog has closed, null for
//     "ok" (message), true or false for "ok-cancel" (confirm) and "yes-no" (ask)
//   plugin:deep-link|get_current (arguments unread): the current link, or null
// A listener's unlisten is the bridge's own, in the page: a subscription lasts as long as the
// page's document.
#pragma once

#include "platform/invoke.hpp"

namespace kv::platform::plugin_commands {

// A page call that has passed the permission check, on a worker. A command of the platform's
// plug-ins is carried out here; every other goes to `shell`, the shell's handler of page
// commands; one that neither takes is answered "Command <name> not found". The deep-link
// query is a command only while the backend has the deep-link plug-in set up.
void carry_out(Invoke call, const InvokeHandler& shell);

}  // namespace kv::platform::plugin_commands

// The native message, confirm and ask dialogs that pages open.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace kv::platform {

struct MessageDialog {
    enum class Kind { Info, Warning, Error };
    enum class Buttons { Ok, OkCancel, YesNo };
    std::string message;
    std::optional<std::string> title;
    Kind kind = Kind::Info;
    Buttons buttons = Buttons::Ok;
    bool operator==(const MessageDialog&) const = default;
};

// Whether the user chose OK or Yes: false for Cancel, No, Escape, or a dialog that went without
// an answer; an error when the dialog could not be shown. Called once, on any thread.
using MessageAnswerHandler = std::function<void(Result<bool> yes)>;

}  // namespace kv::platform

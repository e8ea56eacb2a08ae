// Failures as values: every fallible platform or shell operation returns a Result.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace kv {

// An error with the text that callers show or pass on unchanged.
struct Error {
    std::string message;
    const std::string& display() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace kv

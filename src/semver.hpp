// The semantic version of the package information.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kv::context {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    bool operator==(const Version&) const = default;
};
// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros.
Result<Version> parse_version(std::string_view text);
std::string to_string(const Version& version);

}  // namespace kv::context

/*
 * Parses version text by cutting off the build after the first '+', then the pre-release after the
 * first '-' of what is left, then reading exactly three dot-separated numbers from the core.
 * to_string joins the fields back and leaves out empty suffixes.
 */
#include "semver.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <system_error>

namespace kv::context {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
    // "0" is accepted but "01" is not; an empty part, as in "1..2", fails here.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports values beyond uint64 as out of range and stops at any non-digit, so "1a"
    // leaves end short and fails.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool identifiers(std::string_view text) {
    if (text.empty()) return false;
    // The loop runs up to size inclusive, so a trailing dot yields an empty last identifier: "a."
    // and ".a" both fail.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('.', at), text.size());
        if (end == at) return false;
        for (char c : text.substr(at, end - at))
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    auto invalid = [&] { return fail("invalid semantic version `" + std::string(text) + "`"); };
    Version version;
    std::string_view core = text;
    // Splitting on '+' first keeps a '-' inside the build, so "1.0.0+x-y" has build "x-y" and no
    // pre-release; "1.0.0-a-b" has pre-release "a-b".
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (!identifiers(version.build)) return invalid();
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (!identifiers(version.pre_release)) return invalid();
    }
    std::array<std::uint64_t*, 3> parts = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::size_t dot = core.find('.');
        if (last != (dot == std::string_view::npos)) return invalid();
        auto value = number(core.substr(0, dot));
        if (!value) return invalid();
        *parts[i] = *value;
        if (!last) core.remove_prefix(dot + 1);
    }
    return version;
}

std::string to_string(const Version& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    // Parsing refuses an empty suffix after '-' or '+', so leaving empty ones out makes the text
    // parse back to the same Version.
    if (!version.pre_release.empty()) text += "-" + version.pre_release;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

}  // namespace kv::context

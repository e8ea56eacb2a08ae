// Build-time settings, compiled into each executable (see cmake/build_settings.cpp.in).
#pragma once

#include <optional>
#include <string_view>

namespace kv::build {

std::string_view erp_url();
// Optional settings are tested for presence only: an empty text counts as set.
std::optional<std::string_view> crash_report_endpoint();
std::optional<std::string_view> docs_url();
std::optional<std::string_view> support_email();

}  // namespace kv::build

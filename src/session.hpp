// The last visited page of main, kept in "last-session.txt" and reopened at the next launch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace kv::session {

std::optional<std::filesystem::path> state_path(const platform::AppHandle& app);
bool is_transient_path(std::string_view url);
bool same_origin(std::string_view a, std::string_view b);
void persist(const platform::AppHandle& app, std::string_view url);
std::optional<std::string> restore(const platform::AppHandle& app, std::string_view base_url);
void clear(const platform::AppHandle& app);

}  // namespace kv::session

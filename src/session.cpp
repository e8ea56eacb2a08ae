/*
 * Keeps one page URL in a text file under the app-local data directory. persist overwrites it
 * unless the page is a root, login or logout page. restore hands back the trimmed text only when
 * it is valid UTF-8 and of base_url's origin, and clear deletes the file.
 */
#include "session.hpp"

#include <cstdio>
#include <fstream>
#include <memory>

#include "url.hpp"
#include "utf8.hpp"

namespace kv::session {
namespace {

// Nothing when the file is missing or cannot be read to its end.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) text.append(buffer, n);
    // fread returns 0 both at end of file and on error; ferror tells them apart, so a failed read
    // gives nothing instead of a partial text.
    if (std::ferror(file.get())) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::filesystem::path> state_path(const platform::AppHandle& app) {
    auto dir = app->app_local_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "last-session.txt";
}

bool is_transient_path(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return false;
    std::string_view path = parsed->path;
    while (path.ends_with('/')) path.remove_suffix(1);
    return path.empty() || path == "/login" || path == "/logout";
}

bool same_origin(std::string_view a, std::string_view b) {
    auto left = url::parse(a);
    auto right = url::parse(b);
    // Ports are compared with the scheme's default filled in, so an explicit default port matches
    // an omitted one.
    return left && right && left->scheme == right->scheme && left->host == right->host &&
           url::port_or_default(*left) == url::port_or_default(*right);
}

void persist(const platform::AppHandle& app, std::string_view page_url) {
    if (is_transient_path(page_url)) return;
    auto path = state_path(app);
    if (!path) return;
    std::error_code ignored;
    // Errors creating the directory and writing the file are not reported; persist has no result.
    if (path->has_parent_path()) std::filesystem::create_directories(path->parent_path(), ignored);
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    file.write(page_url.data(), static_cast<std::streamsize>(page_url.size()));
}

std::optional<std::string> restore(const platform::AppHandle& app, std::string_view base_url) {
    auto path = state_path(app);
    if (!path) return std::nullopt;
    auto text = read_whole_file(*path);
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    std::string_view trimmed = utf8::trim_white_space(*text);
    // A saved URL of another origin than base_url is not reopened.
    if (trimmed.empty() || !same_origin(trimmed, base_url)) return std::nullopt;
    return std::string(trimmed);
}

void clear(const platform::AppHandle& app) {
    auto path = state_path(app);
    if (!path) return;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

}  // namespace kv::session

/*
 * Implements the shared test helpers. TempDir makes a uniquely named directory under the system
 * temporary directory and removes it with its contents. The file helpers read and write bytes
 * unchanged. shell_log_app builds one process-wide app with the shell log bound to it, which
 * app_in points at each test's directory. run_node runs a script with node and returns its
 * combined output.
 */
#include "test_support.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "window_icon.hpp"
#include "windows.hpp"
#include "windows_log.hpp"

namespace kv::test {

TempDir::TempDir() {
    // Two draws from random_device make a clash between directory names unlikely.
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kv-unit-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions are added back first, so a directory a test made unreadable can still be
    // removed. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line endings and other bytes unchanged.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream content(read_file(path));
    // getline drops each newline. A last line without a newline is still included, and a trailing
    // newline adds no empty line.
    for (std::string line; std::getline(content, line);) lines.push_back(line);
    return lines;
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    // Missing parent directories are created first, and trunc replaces any earlier content.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::shared_ptr<fake::FakeApp> shell_log_app() {
    // A function-local static is built once, so init_log runs only on the first call.
    static auto app = [] {
        auto created = fake::FakeApp::create();
        windows::init_log(created);
        return created;
    }();
    return app;
}

platform::Context context_with_icon() {
    platform::Context context;
    context.default_window_icon = context::default_window_icon();
    return context;
}

std::shared_ptr<fake::FakeApp> app_in(const std::filesystem::path& dir, platform::Context context) {
    auto app = fake::FakeApp::create(std::move(context));
    app->data_dir = dir / "data";
    app->local_data_dir = dir / "local";
    // The shell log's app is shared, so its data directory follows the latest app_in call.
    shell_log_app()->data_dir = dir / "data";
    return app;
}

std::string run_node(const std::string& script) {
    TempDir dir;
    write_file(dir.path() / "script.js", script);
    // Standard error is folded into the returned output.
    std::string command = "node " + (dir.path() / "script.js").string() + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    // If the process cannot start, the test fails and gets empty output.
    if (!pipe) {
        ADD_FAILURE() << "cannot start node";
        return {};
    }
    std::string output;
    std::array<char, 4096> buffer{};
    // Reading continues until fread returns zero at the end of the output.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    int status = pclose(pipe);
    // A non-zero exit status fails the test and shows node's output.
    EXPECT_EQ(status, 0) << "node failed: " << output;
    return output;
}

namespace {
// Claims the shell log's handle before any test can.
const bool LOG_CLAIMED = (shell_log_app(), true);
}  // namespace

}  // namespace kv::test

// Shared helpers of the unit tests: temporary directories, file reading, the shell log's app.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.hpp"

namespace kv::test {

// A fresh directory, removed again with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

// The shell log's handle is set once per process; every test shares this app for it and
// points its data directory where the test wants the log.
std::shared_ptr<fake::FakeApp> shell_log_app();

// A context holding the shell's default window icon, as the real one always does.
platform::Context context_with_icon();

// A fake app whose data directories lie in `dir`; the shell log goes there too.
std::shared_ptr<fake::FakeApp> app_in(const std::filesystem::path& dir,
                                      platform::Context context = {});

// Runs `script` with node and returns what it printed; fails the test when node is missing.
std::string run_node(const std::string& script);

}  // namespace kv::test

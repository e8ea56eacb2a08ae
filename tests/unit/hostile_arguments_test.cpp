// The table of hostile launch arguments (tests/data/hostile_arguments.json), through both ways
// a link reaches the shell: the links of a first launch, handed to the open-URL callback, and
// the argument list of a later launch. Each row gives the in-app path its argument must yield,
// or null for an argument that is no link of the scheme.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "deep_link.hpp"
#include "platform/deep_link_plugin.hpp"
#include "platform/launch_links.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::Json;

struct Row {
    std::string arg;
    std::optional<std::string> path;
};

std::vector<Row> hostile_rows() {
    std::ifstream file(KV_SOURCE_DIR "/tests/data/hostile_arguments.json");
    Json table = Json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    std::vector<Row> rows;
    for (const auto& row : table) {
        std::string arg = row.at("arg");
        std::optional<std::string> path;
        if (!row.at("path").is_null()) path = row.at("path").get<std::string>();
        if (auto repeat = row.find("repeat"); repeat != row.end()) {
            std::string more;
            for (int i = 0; i < repeat->at("times").get<int>(); ++i)
                more += repeat->at("text").get<std::string>();
            arg += more;
            if (path) *path += more;
        }
        rows.push_back({std::move(arg), std::move(path)});
    }
    return rows;
}

std::vector<Json> emitted_paths(const FakeApp& app) {
    std::vector<Json> paths;
    for (const auto& emitted : app.emitted()) {
        EXPECT_EQ(emitted.event, "kv://deep-link");
        paths.push_back(emitted.payload);
    }
    return paths;
}

std::vector<Json> expected(const std::vector<Row>& rows) {
    std::vector<Json> paths;
    for (const auto& row : rows)
        if (row.path) paths.emplace_back(*row.path);
    return paths;
}

std::string shown(const std::string& arg) {
    return Json(arg.substr(0, 80)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A first launch: the platform keeps the arguments that are links of the scheme and hands them
// to the shell's open-URL callback.
std::vector<Json> through_a_first_launch(const std::vector<std::string>& argv) {
    auto app = FakeApp::create();
    deep_link::register_handler(app);
    platform::DeepLinkPlugin plugin({"kovarune"}, argv);
    plugin.set_handler(deep_link::open_url_handler);
    plugin.deliver_launch_links(app);
    return emitted_paths(*app);
}

std::vector<Json> through_a_later_launch(const std::vector<std::string>& argv) {
    auto app = FakeApp::create();
    deep_link::emit_from_argv(app, argv);
    return emitted_paths(*app);
}

TEST(HostileArguments, EachArgumentGivesItsPathOrNothingBothWays) {
    for (const auto& row : hostile_rows()) {
        SCOPED_TRACE(shown(row.arg));
        std::vector<std::string> argv{"/usr/bin/kv-desktop", row.arg};
        std::vector<Json> want;
        if (row.path) want.emplace_back(*row.path);
        EXPECT_EQ(through_a_first_launch(argv), want);
        EXPECT_EQ(through_a_later_launch(argv), want);
    }
}

TEST(HostileArguments, TheWholeTableInOneLaunchKeepsItsOrder) {
    auto rows = hostile_rows();
    std::vector<std::string> argv{"/usr/bin/kv-desktop"};
    for (const auto& row : rows) argv.push_back(row.arg);
    EXPECT_EQ(through_a_first_launch(argv), expected(rows));
    EXPECT_EQ(through_a_later_launch(argv), expected(rows));
}

}  // namespace
}  // namespace kv

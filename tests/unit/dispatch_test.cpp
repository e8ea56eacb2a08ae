#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "commands.hpp"
#include "dispatch.hpp"
#include "platform/json_text.hpp"
#include "platform/payload.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using fake::FakeApp;
using platform::Json;
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

TEST(JsonText, WritesTheShortestFloatThatReadsBackAndKeepsThePoint) {
    struct Case {
        double value;
        std::string_view text;
    } cases[] = {
        {1.0, "1.0"},
        {1.1, "1.1"},
        {1.2000000000000002, "1.2000000000000002"},
        {0.5000000000000001, "0.5000000000000001"},
        {2.5, "2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.0, "-3.0"},
        {123456789.0, "123456789.0"},
        {1e16, "1e+16"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (auto c : cases) {
        EXPECT_EQ(json_text::write_float(c.value), c.text);
        EXPECT_EQ(std::strtod(std::string(c.text).c_str(), nullptr), c.value) << c.text;
    }
    EXPECT_EQ(json_text::write_float(std::nan("")), "null");
    EXPECT_EQ(json_text::write_float(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonText, KeepsMemberOrderAndWritesFloatsOnlyByTheFloatWriter) {
    Json value = Json::object();
    value["zoom"] = 1.0;
    value["list"] = Json::array({1, -2, true, nullptr, "a\"b", 1.2000000000000002});
    value["nested"] = Json::object({{"z", 0.1}, {"a", Json::array()}});
    EXPECT_EQ(json_text::write(value),
              R"({"zoom":1.0,"list":[1,-2,true,null,"a\"b",1.2000000000000002],)"
              R"("nested":{"z":0.1,"a":[]}})");
}

struct Dispatch : ::testing::Test {
    std::shared_ptr<FakeApp> app = FakeApp::create();
    std::shared_ptr<fake::FakeWindow> main;

    void SetUp() override {
        app->manage<commands::ZoomState>(commands::INITIAL_ZOOM);
        ASSERT_TRUE(app->build_window(platform::WindowConfig{.label = "main"}));
        main = app->window("main");
        app->clear_operations();
    }

    // Hands the call over; the answer arrives once the runtime has run its task.
    bool hand_over(const std::string& name, Payload payload,
                   std::optional<std::expected<Json, Json>>& answer) {
        platform::Invoke call{
            {name, std::move(payload), app, "main"},
            [&answer](std::expected<Json, Json> reply) {
                EXPECT_FALSE(answer) << "answered twice";
                answer = std::move(reply);
            },
            [this](std::function<void()> task) { app->runtime().spawn(std::move(task)); }};
        return dispatch_command(call);
    }
    // The JSON text of the answer, rejections prefixed with "rejected: ".
    std::string call(const std::string& name, Payload payload = Json::object()) {
        std::optional<std::expected<Json, Json>> answer;
        EXPECT_TRUE(hand_over(name, std::move(payload), answer)) << name;
        app->clock().run_ready();
        if (!answer) return "no answer";
        return *answer ? json_text::write(**answer)
                       : "rejected: " + json_text::write(answer->error());
    }
};

TEST_F(Dispatch, AnswersFromATaskOnTheRuntime) {
    std::optional<std::expected<Json, Json>> answer;
    ASSERT_TRUE(hand_over("kv_zoom_in", Json::object(), answer));
    EXPECT_FALSE(answer);
    EXPECT_TRUE(app->operations().empty()) << "nothing runs on the receiving thread";
    app->clock().run_ready();
    ASSERT_TRUE(answer);
    EXPECT_EQ(json_text::write(**answer), "1.1");
}

TEST_F(Dispatch, NamesOutsideTheTableAreLeftToThePlatform) {
    for (std::string name : {"KV_ZOOM_IN", "kv_Zoom_In", "kv_zoom_in ", " kv_zoom_in", "kv_zoom",
                             "kv_zoom_in_x", "", "plugin:event|listen", "kv_reload"}) {
        std::optional<std::expected<Json, Json>> answer;
        EXPECT_FALSE(hand_over(name, Json::object(), answer)) << name;
        app->clock().run_ready();
        EXPECT_FALSE(answer) << name;
    }
    EXPECT_EQ(app->clock().pending(), 0u);
    EXPECT_TRUE(app->operations().empty());
}

TEST_F(Dispatch, ResultsAreJsonValues) {
    app->script_save_dialog(std::nullopt);
    struct Step {
        std::string name;
        Json payload;
        std::string_view text;
    } steps[] = {
        {"kv_zoom_in", Json::object(), "1.1"},
        {"kv_zoom_in", Json::object(), "1.2000000000000002"},
        {"kv_zoom_reset", Json::object(), "1.0"},
        {"kv_zoom_out", Json::object(), "0.9"},
        {"kv_print", Json::object(), "null"},
        {"kv_get_autostart", Json::object(), "false"},
        {"kv_set_autostart", {{"enabled", true}}, "null"},
        {"kv_get_autostart", Json::object(), "true"},
        {"kv_save_pdf", {{"filename", "a.pdf"}, {"data", Json::array()}}, "false"},
        {"kv_show_context_menu", Json::object(), "null"},
        {"kv_request_exit", Json::object(), "null"},
    };
    for (auto& step : steps) EXPECT_EQ(call(step.name, step.payload), step.text) << step.name;
    EXPECT_EQ(main->context_menus().size(), 1u);
    EXPECT_EQ(app->exit_status(), 0);
}

TEST_F(Dispatch, OperationErrorsAreRejectedAsJsonStrings) {
    main->fail_next("print", "printer offline");
    EXPECT_EQ(call("kv_print"), R"(rejected: "printer offline")");
    main->fail_next("set_zoom", "zoom refused");
    EXPECT_EQ(call("kv_zoom_in"), R"(rejected: "zoom refused")");
    ASSERT_TRUE(main->destroy());
    EXPECT_EQ(call("kv_zoom_in"), R"(rejected: "main window not available")");
    EXPECT_EQ(call("kv_show_context_menu"), R"(rejected: "webview not found")");
}

TEST_F(Dispatch, ArgumentErrorsRejectWithoutStartingTheCommand) {
    const Bytes bytes{1, 2, 3};
    struct Case {
        std::string name;
        Payload payload;
        std::string_view text;
    } cases[] = {
        {"kv_set_autostart", Json::object(),
         "invalid args `enabled` for command `kv_set_autostart`: command kv_set_autostart "
         "missing required key enabled"},
        {"kv_set_autostart", Json{{"Enabled", true}},
         "invalid args `enabled` for command `kv_set_autostart`: command kv_set_autostart "
         "missing required key enabled"},
        {"kv_set_autostart", Json::array({true}),
         "invalid args `enabled` for command `kv_set_autostart`: command kv_set_autostart "
         "missing required key enabled"},
        {"kv_set_autostart", Json{{"enabled", "true"}},
         "invalid args `enabled` for command `kv_set_autostart`: invalid type: string \"true\", "
         "expected a boolean"},
        {"kv_set_autostart", Json{{"enabled", 1}},
         "invalid args `enabled` for command `kv_set_autostart`: invalid type: integer `1`, "
         "expected a boolean"},
        {"kv_set_autostart", Json{{"enabled", nullptr}},
         "invalid args `enabled` for command `kv_set_autostart`: invalid type: null, expected a "
         "boolean"},
        {"kv_set_autostart", bytes,
         "invalid args `enabled` for command `kv_set_autostart`: command kv_set_autostart "
         "expected a value for key enabled but the IPC call used a bytes payload"},
        {"kv_save_pdf", Json::object(),
         "invalid args `filename` for command `kv_save_pdf`: command kv_save_pdf missing "
         "required key filename"},
        {"kv_save_pdf", Json{{"data", Json::array({1})}},
         "invalid args `filename` for command `kv_save_pdf`: command kv_save_pdf missing "
         "required key filename"},
        {"kv_save_pdf", Json{{"filename", 7}, {"data", "x"}},
         "invalid args `filename` for command `kv_save_pdf`: invalid type: integer `7`, "
         "expected a string"},
        {"kv_save_pdf", Json{{"filename", "a.pdf"}},
         "invalid args `data` for command `kv_save_pdf`: command kv_save_pdf missing required "
         "key data"},
        {"kv_save_pdf", Json{{"filename", "a.pdf"}, {"data", Json::array({0, 255, 256})}},
         "invalid args `data` for command `kv_save_pdf`: invalid value: integer `256`, expected "
         "an integer from 0 to 255"},
        {"kv_save_pdf", Json{{"filename", "a.pdf"}, {"data", Json::array({-1})}},
         "invalid args `data` for command `kv_save_pdf`: invalid value: integer `-1`, expected "
         "an integer from 0 to 255"},
        {"kv_save_pdf", Json{{"filename", "a.pdf"}, {"data", Json::array({1.5})}},
         "invalid args `data` for command `kv_save_pdf`: invalid type: floating point `1.5`, "
         "expected an integer from 0 to 255"},
        {"kv_save_pdf", Json{{"filename", "a.pdf"}, {"data", Json::array({"1"})}},
         "invalid args `data` for command `kv_save_pdf`: invalid type: string \"1\", expected "
         "an integer from 0 to 255"},
        {"kv_save_pdf", Json{{"filename", "a.pdf"}, {"data", "JVBERi0="}},
         "invalid args `data` for command `kv_save_pdf`: invalid type: string \"JVBERi0=\", "
         "expected an array of integers from 0 to 255"},
        {"kv_save_pdf", Json{{"filename", "a.pdf"}, {"data", Json::object()}},
         "invalid args `data` for command `kv_save_pdf`: invalid type: object, expected an "
         "array of integers from 0 to 255"},
        {"kv_save_pdf", bytes,
         "invalid args `filename` for command `kv_save_pdf`: command kv_save_pdf expected a "
         "value for key filename but the IPC call used a bytes payload"},
        {"kv_set_badge", Json{{"count", 2.5}},
         "invalid args `count` for command `kv_set_badge`: invalid type: floating point `2.5`, "
         "expected an integer in the signed 64-bit range"},
        {"kv_set_badge", Json{{"count", 3.0}},
         "invalid args `count` for command `kv_set_badge`: invalid type: floating point `3.0`, "
         "expected an integer in the signed 64-bit range"},
        {"kv_set_badge", Json{{"count", 9223372036854775808u}},
         "invalid args `count` for command `kv_set_badge`: invalid value: integer "
         "`9223372036854775808`, expected an integer in the signed 64-bit range"},
        {"kv_set_badge", Json{{"count", "3"}},
         "invalid args `count` for command `kv_set_badge`: invalid type: string \"3\", expected "
         "an integer in the signed 64-bit range"},
        {"kv_set_badge", Json{{"count", false}},
         "invalid args `count` for command `kv_set_badge`: invalid type: boolean `false`, "
         "expected an integer in the signed 64-bit range"},
        {"kv_set_badge", Json{{"count", Json::array({3})}},
         "invalid args `count` for command `kv_set_badge`: invalid type: array, expected an "
         "integer in the signed 64-bit range"},
        {"kv_set_badge", bytes,
         "invalid args `count` for command `kv_set_badge`: command kv_set_badge expected a "
         "value for key count but the IPC call used a bytes payload"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(call(c.name, c.payload), "rejected: " + Json(c.text).dump()) << c.text;
        EXPECT_TRUE(app->operations().empty()) << c.text;
    }
    EXPECT_FALSE(main->badge());
}

TEST_F(Dispatch, AnOptionalCountMayBeAbsentNullOrAnyI64) {
    struct Case {
        Json payload;
        std::optional<std::int64_t> badge;
    } cases[] = {
        {Json::object(), std::nullopt},
        {Json{{"count", nullptr}}, std::nullopt},
        {Json{{"count", 7}, {"extra", "ignored"}}, 7},
        {Json{{"count", 0}}, 0},
        {Json{{"count", std::numeric_limits<std::int64_t>::min()}},
         std::numeric_limits<std::int64_t>::min()},
        {Json{{"count", std::numeric_limits<std::int64_t>::max()}},
         std::numeric_limits<std::int64_t>::max()},
        {Json::array({5}), std::nullopt},
    };
    for (auto& c : cases) {
        EXPECT_EQ(call("kv_set_badge", c.payload), "null") << c.payload.dump();
        EXPECT_EQ(main->badge(), std::optional<std::optional<std::int64_t>>(std::in_place, c.badge))
            << c.payload.dump();
    }
}

TEST_F(Dispatch, CommandsWithoutArgumentsIgnoreThePayload) {
    for (Payload payload : {Payload(Json{{"step", 0.5}}), Payload(Json::array({1, 2})),
                            Payload(Json("text")), Payload(Json()), Payload(Bytes{0xff})}) {
        EXPECT_EQ(call("kv_zoom_in", payload), "1.1");
        EXPECT_EQ(call("kv_zoom_reset", payload), "1.0");
    }
    EXPECT_EQ(call("kv_print", Bytes{1, 2}), "null");
    EXPECT_EQ(app->operations().back(), "main.print");
}

TEST_F(Dispatch, SavePdfWritesTheBytesOfItsArgument) {
    test::TempDir dir;
    auto target = dir.path() / "saved.pdf";
    app->script_save_dialog(target);
    EXPECT_EQ(call("kv_save_pdf", Json{{"filename", "Invoice 7.pdf"},
                                       {"data", Json::array({37, 80, 68, 70, 0, 255})}}),
              "true");
    EXPECT_EQ(test::read_file(target), std::string("%PDF\0\xff", 6));
    ASSERT_EQ(app->save_dialogs().size(), 1u);
    EXPECT_EQ(app->save_dialogs()[0].suggested_name, "Invoice 7.pdf");
}

// Payloads as the platform's reader builds them from the page's JSON text, where an array of
// bytes arrives as a binary value.
TEST_F(Dispatch, ArgumentsReadFromJsonTextTakeByteArraysAsBytes) {
    test::TempDir dir;
    auto target = dir.path() / "read.pdf";
    app->script_save_dialog(target);
    auto read = [](std::string_view text) {
        auto value = platform::payload::parse_json(text);
        EXPECT_TRUE(value) << text;
        return Payload(value.value_or(Json()));
    };
    EXPECT_EQ(call("kv_save_pdf", read(R"({"data":[37,80,68,70,0,255],"filename":"r.pdf"})")),
              "true");
    EXPECT_EQ(test::read_file(target), std::string("%PDF\0\xff", 6));
    struct Case {
        std::string name;
        std::string_view text;
        std::string_view answer;
    } cases[] = {
        {"kv_save_pdf", R"({"filename":[1,2],"data":[1]})",
         "invalid args `filename` for command `kv_save_pdf`: invalid type: array, expected a "
         "string"},
        {"kv_save_pdf", R"({"filename":"a.pdf","data":[7,7,256]})",
         "invalid args `data` for command `kv_save_pdf`: invalid value: integer `256`, expected "
         "an integer from 0 to 255"},
        {"kv_set_badge", R"({"count":[3]})",
         "invalid args `count` for command `kv_set_badge`: invalid type: array, expected an "
         "integer in the signed 64-bit range"},
        {"kv_set_autostart", R"({"enabled":[1]})",
         "invalid args `enabled` for command `kv_set_autostart`: invalid type: array, expected a "
         "boolean"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.name, read(c.text)), "rejected: " + Json(c.answer).dump()) << c.text;
    EXPECT_EQ(app->save_dialogs().size(), 1u);
}

}  // namespace
}  // namespace kv

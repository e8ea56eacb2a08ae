// The page commands of the platform's plug-ins on the fake: which calls they take, how they
// read their arguments, their errors and their answers.
#include "platform/plugin_commands.hpp"

#include <gtest/gtest.h>

#include "platform/json_text.hpp"
#include "test_support.hpp"

namespace kv::platform {
namespace {

using fake::FakeApp;
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;
using Buttons = MessageDialog::Buttons;
using Kind = MessageDialog::Kind;

// Each test gets a fresh fake app with a "main" window and a shell handler that records every
// command offered to it. The shell accepts only commands starting with "kv_", so any other command
// that reaches it is declined and rejected as not found.
struct PluginCommands : ::testing::Test {
    std::shared_ptr<FakeApp> app = FakeApp::create();
    // The commands the shell's handler was offered.
    std::vector<std::string> offered;
    // The shell's handler: takes "kv_…" commands and answers "shell".
    InvokeHandler shell = [this](Invoke& call) {
        // The command is recorded before the handler decides, so tests can see which commands fell
        // through to the shell, including those it declines.
        offered.push_back(call.request.command);
        // Returning false declines the call; carry_out then rejects it with "Command <name> not
        // found", as the cases for "plugin:window|show" show.
        if (!call.request.command.starts_with("kv_")) return false;
        call.reply(Json("shell"));
        return true;
    };

    void SetUp() override {
        // The calls default to window "main", so the window must exist before any call. Clearing
        // the operations afterwards leaves only those caused by the test itself.
        ASSERT_TRUE(app->build_window(WindowConfig{.label = "main"}));
        app->clear_operations();
    }

    // Carries the call out from window `label`; the answer's JSON text, rejections prefixed
    // with "rejected: ", once the runtime has run what was due.
    std::string call(const std::string& command, Payload payload = Json::object(),
                     const std::string& label = "main") {
        // The answer sits in a shared_ptr so the reply callback can still write to it when the
        // clock runs it later. An empty outer optional means no answer has arrived yet.
        auto answer = std::make_shared<std::optional<std::expected<Json, Json>>>();
        // The Invoke holds the request (command, payload, app, calling window label), the reply
        // callback and a scheduler that runs each task at once.
        plugin_commands::carry_out(Invoke{{command, std::move(payload), app, label},
                                          [answer](std::expected<Json, Json> reply) {
                                              // A second reply fails the test, so a command may
                                              // answer only once.
                                              EXPECT_FALSE(*answer) << "answered twice";
                                              *answer = std::move(reply);
                                          },
                                          [](std::function<void()> task) { task(); }},
                                   shell);
        // Some answers, such as a dialog's, arrive only through the clock, so ready tasks are run
        // before the answer is read.
        app->clock().run_ready();
        // This text tells a missing reply apart from a null or rejected one.
        if (!*answer) return "no answer";
        // Three dereferences: the shared_ptr, the optional, then the expected's value.
        return **answer ? json_text::write(***answer)
                        : "rejected: " + json_text::write((*answer)->error());
    }
};

// The plug-in commands are handled, and never offered to the shell, even when they reject their
// arguments. Matching is exact: a different case or a trailing space sends the command to the
// shell, which declines it.
TEST_F(PluginCommands, ThePlugInsTakeTheirCommandsAndLeaveEveryOtherToTheShell) {
    // This gives get_current a link to answer with.
    app->current_link = "kovarune://a";
    struct Case {
        std::string command;
        std::string answer;
        bool offered_to_the_shell;
    } cases[] = {
        {"plugin:event|listen", R"(rejected: "plugin:event|listen: `event` must name the event")",
         false},
        {"plugin:dialog|message", "null", false},
        {"plugin:deep-link|get_current", R"("kovarune://a")", false},
        {"kv_zoom_in", R"("shell")", true},
        // The bridge drops a listener itself; the subscription lasts as long as the document.
        {"plugin:event|unlisten", R"(rejected: "Command plugin:event|unlisten not found")", true},
        {"plugin:window|show", R"(rejected: "Command plugin:window|show not found")", true},
        {"plugin:event|Listen", R"(rejected: "Command plugin:event|Listen not found")", true},
        {"plugin:deep-link|get_current ",
         R"(rejected: "Command plugin:deep-link|get_current  not found")", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The list is cleared for each case, so only this call's offers are compared.
        offered.clear();
        EXPECT_EQ(call(c.command), c.answer);
        EXPECT_EQ(offered,
                  c.offered_to_the_shell ? std::vector{c.command} : std::vector<std::string>{});
    }
}

// With no shell handler, carry_out itself rejects unknown commands, while the plug-in commands
// still answer.
TEST_F(PluginCommands, WithoutAShellHandlerEveryOtherCommandIsUnknown) {
    shell = nullptr;
    EXPECT_EQ(call("kv_zoom_in"), R"(rejected: "Command kv_zoom_in not found")");
    EXPECT_EQ(call("plugin:dialog|message"), "null");
}

// Listen needs a JSON object whose "event" is a non-empty text. A missing, null or empty "event"
// gives "must name the event", and any other non-text gives "must be a text". Extra keys such as
// "handler" are ignored. On success it answers null and records one subscribe_page:<label>:<event>
// operation, and a rejected case records none.
TEST_F(PluginCommands, ListenReadsTheEventNameAndSubscribesTheCallersPage) {
    const std::string must_be_an_object =
        R"(rejected: "plugin:event|listen: the arguments must be a JSON object")";
    const std::string must_name_it =
        R"(rejected: "plugin:event|listen: `event` must name the event")";
    struct Case {
        Payload payload;
        std::string answer;
        std::vector<std::string> operations;
    } cases[] = {
        {Json::parse(R"({"event": "kv://deep-link"})"),
         "null",
         {"subscribe_page:main:kv://deep-link"}},
        {Json::parse(R"({"event": "x", "handler": 3})"), "null", {"subscribe_page:main:x"}},
        {Json::parse(R"({})"), must_name_it, {}},
        {Json::parse(R"({"event": null})"), must_name_it, {}},
        {Json::parse(R"({"event": ""})"), must_name_it, {}},
        {Json::parse(R"({"event": 7})"),
         R"(rejected: "plugin:event|listen: `event` must be a text")",
         {}},
        {Json::parse(R"({"event": ["x"]})"),
         R"(rejected: "plugin:event|listen: `event` must be a text")",
         {}},
        {Json("kv://deep-link"), must_be_an_object, {}},
        {Json::parse("[1]"), must_be_an_object, {}},
        {Json(nullptr), must_be_an_object, {}},
        {Bytes{1, 2}, must_be_an_object, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case starts with no operations, so a rejected case can be checked for having done
        // nothing.
        app->clear_operations();
        EXPECT_EQ(call("plugin:event|listen", c.payload), c.answer);
        EXPECT_EQ(app->operations(), c.operations);
    }
}

TEST_F(PluginCommands, ListenFailsWithTheBackendAndForAWindowNotInTheTable) {
    auto args = Json::parse(R"({"event": "kv://menu"})");
    // Only the next subscribe_page fails, and its message becomes the rejection text unchanged.
    app->fail_next_app("subscribe_page", "the page has gone");
    EXPECT_EQ(call("plugin:event|listen", args), R"(rejected: "the page has gone")");
    // "splash" names no window, so the call is rejected before it reaches the backend.
    EXPECT_EQ(call("plugin:event|listen", args, "splash"), R"(rejected: "webview not found")");
    // Only the failed attempt for "main" is recorded; the "splash" call never reached
    // subscribe_page.
    EXPECT_EQ(app->operations(), (std::vector<std::string>{"subscribe_page:main:kv://menu"}));
}

// Message reads "message", "title", "kind" and "buttons". The defaults are an empty message, no
// title, Info and Ok. Null counts as absent, unknown keys are ignored and the names are
// case-sensitive. The fields are read in a fixed order, and the first bad one gives the rejection.
TEST_F(PluginCommands, MessageReadsItsDialogFromTheArguments) {
    // The prefix opens the quoted JSON string, and each expected rejection closes it.
    const std::string prefix = "rejected: \"plugin:dialog|message: ";
    struct Case {
        Payload payload;
        std::optional<MessageDialog> dialog;  // else the rejection
        std::string rejection;
    } cases[] = {
        {Json::object(), MessageDialog{"", std::nullopt, Kind::Info, Buttons::Ok}, ""},
        {Json::parse(R"({"message": "Saved", "title": "Kovarune", "kind": "warning",
                         "buttons": "ok-cancel"})"),
         MessageDialog{"Saved", "Kovarune", Kind::Warning, Buttons::OkCancel}, ""},
        {Json::parse(R"({"message": "Delete?", "kind": "error", "buttons": "yes-no"})"),
         MessageDialog{"Delete?", std::nullopt, Kind::Error, Buttons::YesNo}, ""},
        {Json::parse(R"({"message": null, "title": null, "kind": null, "buttons": "ok",
                         "other": 1})"),
         MessageDialog{"", std::nullopt, Kind::Info, Buttons::Ok}, ""},
        {Json::parse(R"({"kind": "info"})"),
         MessageDialog{"", std::nullopt, Kind::Info, Buttons::Ok}, ""},
        {Json::parse(R"({"message": 7})"), std::nullopt, "`message` must be a text\""},
        {Json::parse(R"({"title": false})"), std::nullopt, "`title` must be a text\""},
        {Json::parse(R"({"kind": 1})"), std::nullopt, "`kind` must be a text\""},
        {Json::parse(R"({"buttons": {}})"), std::nullopt, "`buttons` must be a text\""},
        {Json::parse(R"({"kind": "fatal"})"), std::nullopt, "unknown `kind` fatal\""},
        {Json::parse(R"({"kind": "Info"})"), std::nullopt, "unknown `kind` Info\""},
        {Json::parse(R"({"buttons": "ok-maybe"})"), std::nullopt, "unknown `buttons` ok-maybe\""},
        // The first error in reading order: message, title, kind, buttons.
        {Json::parse(R"({"buttons": "x", "kind": "y", "title": 1})"), std::nullopt,
         "`title` must be a text\""},
        {Json::parse(R"({"buttons": "x", "kind": "y"})"), std::nullopt, "unknown `kind` y\""},
        {Json::parse("[1]"), std::nullopt, "the arguments must be a JSON object\""},
        {Json("Saved"), std::nullopt, "the arguments must be a JSON object\""},
        {Bytes{7}, std::nullopt, "the arguments must be a JSON object\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog ? c.dialog->message : c.rejection);
        // The dialog count before the call shows whether this call added a dialog.
        auto before = app->message_dialogs().size();
        std::string answer = call("plugin:dialog|message", c.payload);
        auto shown = app->message_dialogs();
        if (c.dialog) {
            ASSERT_EQ(shown.size(), before + 1);
            // The dialog must match the expected one field by field, defaults included.
            EXPECT_EQ(shown.back(), *c.dialog);
        } else {
            EXPECT_EQ(answer, prefix + c.rejection);
            EXPECT_EQ(shown.size(), before) << "no dialog for arguments it cannot read";
        }
    }
}

// With "ok", the answer is null whatever the dialog returns. With "ok-cancel" or "yes-no" it is
// the dialog's boolean. A failing dialog becomes a rejection with its message.
TEST_F(PluginCommands, MessageAnswersOnceTheDialogHasClosed) {
    auto dialog = [](std::string buttons) {
        return Json::object({{"message", "?"}, {"buttons", std::move(buttons)}});
    };
    struct Case {
        std::string buttons;
        Result<bool> closed;  // what the dialog answers
        std::string answer;
    } cases[] = {
        {"ok", true, "null"},
        {"ok", false, "null"},
        {"ok-cancel", true, "true"},
        {"ok-cancel", false, "false"},
        {"yes-no", true, "true"},
        {"yes-no", false, "false"},
        {"ok", fail("no display"), R"(rejected: "no display")"},
        {"yes-no", fail("no display"), R"(rejected: "no display")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons + " " + c.answer);
        // The result set here is what the next dialog returns when it closes.
        app->script_message_dialog(c.closed);
        EXPECT_EQ(call("plugin:dialog|message", dialog(c.buttons)), c.answer);
    }

    // Open until the runtime carries the answer: nothing is answered before.
    auto answered = std::make_shared<bool>(false);
    // carry_out is called directly so the state before the clock runs can be checked.
    app->script_message_dialog(true);
    plugin_commands::carry_out(Invoke{{"plugin:dialog|message", dialog("yes-no"), app, "main"},
                                      [answered](std::expected<Json, Json>) { *answered = true; },
                                      [](std::function<void()> task) { task(); }},
                               shell);
    // Although the scheduler runs tasks at once, the reply is still pending here, so the answer
    // goes through the clock.
    EXPECT_FALSE(*answered);
    app->clock().run_ready();
    EXPECT_TRUE(*answered);
}

TEST_F(PluginCommands, ADialogThatGoesWithoutAnAnswerAnswersNoAndOneWithoutItsWindowFails) {
    // While dialogs are dropped they close without a result. A two-button dialog then answers
    // false, and an "ok" dialog answers null.
    app->message_dialogs_dropped = true;
    EXPECT_EQ(call("plugin:dialog|message", Json::parse(R"({"buttons": "ok-cancel"})")), "false");
    EXPECT_EQ(call("plugin:dialog|message", Json::parse(R"({"buttons": "ok"})")), "null");
    app->message_dialogs_dropped = false;

    // A backend failure is passed on unchanged as the rejection.
    app->fail_next_app("show_message_dialog", "dialogs are not supported");
    EXPECT_EQ(call("plugin:dialog|message"), R"(rejected: "dialogs are not supported")");
    // An unknown window ("gone") is rejected without a show_message_dialog call.
    EXPECT_EQ(call("plugin:dialog|message", Json::object(), "gone"),
              R"(rejected: "webview not found")");
    // Three calls for "main" were recorded: the two dropped dialogs and the failed one. The "gone"
    // call added none.
    EXPECT_EQ(app->operations(),
              (std::vector<std::string>{"show_message_dialog:main", "show_message_dialog:main",
                                        "show_message_dialog:main"}));
}

// get_current never reads its payload, so non-objects and bytes still answer. The answer is null
// when there is no current link, and the link is written as a JSON string with its quotes escaped.
TEST_F(PluginCommands, GetCurrentAnswersTheCurrentLinkWhateverItsArguments) {
    struct Case {
        std::optional<std::string> current;
        Payload payload;
        std::string answer;
    } cases[] = {
        {std::nullopt, Json::object(), "null"},
        {"kovarune://sales/7", Json::object(), R"("kovarune://sales/7")"},
        {"kovarune://sales/7", Json::parse("[1]"), R"("kovarune://sales/7")"},
        {"KOVARUNE:reports", Bytes{1}, R"("KOVARUNE:reports")"},
        {"kovarune://a/\"b\"", Json(nullptr), R"("kovarune://a/\"b\"")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        app->current_link = c.current;
        EXPECT_EQ(call("plugin:deep-link|get_current", c.payload), c.answer);
    }
}

TEST_F(PluginCommands, WithoutTheDeepLinkPlugInGetCurrentIsNoCommand) {
    app->current_link = "kovarune://a";
    // When the backend cannot give the current link, the command counts as no plug-in command and
    // goes to the shell, which declines it.
    app->fail_next_app("current_deep_link", "the deep-link plug-in is not set up");
    EXPECT_EQ(call("plugin:deep-link|get_current"),
              R"(rejected: "Command plugin:deep-link|get_current not found")");
    EXPECT_EQ(offered, std::vector<std::string>{"plugin:deep-link|get_current"});
    // fail_next_app affects only one call, so the next call answers the link again.
    EXPECT_EQ(call("plugin:deep-link|get_current"), R"("kovarune://a")");
}

}  // namespace
}  // namespace kv::platform

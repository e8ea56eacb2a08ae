/*
 * Drives judge_call with hand-built incoming calls and checks the verdict kind, HTTP status,
 * allow-origin value and message text. Malformed calls are refused before the permission callback
 * runs. OPTIONS preflights are answered without consulting it. Well-formed POSTs are decided by it
 * through a CallSite built from the command, window and origin. A null callback pointer stands for
 * an application that has exited, and an empty callback refuses every call.
 */
#include "platform/call_verdict.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kv::platform {
namespace {

using Kind = CallVerdict::Kind;

// The embedded pages' origin; a call whose origin equals it gets a CallSite marked local.
constexpr std::string_view LOCAL = "kvapp://localhost";
constexpr std::string_view ERP = "https://erp.example.com";

// A well-formed POST for kv_zoom_in; tests change only the origin or window to reach one refusal
// at a time.
IncomingCall post(std::optional<std::string_view> origin = ERP,
                  std::optional<std::string> window = "main") {
    return {"POST", origin, "kv_zoom_in", "ipc://localhost/kv_zoom_in", std::move(window)};
}

TEST(CallVerdict, RefusesBeforeAnyPermissionIsAsked) {
    // The cases show the refusals: no command gives 404, and any method other than exactly "POST",
    // lower case included, gives 405. A missing, empty or "null" origin gives 403 with no
    // allow-origin, and a missing window gives 403 that still echoes the origin.
    struct Case {
        IncomingCall call;
        unsigned status;
        std::string allow_origin;
        std::string text;
    } cases[] = {
        {{"POST", ERP, std::nullopt, "ipc://localhost/", "main"},
         404,
         std::string(ERP),
         "not a page command: ipc://localhost/"},
        {{"GET", ERP, "kv_zoom_in", "ipc://localhost/kv_zoom_in", "main"},
         405,
         std::string(ERP),
         "kv_zoom_in not allowed: page calls are POST requests"},
        {{"post", ERP, "kv_zoom_in", "ipc://localhost/kv_zoom_in", "main"},
         405,
         std::string(ERP),
         "kv_zoom_in not allowed: page calls are POST requests"},
        {post(std::nullopt), 403, "", "kv_zoom_in not allowed: the call carries no origin"},
        {post(""), 403, "", "kv_zoom_in not allowed: the call carries no origin"},
        {post("null"), 403, "", "kv_zoom_in not allowed: the call carries no origin"},
        {post(ERP, std::nullopt), 403, std::string(ERP),
         "kv_zoom_in not allowed: the call comes from no shell window"},
    };
    // Counts callback runs; staying at zero shows every refusal here happens before permission is
    // asked.
    int asked = 0;
    PermissionCheck check = [&asked](const CallSite&) {
        ++asked;
        return true;
    };
    for (const auto& c : cases) {
        auto verdict = judge_call(c.call, &check, LOCAL);
        EXPECT_EQ(verdict.kind, Kind::Refused) << c.text;
        EXPECT_EQ(verdict.status, c.status) << c.text;
        EXPECT_EQ(verdict.allow_origin, c.allow_origin) << c.text;
        EXPECT_EQ(verdict.text, c.text);
    }
    EXPECT_EQ(asked, 0);
}

TEST(CallVerdict, APreflightIsAnsweredWithoutACommand) {
    PermissionCheck refuse_all = [](const CallSite&) { return false; };
    // A preflight succeeds with or without a command and with no window, even though the callback
    // would refuse.
    for (std::optional<std::string> command :
         {std::optional<std::string>("kv_zoom_in"), std::optional<std::string>()}) {
        auto verdict = judge_call({"OPTIONS", ERP, command, "ipc://localhost/x", std::nullopt},
                                  &refuse_all, LOCAL);
        EXPECT_EQ(verdict.kind, Kind::Preflight);
        EXPECT_EQ(verdict.status, 204u);
        EXPECT_EQ(verdict.allow_origin, ERP);
    }
    // An opaque "null" origin is still preflighted but gets an empty allow-origin.
    auto opaque = judge_call({"OPTIONS", "null", "kv_zoom_in", "", "main"}, &refuse_all, LOCAL);
    EXPECT_EQ(opaque.kind, Kind::Preflight);
    EXPECT_EQ(opaque.allow_origin, "");
}

TEST(CallVerdict, ThePermissionSetDecidesOnTheCommandWindowAndOrigin) {
    std::vector<CallSite> asked;
    bool allow = true;
    PermissionCheck check = [&](const CallSite& site) {
        asked.push_back(site);
        return allow;
    };

    auto accepted = judge_call(post(), &check, LOCAL);
    EXPECT_EQ(accepted.kind, Kind::Accepted);
    EXPECT_EQ(accepted.status, 200u);
    EXPECT_EQ(accepted.allow_origin, ERP);
    EXPECT_EQ(accepted.site.command_key, "kv_zoom_in");
    EXPECT_EQ(accepted.site.window_label, "main");
    // The call carries no webview label of its own, so the CallSite uses the window label for it.
    EXPECT_EQ(accepted.site.webview_label, "main");
    EXPECT_FALSE(accepted.site.origin.local);
    EXPECT_EQ(accepted.site.origin.url, ERP);

    auto splash = judge_call(post(LOCAL, "splash"), &check, LOCAL);
    EXPECT_EQ(splash.kind, Kind::Accepted);
    EXPECT_TRUE(splash.site.origin.local);
    EXPECT_EQ(splash.site.window_label, "splash");
    // An origin that only starts like the embedded pages' is a remote one.
    auto lookalike = judge_call(post("kvapp://localhost.example.com"), &check, LOCAL);
    EXPECT_FALSE(lookalike.site.origin.local);
    ASSERT_EQ(asked.size(), 3u);
    // asked[1] is the splash call, which reaches the callback with the local origin as its URL.
    EXPECT_EQ(asked[1].origin.url, LOCAL);

    allow = false;
    auto refused = judge_call(post("https://other.example", "main"), &check, LOCAL);
    EXPECT_EQ(refused.kind, Kind::Refused);
    EXPECT_EQ(refused.status, 403u);
    // A refusal by the callback is a 403 that echoes the caller's origin and names command, window
    // and origin in its text.
    EXPECT_EQ(refused.allow_origin, "https://other.example");
    EXPECT_EQ(refused.text, "kv_zoom_in not allowed on window main from https://other.example");
}

TEST(CallVerdict, NoPermissionSetOrNoApplicationRefusesEveryCall) {
    PermissionCheck none;
    // An empty PermissionCheck refuses like a callback returning false, with the same 403 and
    // text.
    auto unset = judge_call(post(), &none, LOCAL);
    EXPECT_EQ(unset.kind, Kind::Refused);
    EXPECT_EQ(unset.status, 403u);
    EXPECT_EQ(unset.text, "kv_zoom_in not allowed on window main from https://erp.example.com");
    // nullptr instead of a callback gives 503 and a fixed text, without any permission question.
    auto exited = judge_call(post(), nullptr, LOCAL);
    EXPECT_EQ(exited.kind, Kind::Refused);
    EXPECT_EQ(exited.status, 503u);
    EXPECT_EQ(exited.text, "the application has exited");
}

}  // namespace
}  // namespace kv::platform

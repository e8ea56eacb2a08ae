// The splash page in the real engine: loaded from the page directory into a 560 x 360 view,
// driven through the bridge double (bridge_double.js) and read back from the DOM.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "page_view.hpp"

namespace kv::page_test {
namespace {

// The view size the page is opened at. open() checks that the page sees exactly these as
// innerWidth and innerHeight, and the screenshot checks use them for the image size and for where
// corners and the top edge are sampled.
constexpr int WIDTH = 560;
constexpr int HEIGHT = 360;

// Status texts as the page shows them, compared character for character with textContent, so the
// ellipsis and dash characters must match the page's own. STARTING is the text the markup ships
// with and what an untouched page keeps.
const std::string STARTING = "Starting…";
const std::string RETRYING = "Retrying…";
const std::string CONNECTING = "Connecting…";
const std::string STILL_LOADING = "Still loading…";
const std::string SLOW = "Slow response — hang tight.";
const std::string WAITING = "Waiting for connection…";
const std::string CANNOT_REACH =
    "Can’t reach the app. Check your connection, or click Retry to reset and reload.";

// Event names the page subscribes to. state()["listeners"] is expected to list them in this order,
// progress first.
const std::string PROGRESS = "kv://splash-progress";
const std::string OFFLINE = "kv://network-offline";

// Builds the object form of a progress payload. Unlike a bare string, it carries a stage that can
// change the page's look as well as a message for the status line; for example, progress("error",
// CANNOT_REACH) gives {"stage":"error","message":"Can’t reach…"}.
json progress(const std::string& stage, const std::string& message) {
    return json{{"stage", stage}, {"message", message}};
}

// Reads bridge_double.js once and keeps it in a function-local static for every later test. If the
// file can't be read, the stream yields nothing and the result is an empty string, which open()
// rejects before building a view.
const std::string& double_source() {
    static const std::string source = [] {
        std::ifstream in(std::filesystem::path(KV_PAGE_TEST_SOURCE_DIR) / "bridge_double.js");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    return source;
}

// Fixture that owns one page view per test and wraps the double's probe (__kvProbe) in C++
// helpers. open() must run before any other helper, since they all go through page_.
class SplashPage : public ::testing::Test {
  protected:
    // The view is dropped first and then a default Look is applied, so a dark or reduced-motion
    // preference chosen by one test's open() does not carry over into the next.
    void TearDown() override {
        page_.reset();
        apply_look({});
    }

    // Opens the splash page under `look`, with the bridge double set up by `config`.
    void open(const json& config = json::object(), Look look = {}) {
        // Without the double there is no __kvProbe, and every later check would fail in a less
        // telling way.
        ASSERT_FALSE(double_source().empty()) << "bridge_double.js not found";
        // The look is applied before the view is built, so the page loads under the chosen
        // preferences from its first style pass.
        apply_look(look);
        // Wraps the double's source in an immediately called function whose argument is the config
        // as a JSON literal. For example, open(json{{"bridge", false}}) ends the script with
        // `})({"bridge":false});`, which the double reads as its config.
        page_ = std::make_unique<PageView>(
            WIDTH, HEIGHT,
            "(function (config) {\n" + double_source() + "\n})(" + config.dump() + ");");
        // load() returning false fails the test here, before any probe is read.
        ASSERT_TRUE(page_->load("index.html"));
        // Confirms the wrapped double actually ran in the page and left its probe on window.
        ASSERT_EQ(page_->value("typeof window.__kvProbe"), "object") << "the double did not run";
        // Checks that the page really lays out at 560 x 360, which the box and pixel checks later
        // depend on.
        ASSERT_EQ(page_->value("[innerWidth, innerHeight]"), json::array({WIDTH, HEIGHT}));
        // Waits until the engine reports the requested colour scheme, so computed colours are not
        // read under the previous preference.
        ASSERT_TRUE(page_->wait_for(std::string("matchMedia('(prefers-color-scheme: ") +
                                    (look.dark ? "dark" : "light") + ")').matches"));
        // The same wait for the motion preference, which decides whether animations and the status
        // fade exist at all.
        ASSERT_TRUE(page_->wait_for(std::string("matchMedia('(prefers-reduced-motion: ") +
                                    (look.reduced_motion ? "reduce" : "no-preference") +
                                    ")').matches"));
    }

    // A snapshot object from the double; tests read keys such as status, updating, retryShown,
    // error, listeners, invocations, errors and rejections.
    json state() { return page_->value("__kvProbe.state()"); }
    // Time on the double's own clock. Tests take it as the `since` mark for changes() and
    // status_texts(), so marks and change times share one time base.
    double now() { return page_->value("__kvProbe.now()").get<double>(); }

    // Fires `name` (with `payload` when given) and answers the page's state right after the
    // handlers ran, plus `at` (the time of the firing) and `delivered` (handlers reached).
    json fire(const std::string& name, const json* payload) {
        // Dumping the name through JSON turns it into a quoted, escaped JS string literal.
        std::string args = json(name).dump();
        // A null pointer leaves the payload argument out entirely. That is different from passing
        // JSON null, which appends ", null": the ignored-payload test sends both.
        if (payload) args += ", " + payload->dump();
        // Timing, firing and the state read run in one script call, so the returned state shows
        // the page just after its handlers ran and before any timer the handlers started has
        // fired. `at` is the firing time that delay checks measure from.
        return page_->call("var at = __kvProbe.now();\nvar delivered = __kvProbe.fire(" + args +
                           ");\nvar state = __kvProbe.state();\nstate.at = at;\n"
                           "state.delivered = delivered;\nreturn state;");
    }
    json fire(const std::string& name, const json& payload) { return fire(name, &payload); }
    json fire(const std::string& name) { return fire(name, nullptr); }

    // The document changes seen since `since`, optionally of one element and attribute.
    json changes(double since, const std::string& target = "", const std::string& attribute = "") {
        // Since is serialised as a JSON number literal for the script.
        std::string args = json(since).dump();
        // With no target, an explicit undefined keeps the attribute filter in the third argument
        // position.
        args += target.empty() ? ", undefined" : ", " + json(target).dump();
        // The attribute filter is only passed when asked for, so an empty name means all
        // attributes of the target.
        if (!attribute.empty()) args += ", " + json(attribute).dump();
        return page_->value("__kvProbe.changes(" + args + ")");
    }

    // The texts the status line took since `since`, in order.
    json status_texts(double since) {
        // Attribute mutations are dropped, so only text changes remain, mapped to the text each
        // one left. For example, two swaps give ["Connecting…", "Still loading…"].
        return page_->value("__kvProbe.changes(" + json(since).dump() +
                            ", 'status').filter(function (m) { return m.type !== "
                            "'attributes'; }).map(function (m) { return m.text; })");
    }

    ::testing::AssertionResult status_reads(const std::string& text) {
        // The expected text is JSON-quoted into the script, and the page is polled until the
        // status line reads it. A timeout comes back as a failed AssertionResult.
        return page_->wait_for("document.getElementById('status').textContent === " +
                               json(text).dump());
    }

    // The entrance effects are over once only the endless animations are left.
    ::testing::AssertionResult entrance_over() {
        // The endless animations are the ones whose iteration count is Infinity. With no
        // animations at all, every() is true at once, so this also passes under reduced motion.
        return page_->wait_for(
            "document.getAnimations().every(function (a) { return "
            "a.effect.getComputedTiming().iterations === Infinity; })");
    }

    // Builds getComputedStyle(querySelector(selector)[,
    // pseudo]).getPropertyValue(property).trim(). For example, computed(".progress",
    // "animation-name", "::before") reads the pseudo-element, and trim() removes any padding
    // whitespace from the value.
    json computed(const std::string& selector, const std::string& property,
                  const std::string& pseudo = "") {
        return page_->value("getComputedStyle(document.querySelector(" + json(selector).dump() +
                            ")" + (pseudo.empty() ? "" : ", " + json(pseudo).dump()) +
                            ").getPropertyValue(" + json(property).dump() + ").trim()");
    }

    // Samples the status line's opacity every few ms for `ms` while `action` runs.
    json sample_status_opacity(int ms, const std::string& action) {
        // The sampler is started and the action run in the same script call, so sampling covers
        // the action from its first moment. The result carries min and done, plus whatever else
        // the double records.
        page_->call(
            "__kvProbe.sample('opacity', function () { return "
            "parseFloat(getComputedStyle(document.getElementById('status')).opacity); }, " +
            std::to_string(ms) + ");\n" + action);
        // Three seconds leaves room beyond the sampling window before the samples are read back.
        EXPECT_TRUE(page_->wait_for("__kvProbe.samples.opacity.done", 3s));
        return page_->value("__kvProbe.samples.opacity");
    }

    // Created by open() and released in TearDown, or earlier by a test that reopens the page.
    std::unique_ptr<PageView> page_;
};

// Compares the loaded document's structure, attributes and texts against the expected splash
// markup.
TEST_F(SplashPage, DocumentHoldsTheSplashMarkup) {
    ASSERT_NO_FATAL_FAILURE(open());
    // describe() copies every attribute of an element, plus its text and child node count for all
    // but meta, link and script. The charset meta is left out of the head list and read separately
    // through the head's first element, which must be that meta.
    json doc = page_->call(R"JS(
        function describe(e) {
          var d = { tag: e.tagName.toLowerCase() };
          Array.from(e.attributes).forEach(function (a) { d[a.name] = a.value; });
          if (e.tagName !== "META" && e.tagName !== "LINK" && e.tagName !== "SCRIPT") {
            d.text = e.textContent;
            d.nodes = e.childNodes.length;
          }
          return d;
        }
        var head = Array.from(document.head.children).filter(function (e) {
          return !(e.tagName === "META" && e.hasAttribute("charset"));
        });
        return {
          lang: document.documentElement.lang,
          charset: document.characterSet,
          charsetMeta: document.head.firstElementChild.getAttribute("charset"),
          title: document.title,
          head: head.map(describe),
          body: Array.from(document.body.children).map(function (e) { return e.tagName.toLowerCase(); }),
          main: Array.from(document.querySelector("main").children).map(describe),
          script: describe(document.body.lastElementChild),
        };
    )JS");
    // characterSet is the encoding the engine actually used; charsetMeta is what the markup
    // declares.
    EXPECT_EQ(doc["lang"], "en");
    EXPECT_EQ(doc["charset"], "UTF-8");
    EXPECT_EQ(doc["charsetMeta"], "UTF-8");
    EXPECT_EQ(doc["title"], "Kovarune");

    // The expected head list in order, with the charset meta excluded. An empty attribute value
    // such as crossorigin="" appears as an empty string.
    json head = json::array({
        {{"tag", "meta"},
         {"name", "viewport"},
         {"content", "width=device-width, initial-scale=1.0"}},
        {{"tag", "meta"}, {"name", "color-scheme"}, {"content", "dark light"}},
        {{"tag", "title"}, {"text", "Kovarune"}, {"nodes", 1}},
        {{"tag", "link"}, {"rel", "preconnect"}, {"href", KV_PAGE_PRECONNECT}, {"crossorigin", ""}},
        {{"tag", "link"}, {"rel", "stylesheet"}, {"href", "splash.css"}},
    });
    // Index 3 is the preconnect link. With an empty KV_PAGE_PRECONNECT, its href is dropped from
    // both sides. The size check keeps the erase from reaching past a shorter head list, which
    // then fails the comparison below.
    if (std::string(KV_PAGE_PRECONNECT).empty()) {
        // Pages straight from the source tree carry the build's placeholder for the origin.
        head[3].erase("href");
        if (doc["head"].size() > 3) doc["head"][3].erase("href");
    }
    EXPECT_EQ(doc["head"], head);

    // Body children are only the main element and the script, in that order.
    EXPECT_EQ(doc["body"], json::array({"main", "script"}));
    // The progress bar has no child nodes at all, so its text is empty. Retry carries the hidden
    // attribute as an empty string, and the status paragraph starts with the STARTING text.
    EXPECT_EQ(doc["main"], json::array({
                               {{"tag", "div"},
                                {"class", "mark"},
                                {"aria-hidden", "true"},
                                {"text", "K"},
                                {"nodes", 1}},
                               {{"tag", "h1"}, {"text", "Kovarune"}, {"nodes", 1}},
                               {{"tag", "div"},
                                {"class", "progress"},
                                {"role", "progressbar"},
                                {"aria-label", "Loading Kovarune"},
                                {"text", ""},
                                {"nodes", 0}},
                               {{"tag", "p"}, {"id", "status"}, {"text", STARTING}, {"nodes", 1}},
                               {{"tag", "button"},
                                {"id", "retry"},
                                {"type", "button"},
                                {"hidden", ""},
                                {"text", "Retry"},
                                {"nodes", 1}},
                           }));
    // A classic script: no type, not deferred, not async.
    EXPECT_EQ(doc["script"], (json{{"tag", "script"}, {"src", "splash.js"}}));
}

// Checks the state right after load: starting text, Retry hidden, no error look, progress shown,
// and exactly the two subscriptions.
TEST_F(SplashPage, StartsWithStartingAndNoRetry) {
    ASSERT_NO_FATAL_FAILURE(open());
    json s = state();
    EXPECT_EQ(s["status"], STARTING);
    EXPECT_EQ(s["updating"], false);
    EXPECT_EQ(s["retryHidden"], true);
    EXPECT_EQ(s["retryShown"], false);
    EXPECT_EQ(s["retryDisabled"], false);
    EXPECT_EQ(s["error"], false);
    EXPECT_EQ(s["progressShown"], true);
    EXPECT_EQ(s["listeners"], json::array({PROGRESS, OFFLINE}));
    // Each listener was registered with two arguments, and its second is a function handler.
    EXPECT_EQ(page_->value("__kvProbe.listeners.every(function (l) { return l.argc === 2 && "
                           "typeof l.handler === 'function'; })"),
              true);
    // No command was invoked, and nothing threw or rejected while the page set itself up.
    EXPECT_EQ(s["invocations"], 0);
    EXPECT_EQ(s["errors"], json::array());
    EXPECT_EQ(s["rejections"], json::array());

    // Left alone, the page changes nothing of its own accord.
    const double since = now();
    // 400 ms lets any stray timer run, so any change would show up in changes(since).
    spin_for(400ms);
    EXPECT_EQ(changes(since), json::array());
    EXPECT_EQ(state()["status"], STARTING);
}

// A bare string payload is only a message: it fades and swaps the text but never touches Retry or
// the error look.
TEST_F(SplashPage, StringPayloadOnlyChangesTheText) {
    ASSERT_NO_FATAL_FAILURE(open());
    json s = fire(PROGRESS, json(CONNECTING));
    // delivered counts the handlers the firing reached: one, the progress subscription.
    EXPECT_EQ(s["delivered"], 1);
    // The fade starts at once; the text swaps later.
    EXPECT_EQ(s["updating"], true);
    // The fade has begun, but the old text is still in place in the same tick.
    EXPECT_EQ(s["status"], STARTING);
    ASSERT_TRUE(status_reads(CONNECTING));

    // Finds the first non-attribute change to the status line after the firing; attribute changes
    // such as the updating class are skipped.
    json swaps = changes(s["at"].get<double>(), "status");
    ASSERT_FALSE(swaps.empty());
    json first_text;
    for (const json& m : swaps)
        if (m["type"] != "attributes") {
            first_text = m;
            break;
        }
    ASSERT_TRUE(first_text.is_object()) << swaps.dump();
    // For example, fired at t=1000 with the text mutation at t=1185 gives a delay of 185. The 178
    // lower bound allows 2 ms of slack under the 180 ms fade-out.
    const double delay = first_text["t"].get<double>() - s["at"].get<double>();
    EXPECT_GE(delay, 178.0) << "the text swapped before the 180 ms fade-out";
    EXPECT_LE(delay, 700.0);

    // Once the swap is done, the updating state is cleared again.
    s = state();
    EXPECT_EQ(s["updating"], false);
    EXPECT_EQ(s["retryShown"], false);
    EXPECT_EQ(s["error"], false);

    // A string never acts as a stage, whatever it says.
    fire(PROGRESS, json("waiting_offline"));
    ASSERT_TRUE(status_reads("waiting_offline"));
    fire(PROGRESS, json("error"));
    ASSERT_TRUE(status_reads("error"));
    s = state();
    EXPECT_EQ(s["retryShown"], false);
    EXPECT_EQ(s["error"], false);
    EXPECT_EQ(s["progressShown"], true);
    EXPECT_EQ(s["errors"], json::array());
}

// Checks that the swap is a real opacity transition, reading computed styles after the entrance so
// the entrance animations don't affect opacity.
TEST_F(SplashPage, TextSwapFadesTheStatusLine) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(entrance_over());
    EXPECT_EQ(computed("#status", "transition-property"), "opacity");
    EXPECT_EQ(computed("#status", "transition-duration"), "0.2s");
    EXPECT_EQ(computed("#status", "opacity"), "1");

    // 500 ms of sampling covers the fade down and back up. A minimum under 0.5 shows the line
    // actually dimmed.
    json samples = sample_status_opacity(
        500, "__kvProbe.fire('kv://splash-progress', " + json(STILL_LOADING).dump() + ");");
    EXPECT_LT(samples["min"].get<double>(), 0.5) << samples.dump();
    EXPECT_TRUE(status_reads(STILL_LOADING));
    // And back to full opacity once the new text is in.
    EXPECT_TRUE(
        page_->wait_for("getComputedStyle(document.getElementById('status')).opacity === '1'", 1s));
}

// The message equals the shown text, so there is no fade and no status mutation, yet
// waiting_offline still reveals Retry.
TEST_F(SplashPage, ProgressWithTheShownMessageDoesNotFadeButItsStageActs) {
    ASSERT_NO_FATAL_FAILURE(open());
    json s = fire(PROGRESS, progress("waiting_offline", STARTING));
    EXPECT_EQ(s["updating"], false);
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["retryHidden"], false);
    spin_for(400ms);
    // An empty change list for the status element over 400 ms shows neither text nor attributes
    // were touched.
    EXPECT_EQ(changes(s["at"].get<double>(), "status"), json::array())
        << "the status line was touched";
    s = state();
    EXPECT_EQ(s["status"], STARTING);
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["error"], false);
    EXPECT_EQ(s["progressShown"], true);
}

// waiting_offline reveals Retry in the accent colour but keeps the status line's dim colour.
TEST_F(SplashPage, WaitingOfflineShowsRetryInTheNormalLook) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The normal status colour is captured before the event, so the check at the end doesn't
    // depend on the scheme.
    const std::string dim = computed("#status", "color");
    json s = fire(PROGRESS, progress("waiting_offline", WAITING));
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["updating"], true);
    ASSERT_TRUE(status_reads(WAITING));
    s = state();
    EXPECT_EQ(s["error"], false);
    EXPECT_EQ(s["progressShown"], true);
    EXPECT_EQ(s["retryDisabled"], false);
    EXPECT_EQ(computed("#status", "color"), dim);
    // Retry's background matches the accent, 4f7cff as rgb.
    EXPECT_EQ(computed("#retry", "background-color"), "rgb(79, 124, 255)");
}

// Each stage here only swaps the text; none reveals Retry or changes the look.
TEST_F(SplashPage, OtherStagesOnlyChangeTheText) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Pointers to the message strings avoid copying them into the table.
    const std::pair<const char*, const std::string*> rows[] = {
        {"connecting", &CONNECTING}, {"loading", &STILL_LOADING}, {"slow", &SLOW}};
    for (const auto& [stage, message] : rows) {
        SCOPED_TRACE(stage);
        fire(PROGRESS, progress(stage, *message));
        ASSERT_TRUE(status_reads(*message));
        json s = state();
        EXPECT_EQ(s["retryShown"], false);
        EXPECT_EQ(s["error"], false);
        EXPECT_EQ(s["progressShown"], true);
    }
}

// The offline event carries no payload. It reveals Retry but leaves the text and invokes nothing.
TEST_F(SplashPage, NetworkOfflineShowsRetryWhileStillStarting) {
    ASSERT_NO_FATAL_FAILURE(open());
    // fire() without a payload calls the double with just the event name.
    json s = fire(OFFLINE);
    EXPECT_EQ(s["delivered"], 1);
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["status"], STARTING);
    EXPECT_EQ(s["updating"], false);
    spin_for(400ms);
    EXPECT_EQ(changes(s["at"].get<double>(), "status"), json::array());
    s = state();
    EXPECT_EQ(s["status"], STARTING);
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["error"], false);
    EXPECT_EQ(s["progressShown"], true);
    EXPECT_EQ(s["invocations"], 0);
}

// The error stage hides the progress bar and switches the status line, the mark and Retry to the
// red palette.
TEST_F(SplashPage, ErrorStageTurnsThePageRed) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The bar is displayed before the error, so the later "none" is the stage's doing.
    EXPECT_EQ(computed(".progress", "display"), "block");
    json s = fire(PROGRESS, progress("error", CANNOT_REACH));
    EXPECT_EQ(s["error"], true);
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["progressShown"], false);
    EXPECT_EQ(computed(".progress", "display"), "none");
    ASSERT_TRUE(status_reads(CANNOT_REACH));

    EXPECT_EQ(computed("#status", "color"), "rgb(255, 145, 153)");
    EXPECT_EQ(computed("#status", "max-width"), "320px");
    // 1.4 times 13 px; the engine serialises it as 18.200001px.
    const std::string line_height = computed("#status", "line-height");
    EXPECT_NEAR(std::stod(line_height), 18.2, 0.01) << line_height;
    // The long text wraps inside the narrow line.
    json box = page_->value(
        "(function (r) { return { width: r.width, height: r.height }; })"
        "(document.getElementById('status').getBoundingClientRect())");
    // The status box stays within the 320 px max-width.
    EXPECT_LE(box["width"].get<double>(), 320.0);
    // 36 px is just under two lines of 18.2 px (36.4), so this means the text wrapped onto at
    // least two lines.
    EXPECT_GE(box["height"].get<double>(), 36.0) << box.dump();

    // Only the presence of each gradient colour is checked, not the full serialised gradient.
    const std::string mark = computed(".mark", "background-image");
    EXPECT_NE(mark.find("rgb(255, 145, 153)"), std::string::npos) << mark;
    EXPECT_NE(mark.find("rgb(217, 75, 106)"), std::string::npos) << mark;
    EXPECT_NE(mark.find("rgb(122, 58, 85)"), std::string::npos) << mark;
    const std::string mark_shadow = computed(".mark", "box-shadow");
    EXPECT_NE(mark_shadow.find("rgba(217, 75, 106, 0.35)"), std::string::npos) << mark_shadow;
    EXPECT_EQ(computed("#retry", "background-color"), "rgb(255, 92, 114)");
    const std::string retry_shadow = computed("#retry", "box-shadow");
    EXPECT_NE(retry_shadow.find("rgba(255, 92, 114, 0.4)"), std::string::npos) << retry_shadow;
    // The error path ran without an uncaught exception.
    EXPECT_EQ(state()["errors"], json::array());
}

// Once in the error look, later messages replace the text, but the red look, the hidden bar and
// Retry stay.
TEST_F(SplashPage, LaterProgressReplacesTheErrorTextButTheLookStays) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Waits out the entrance so opacity samples see only the swap.
    ASSERT_TRUE(entrance_over());
    fire(PROGRESS, progress("error", CANNOT_REACH));
    ASSERT_TRUE(status_reads(CANNOT_REACH));

    // In the error look the line keeps full opacity while it swaps.
    json samples =
        sample_status_opacity(450, "__kvProbe.fire('kv://splash-progress', " +
                                       progress("waiting_offline", WAITING).dump() + ");");
    // An exact 1.0 minimum means no sample dipped at all during the swap.
    EXPECT_EQ(samples["min"], 1.0) << samples.dump();
    ASSERT_TRUE(status_reads(WAITING));
    json s = state();
    EXPECT_EQ(s["error"], true);
    EXPECT_EQ(s["progressShown"], false);
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(computed("#status", "color"), "rgb(255, 145, 153)");

    // A bare string after the error also keeps the error look.
    fire(PROGRESS, json(CONNECTING));
    ASSERT_TRUE(status_reads(CONNECTING));
    s = state();
    EXPECT_EQ(s["error"], true);
    EXPECT_EQ(s["progressShown"], false);
    EXPECT_EQ(s["retryShown"], true);
}

// After offline reveals Retry, stages that don't reveal it and a bare string also leave it
// visible.
TEST_F(SplashPage, RetryNeverHidesAgain) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(fire(OFFLINE)["retryShown"], true);
    fire(PROGRESS, progress("connecting", CONNECTING));
    ASSERT_TRUE(status_reads(CONNECTING));
    EXPECT_EQ(state()["retryShown"], true);
    fire(PROGRESS, progress("loading", STILL_LOADING));
    ASSERT_TRUE(status_reads(STILL_LOADING));
    EXPECT_EQ(state()["retryShown"], true);
    fire(PROGRESS, json(SLOW));
    ASSERT_TRUE(status_reads(SLOW));
    json s = state();
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["retryHidden"], false);
}

// Each of these payloads is ignored: no text change, no Retry, no error. Each is still delivered
// once to the handler.
TEST_F(SplashPage, IgnoresEmptyAndMisshapenPayloads) {
    ASSERT_NO_FATAL_FAILURE(open());
    const double since = now();
    // The first entry is JSON null, sent as an explicit null argument, unlike the payload-less
    // firing further down.
    const json ignored[] = {nullptr,
                            "",
                            0,
                            false,
                            json::object(),
                            json{{"message", 42}},
                            json{{"message", ""}},
                            json{{"message", nullptr}, {"stage", "slow"}},
                            json{{"stage", 7}},
                            json::array()};
    for (const json& payload : ignored) {
        SCOPED_TRACE(payload.dump());
        EXPECT_EQ(fire(PROGRESS, payload)["delivered"], 1);
    }
    // This is the one-argument form, in which no payload is passed at all.
    EXPECT_EQ(fire(PROGRESS)["delivered"], 1);  // an event record without a payload
    spin_for(400ms);
    // One change list over the whole loop shows none of these firings touched the document.
    EXPECT_EQ(changes(since), json::array());
    json s = state();
    EXPECT_EQ(s["status"], STARTING);
    EXPECT_EQ(s["retryShown"], false);
    EXPECT_EQ(s["errors"], json::array());

    // A message of the wrong type changes no text, but the stage still counts.
    s = fire(PROGRESS, json{{"message", 42}, {"stage", "waiting_offline"}});
    EXPECT_EQ(s["retryShown"], true);
    EXPECT_EQ(s["updating"], false);
    // An array message with the error stage turns on the error look, and the status text still
    // reads STARTING afterwards.
    s = fire(PROGRESS, json{{"message", json::array({"x"})}, {"stage", "error"}});
    EXPECT_EQ(s["error"], true);
    spin_for(400ms);
    s = state();
    EXPECT_EQ(s["status"], STARTING);
    EXPECT_EQ(s["error"], true);
    EXPECT_EQ(s["errors"], json::array());
}

// Two messages in one script call, the second before the first swap is done. Both texts appear in
// order, so the first is not skipped.
TEST_F(SplashPage, QuickMessagesSwapInArrivalOrder) {
    ASSERT_NO_FATAL_FAILURE(open());
    const double since = now();
    // Both firings run in the same task, so the second arrives while the first swap is pending.
    page_->call("__kvProbe.fire('kv://splash-progress', " + json(CONNECTING).dump() +
                ");\n__kvProbe.fire('kv://splash-progress', " +
                progress("loading", STILL_LOADING).dump() + ");");
    ASSERT_TRUE(status_reads(STILL_LOADING));
    // Extra time lets any stray later swap surface in status_texts.
    spin_for(300ms);
    EXPECT_EQ(status_texts(since), json::array({CONNECTING, STILL_LOADING}));
    json s = state();
    EXPECT_EQ(s["status"], STILL_LOADING);
    EXPECT_EQ(s["updating"], false);
}

// While the swap to CONNECTING is pending, the shown text is still STARTING, so a second message
// equal to it is dropped and only CONNECTING is ever written.
TEST_F(SplashPage, MessageEqualToTheShownTextIsDroppedWhileASwapIsPending) {
    ASSERT_NO_FATAL_FAILURE(open());
    const double since = now();
    page_->call("__kvProbe.fire('kv://splash-progress', " + json(CONNECTING).dump() +
                ");\n__kvProbe.fire('kv://splash-progress', " + json(STARTING).dump() + ");");
    ASSERT_TRUE(status_reads(CONNECTING));
    spin_for(400ms);
    EXPECT_EQ(status_texts(since), json::array({CONNECTING}));
    EXPECT_EQ(state()["status"], CONNECTING);
}

// Whether the double's reload call is settled as resolved or rejected.
enum class Settling { resolves, rejects };

// Prints the parameter by name in gtest messages.
void PrintTo(Settling settling, std::ostream* out) {
    *out << (settling == Settling::resolves ? "resolves" : "rejects");
}

// Runs the Retry test once per Settling value.
class SplashRetry : public SplashPage, public ::testing::WithParamInterface<Settling> {};

// A click invokes kv_reload_main once and disables Retry. It comes back about 1.5 s after the call
// settles, whichever way it settles, and the status reads "Retrying…".
TEST_P(SplashRetry, ClickRetriesOnceAndReenablesAfterTheCallSettles) {
    const bool resolves = GetParam() == Settling::resolves;
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(entrance_over());
    ASSERT_EQ(fire(OFFLINE)["retryShown"], true);

    // The click and the reads run in one call, so disabled and invocations reflect the synchronous
    // effect of the click alone.
    json click = page_->call(R"JS(
        var retry = document.getElementById("retry");
        var at = __kvProbe.now();
        retry.click();
        return { at: at, disabled: retry.disabled, invocations: __kvProbe.invocations };
    )JS");
    EXPECT_EQ(click["disabled"], true);
    ASSERT_EQ(click["invocations"].size(), 1u);
    EXPECT_EQ(click["invocations"][0]["command"], "kv_reload_main");
    // argc 1 means the command was called with its name only.
    EXPECT_EQ(click["invocations"][0]["argc"], 1) << "kv_reload_main takes no arguments";
    EXPECT_EQ(click["invocations"][0]["argsUndefined"], true);
    ASSERT_TRUE(status_reads(RETRYING));

    // A disabled button takes no second click.
    page_->call("document.getElementById('retry').click();");
    EXPECT_EQ(state()["invocations"], 1);

    // The cool-down runs from the settling of the call, not from the click.
    spin_for(1700ms);
    EXPECT_EQ(state()["retryDisabled"], true);
    // The disabled look: half opacity and a default cursor.
    EXPECT_EQ(computed("#retry", "opacity"), "0.5");
    EXPECT_EQ(computed("#retry", "cursor"), "default");

    const std::string settle = resolves ? "__kvProbe.settle(true, null)"
                                        : "__kvProbe.settle(false, 'main window not available')";
    // The double settles the pending call and returns true. The rejected case passes an error
    // message.
    ASSERT_EQ(page_->value(settle), true);
    // Once at least 1300 ms have passed since settling, the button should still be disabled.
    ASSERT_TRUE(page_->wait_for("__kvProbe.now() - __kvProbe.settledAt >= 1300", 3s));
    json mid = page_->call(
        "return { elapsed: __kvProbe.now() - __kvProbe.settledAt, disabled: "
        "document.getElementById('retry').disabled };");
    // The wait may overshoot; only a reading taken before 1490 ms is strict enough to check.
    if (mid["elapsed"].get<double>() < 1490.0) {
        EXPECT_EQ(mid["disabled"], true) << "re-enabled after " << mid["elapsed"] << " ms";
    }

    ASSERT_TRUE(page_->wait_for("!document.getElementById('retry').disabled", 2500ms));
    const double settled_at = page_->value("__kvProbe.settledAt").get<double>();
    // Removal of the disabled attribute shows as a change whose value is null. Exactly one since
    // the click means one re-enabling.
    json enabling =
        page_->value("__kvProbe.changes(" + json(click["at"]).dump() +
                     ", 'retry', 'disabled').filter(function (m) { return m.value === null; })");
    ASSERT_EQ(enabling.size(), 1u) << enabling.dump();
    // For example, settled at 5000 and re-enabled at 6510 gives a cool-down of 1510, inside the
    // 1495 to 1900 window.
    const double cooldown = enabling[0]["t"].get<double>() - settled_at;
    EXPECT_GE(cooldown, 1495.0);
    EXPECT_LE(cooldown, 1900.0);

    json s = state();
    EXPECT_EQ(s["status"], RETRYING);
    EXPECT_EQ(s["invocations"], 1);
    EXPECT_EQ(s["errors"], json::array());
    // For the rejected case, the rejection must not escape as unhandled.
    EXPECT_EQ(s["rejections"], json::array()) << "the rejection must be swallowed";
    EXPECT_TRUE(
        page_->wait_for("getComputedStyle(document.getElementById('retry')).opacity === '1'", 1s));

    // Enabled again, the button retries again; "Retrying…" stays until the next progress.
    page_->call("document.getElementById('retry').click();");
    s = state();
    EXPECT_EQ(s["invocations"], 2);
    EXPECT_EQ(s["retryDisabled"], true);
    fire(PROGRESS, progress("waiting_offline", WAITING));
    ASSERT_TRUE(status_reads(WAITING));
    EXPECT_EQ(state()["retryShown"], true);
}

// Names the instances Resolved and Rejected in test output.
INSTANTIATE_TEST_SUITE_P(Call, SplashRetry,
                         ::testing::Values(Settling::resolves, Settling::rejects),
                         [](const ::testing::TestParamInfo<Settling>& info) {
                             return info.param == Settling::resolves ? "Resolved" : "Rejected";
                         });

// The double is configured so invoking throws. The click still shows "Retrying…", and Retry
// re-enables about 1.5 s after the click, with nothing escaping.
TEST_F(SplashPage, InvocationThatThrowsStillReenablesRetry) {
    ASSERT_NO_FATAL_FAILURE(open(json{{"invokeThrows", true}}));
    fire(PROGRESS, progress("waiting_offline", WAITING));
    ASSERT_TRUE(status_reads(WAITING));
    // The time just before the click is taken in the same call as the click.
    const double clicked_at = page_
                                  ->value(
                                      "(function () { var at = __kvProbe.now(); "
                                      "document.getElementById('retry').click(); "
                                      "return at; })()")
                                  .get<double>();
    json s = state();
    EXPECT_EQ(s["retryDisabled"], true);
    EXPECT_EQ(s["invocations"], 1);
    ASSERT_TRUE(status_reads(RETRYING));
    ASSERT_TRUE(page_->wait_for("!document.getElementById('retry').disabled", 3s));
    json enabling = changes(clicked_at, "retry", "disabled");
    // Two disabled-attribute changes: set at the click, then removed. The second is the
    // re-enabling.
    ASSERT_EQ(enabling.size(), 2u) << enabling.dump();
    // Measured from the click, since there is no settling to time from here.
    const double cooldown = enabling[1]["t"].get<double>() - clicked_at;
    EXPECT_GE(cooldown, 1495.0);
    EXPECT_LE(cooldown, 1900.0);
    s = state();
    EXPECT_EQ(s["errors"], json::array());
    EXPECT_EQ(s["rejections"], json::array());
    EXPECT_EQ(s["status"], RETRYING);
}

// With no bridge the script stops after looking for it: no subscriptions, no click handler, no
// changes.
TEST_F(SplashPage, WithoutABridgeThePageStaysStatic) {
    ASSERT_NO_FATAL_FAILURE(open(json{{"bridge", false}}));
    // The script did look for the bridge, and stopped there.
    EXPECT_GE(page_->value("__kvProbe.bridgeReads").get<int>(), 1);
    const double since = now();
    // Retry is hidden, but a scripted click still dispatches; nothing must react to it.
    page_->call("document.getElementById('retry').click();");
    spin_for(500ms);
    EXPECT_EQ(changes(since), json::array());
    json s = state();
    EXPECT_EQ(s["status"], STARTING);
    EXPECT_EQ(s["retryShown"], false);
    EXPECT_EQ(s["retryDisabled"], false);
    EXPECT_EQ(s["listeners"], json::array());
    EXPECT_EQ(s["errors"], json::array()) << "the page script threw";
    EXPECT_EQ(s["rejections"], json::array());
}

// The error counter the static-page cases rely on does see what escapes a page script.
TEST_F(SplashPage, ErrorProbeSeesUncaughtErrors) {
    ASSERT_NO_FATAL_FAILURE(open(json{{"bridge", false}}));
    page_->call(
        "setTimeout(function () { throw new Error('deliberate'); }, 0);\n"
        "Promise.reject(new Error('deliberate rejection'));");
    EXPECT_TRUE(page_->wait_for("__kvProbe.errors.length === 1"));
    EXPECT_TRUE(page_->wait_for("__kvProbe.rejections.length === 1"));
}

// A bridge with no events, or whose listen is not a function: either way the script stops before
// subscribing or installing the click handler.
TEST_F(SplashPage, BridgeWithoutEventsLeavesThePageStatic) {
    const json configs[] = {json{{"events", false}}, json{{"listenNotAFunction", true}}};
    for (const json& config : configs) {
        SCOPED_TRACE(config.dump());
        ASSERT_NO_FATAL_FAILURE(open(config));
        EXPECT_GE(page_->value("__kvProbe.bridgeReads").get<int>(), 1);
        const double since = now();
        // No click handler either: the script stopped before installing it.
        page_->call("document.getElementById('retry').click();");
        spin_for(400ms);
        EXPECT_EQ(changes(since), json::array());
        json s = state();
        EXPECT_EQ(s["status"], STARTING);
        EXPECT_EQ(s["retryShown"], false);
        EXPECT_EQ(s["listeners"], json::array());
        EXPECT_EQ(s["invocations"], 0);
        EXPECT_EQ(s["errors"], json::array());
        // Drops the view before the next configuration opens a new one; TearDown handles the last.
        page_.reset();
    }
}

// Without commands, progress and offline still work and Retry shows, but a click changes nothing.
TEST_F(SplashPage, BridgeWithoutCommandsStillShowsProgress) {
    ASSERT_NO_FATAL_FAILURE(open(json{{"commands", false}}));
    EXPECT_EQ(state()["listeners"], json::array({PROGRESS, OFFLINE}));
    fire(PROGRESS, progress("connecting", CONNECTING));
    ASSERT_TRUE(status_reads(CONNECTING));
    EXPECT_EQ(fire(OFFLINE)["retryShown"], true);
    // Retry shows, but a click does nothing.
    const double since = now();
    page_->call("document.getElementById('retry').click();");
    spin_for(400ms);
    // No document change, not even a disabled attribute, after the click.
    EXPECT_EQ(changes(since), json::array());
    json s = state();
    EXPECT_EQ(s["retryDisabled"], false);
    EXPECT_EQ(s["status"], CONNECTING);
    EXPECT_EQ(s["errors"], json::array());
}

// With subscriptions refused, the listeners are still recorded, and the refusals produce no
// unhandled rejection or error.
TEST_F(SplashPage, RefusedSubscriptionsAreSwallowed) {
    ASSERT_NO_FATAL_FAILURE(open(json{{"refuseSubscriptions", true}}));
    spin_for(300ms);
    json s = state();
    EXPECT_EQ(s["listeners"], json::array({PROGRESS, OFFLINE}));
    EXPECT_EQ(s["rejections"], json::array());
    EXPECT_EQ(s["errors"], json::array());
    EXPECT_EQ(s["status"], STARTING);
}

// One column of the colour table, as the engine resolves it.
struct Scheme {
    // Parameter name used in test names and printed output.
    const char* name;
    // Selects the dark colour-scheme preference when true.
    bool dark;
    // Custom property values as written in the stylesheet, compared as the text the computed
    // custom properties return.
    const char* bg_a;
    const char* bg_b;
    const char* bg_c;
    const char* fg;
    const char* fg_dim;
    // Compared both as --border and as the progress bar's computed background colour, so it is
    // written in the form computed colours use.
    const char* border;
    // The same as resolved colours.
    const char* bg_a_rgb;
    const char* bg_b_rgb;
    const char* bg_c_rgb;
    const char* fg_rgb;
    const char* fg_dim_rgb;
};

// Dark scheme values; bg_a and bg_c are the same colour.
const Scheme DARK_SCHEME{"dark",
                         true,
                         "#0a0f1e",
                         "#131a2d",
                         "#0a0f1e",
                         "#f5f7fb",
                         "#8b95a8",
                         "rgba(255, 255, 255, 0.06)",
                         "rgb(10, 15, 30)",
                         "rgb(19, 26, 45)",
                         "rgb(10, 15, 30)",
                         "rgb(245, 247, 251)",
                         "rgb(139, 149, 168)"};
// Light scheme values; all three backgrounds differ.
const Scheme LIGHT_SCHEME{"light",
                          false,
                          "#f6f8fc",
                          "#eef2f9",
                          "#e6ebf5",
                          "#0f172a",
                          "#64748b",
                          "rgba(0, 0, 0, 0.08)",
                          "rgb(246, 248, 252)",
                          "rgb(238, 242, 249)",
                          "rgb(230, 235, 245)",
                          "rgb(15, 23, 42)",
                          "rgb(100, 116, 139)"};

// Prints the scheme by its name in gtest output.
void PrintTo(const Scheme& scheme, std::ostream* out) {
    *out << scheme.name;
}

// Runs the colour test once per Scheme.
class SplashScheme : public SplashPage, public ::testing::WithParamInterface<Scheme> {};

// Custom properties, resolved colours and gradients follow the scheme, while the accent, the mark,
// Retry and the error look stay the same in both.
TEST_P(SplashScheme, ColoursFollowTheColourSchemePreference) {
    const Scheme& scheme = GetParam();
    // Look{dark, reduced_motion}; motion stays on.
    ASSERT_NO_FATAL_FAILURE(open(json::object(), Look{scheme.dark, false}));
    EXPECT_EQ(computed(":root", "--bg-a"), scheme.bg_a);
    EXPECT_EQ(computed(":root", "--bg-b"), scheme.bg_b);
    EXPECT_EQ(computed(":root", "--bg-c"), scheme.bg_c);
    EXPECT_EQ(computed(":root", "--fg"), scheme.fg);
    EXPECT_EQ(computed(":root", "--fg-dim"), scheme.fg_dim);
    EXPECT_EQ(computed(":root", "--border"), scheme.border);
    // The accent is the same in both.
    EXPECT_EQ(computed(":root", "--accent"), "#4f7cff");
    EXPECT_EQ(computed(":root", "--accent-glow"), "rgba(79, 124, 255, 0.35)");

    const std::string background = computed("body", "background-image");
    // Gradient stops in order bg_b at 0%, bg_a at 55%, bg_c at 100%, centred at the top middle.
    EXPECT_EQ(background, std::string("radial-gradient(120% 100% at 50% 0%, ") + scheme.bg_b_rgb +
                              " 0%, " + scheme.bg_a_rgb + " 55%, " + scheme.bg_c_rgb + " 100%)");
    EXPECT_EQ(computed("body", "color"), scheme.fg_rgb);
    EXPECT_EQ(computed("#status", "color"), scheme.fg_dim_rgb);
    // The progress track uses the border colour.
    EXPECT_EQ(computed(".progress", "background-color"), scheme.border);
    const std::string mark = computed(".mark", "background-image");
    EXPECT_EQ(mark,
              "linear-gradient(140deg, rgb(110, 168, 255) 0%, rgb(79, 124, 255) 40%, rgb(124, "
              "79, 255) 100%)");

    // Retry and the error look keep their colours in either scheme.
    fire(OFFLINE);
    EXPECT_EQ(computed("#retry", "background-color"), "rgb(79, 124, 255)");
    EXPECT_EQ(computed("#retry", "color"), "rgb(255, 255, 255)");
    fire(PROGRESS, progress("error", CANNOT_REACH));
    ASSERT_TRUE(status_reads(CANNOT_REACH));
    EXPECT_EQ(computed("#status", "color"), "rgb(255, 145, 153)");
    EXPECT_EQ(computed("#retry", "background-color"), "rgb(255, 92, 114)");
    EXPECT_NE(computed(".mark", "background-image").get<std::string>().find("rgb(217, 75, 106)"),
              std::string::npos);
}

// Instances are named by the scheme name, light and dark.
INSTANTIATE_TEST_SUITE_P(Preference, SplashScheme, ::testing::Values(LIGHT_SCHEME, DARK_SCHEME),
                         [](const ::testing::TestParamInfo<Scheme>& info) {
                             return std::string(info.param.name);
                         });

// After the entrance, only the two endless animations remain, and the entered elements hold no
// leftover opacity or transform.
TEST_F(SplashPage, EntranceEffectsRunOnceAndHoldNothing) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(entrance_over());
    const json names = page_->value(
        "document.getAnimations().map(function (a) { return a.animationName + ' ' + "
        "a.effect.getTiming().duration + ' ' + a.effect.getTiming().direction; }).sort()");
    // Sorted so the order doesn't depend on the engine; durations are in ms.
    EXPECT_EQ(names, json::array({"ambient 22000 alternate", "slide 1600 normal"}));
    for (const char* selector : {".mark", "h1", ".progress", "#status"}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(computed(selector, "opacity"), "1");
        EXPECT_EQ(computed(selector, "transform"), "none");
    }
    // A state look still applies after the entrance: the fade of the status line.
    page_->call("document.getElementById('status').classList.add('updating');");
    EXPECT_TRUE(page_->wait_for(
        "getComputedStyle(document.getElementById('status')).opacity === '0.15'", 1s));
}

// Reads each entrance's name, duration, delay, count and easing from computed styles, then the
// keyframe starting values from the stylesheets.
TEST_F(SplashPage, EntranceEffectsAreTimedAsDescribed) {
    ASSERT_NO_FATAL_FAILURE(open());
    struct Entrance {
        const char* selector;
        const char* name;
        const char* duration;
        const char* delay;
    };
    // Delays step by 0.12 s: 0, 0.12, 0.24 and 0.36 s.
    const Entrance entrances[] = {{".mark", "mark-in", "0.55s", "0s"},
                                  {"h1", "rise", "0.5s", "0.12s"},
                                  {".progress", "rise-in-place", "0.5s", "0.24s"},
                                  {"#status", "rise-in-place", "0.5s", "0.36s"}};
    for (const Entrance& entrance : entrances) {
        SCOPED_TRACE(entrance.selector);
        EXPECT_EQ(computed(entrance.selector, "animation-name"), entrance.name);
        EXPECT_EQ(computed(entrance.selector, "animation-duration"), entrance.duration);
        EXPECT_EQ(computed(entrance.selector, "animation-delay"), entrance.delay);
        EXPECT_EQ(computed(entrance.selector, "animation-iteration-count"), "1");
        EXPECT_EQ(computed(entrance.selector, "animation-timing-function"),
                  "cubic-bezier(0.16, 1, 0.3, 1)");
        // The starting look holds through the delay, and nothing is held after the end.
        EXPECT_EQ(computed(entrance.selector, "animation-fill-mode"), "backwards");
    }
    // The progress segment and the ambient glow are the endless animations, on ::before
    // pseudo-elements.
    EXPECT_EQ(computed(".progress", "animation-timing-function", "::before"),
              "cubic-bezier(0.6, 0, 0.4, 1)");
    EXPECT_EQ(computed(".progress", "animation-iteration-count", "::before"), "infinite");
    EXPECT_EQ(computed("body", "animation-name", "::before"), "ambient");
    EXPECT_EQ(computed("body", "animation-timing-function", "::before"), "ease-in-out");
    EXPECT_EQ(computed("body", "animation-direction", "::before"), "alternate");
    EXPECT_EQ(computed("#retry", "animation-name"), "none");

    // Where each entrance starts from.
    json starts = page_->call(R"JS(
        var found = {};
        Array.from(document.styleSheets).forEach(function (sheet) {
          Array.from(sheet.cssRules).forEach(function (rule) {
            if (rule.type !== CSSRule.KEYFRAMES_RULE) return;
            var from = rule.findRule("0%") || rule.findRule("from");
            found[rule.name] = from ? { opacity: from.style.opacity,
                                        transform: from.style.transform } : null;
          });
        });
        return found;
    )JS");
    EXPECT_EQ(starts["mark-in"], (json{{"opacity", "0"}, {"transform", "scale(0.85)"}}));
    EXPECT_EQ(starts["rise"], (json{{"opacity", "0"}, {"transform", "translateY(6px)"}}));
    // An empty transform means the step sets none, so this entrance only fades.
    EXPECT_EQ(starts["rise-in-place"], (json{{"opacity", "0"}, {"transform", ""}}));
}

// The progress segment's ::before runs the slide animation outside reduced motion, and its
// transform is sampled for 400 ms.
TEST_F(SplashPage, ProgressSegmentMovesOutsideReducedMotion) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(computed(".progress", "animation-name", "::before"), "slide");
    page_->call(
        "__kvProbe.sample('segment', function () { return getComputedStyle("
        "document.querySelector('.progress'), '::before').transform; }, 400);");
    ASSERT_TRUE(page_->wait_for("__kvProbe.samples.segment.done"));
    // At least three sampled values over 400 ms.
    EXPECT_GE(page_->value("__kvProbe.samples.segment.values.length").get<int>(), 3)
        << page_->value("__kvProbe.samples.segment.values").dump();
}

// Under reduced motion, no animation exists, nothing is offset or faded, the status swap has no
// fade, and a disabled Retry is not dimmed.
TEST_F(SplashPage, ReducedMotionStopsEveryAnimation) {
    ASSERT_NO_FATAL_FAILURE(open(json::object(), Look{false, true}));
    EXPECT_EQ(page_->value("document.getAnimations().length"), 0);
    for (const char* selector : {".mark", "h1", ".progress", "#status", "#retry"}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(computed(selector, "animation-name"), "none");
        EXPECT_EQ(computed(selector, "transform"), "none");
        EXPECT_EQ(computed(selector, "opacity"), "1");
    }
    EXPECT_EQ(computed(".progress", "animation-name", "::before"), "none");
    EXPECT_EQ(computed(".progress", "transform", "::before"), "none");
    // The segment sits at the start of the track.
    EXPECT_EQ(computed(".progress", "left", "::before"), "0px");
    EXPECT_EQ(computed("body", "animation-name", "::before"), "none");

    // The text swaps without a fade.
    json samples = sample_status_opacity(
        400, "__kvProbe.fire('kv://splash-progress', " + json(CONNECTING).dump() + ");");
    // A minimum of exactly 1.0 shows the swap never dimmed the line.
    EXPECT_EQ(samples["min"], 1.0) << samples.dump();
    ASSERT_TRUE(status_reads(CONNECTING));

    // A disabled Retry is not dimmed.
    fire(OFFLINE);
    page_->call("document.getElementById('retry').click();");
    EXPECT_EQ(state()["retryDisabled"], true);
    // Gives any dimming time to show before opacity is read.
    spin_for(150ms);
    EXPECT_EQ(computed("#retry", "opacity"), "1");
    EXPECT_EQ(computed("#retry", "transition-duration"), "0s");
}

// Screenshots of the four looks, with a few pixels checked against what they should show.
struct Shot {
    // Used in the PNG file name and in the test name once the hyphen is removed.
    const char* name;
    // Opens under the dark colour-scheme preference when true.
    bool dark;
    // Fires the error stage before the screenshot when true.
    bool error;
};

// Prints the shot by its name in gtest output.
void PrintTo(const Shot& shot, std::ostream* out) {
    *out << shot.name;
}

// Runs the screenshot test once per Shot.
class SplashScreenshot : public SplashPage, public ::testing::WithParamInterface<Shot> {};

// True when each of r, g and b is within `tolerance` of the wanted colour. For example, {20, 15,
// 30} against {10, 15, 30} with tolerance 10 is near; {21, 15, 30} is not.
bool near(const Pixel& pixel, Pixel want, int tolerance) {
    return std::abs(pixel.r - want.r) <= tolerance && std::abs(pixel.g - want.g) <= tolerance &&
           std::abs(pixel.b - want.b) <= tolerance;
}

// Takes the screenshot after the entrance and after any error swap, saves it, then samples the top
// edge, the bottom corners, the mark and, in the error looks, Retry and the status text.
TEST_P(SplashScreenshot, LooksAsDescribed) {
    const Shot& shot = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(json::object(), Look{shot.dark, false}));
    if (shot.error) {
        fire(PROGRESS, progress("error", CANNOT_REACH));
        ASSERT_TRUE(status_reads(CANNOT_REACH));
    }
    ASSERT_TRUE(entrance_over());
    // Extra time for transitions such as the status fade back in to finish before the capture.
    spin_for(300ms);
    // Boxes are read before the capture and used to place the pixel samples.
    json boxes = page_->call(R"JS(
        function box(selector) {
          var r = document.querySelector(selector).getBoundingClientRect();
          return { left: r.left, top: r.top, width: r.width, height: r.height };
        }
        return { mark: box(".mark"), retry: box("#retry"), status: box("#status") };
    )JS");
    auto image = page_->screenshot();
    ASSERT_TRUE(image);
    // The image is saved even when later pixel checks fail.
    EXPECT_TRUE(image->write_png(output_dir() / (std::string("splash-") + shot.name + ".png")));
    ASSERT_EQ(image->width(), WIDTH);
    ASSERT_EQ(image->height(), HEIGHT);

    // The top edge lies under the ambient glow, so only its brightness is checked there; the
    // bottom corners, clear of the glow, show the gradient's last stop.
    const Pixel top = image->at(WIDTH / 2, 1);
    if (shot.dark) {
        // Dark top: low channels with blue above red.
        EXPECT_TRUE(top.r < 60 && top.g < 60 && top.b < 90 && top.b > top.r) << top;
    } else {
        EXPECT_TRUE(top.r > 215 && top.g > 215 && top.b > 235) << top;
    }
    // x = 2 and x = 557 on row 358, near both bottom corners.
    for (int x : {2, WIDTH - 3}) {
        const Pixel corner = image->at(x, HEIGHT - 2);
        EXPECT_TRUE(near(corner, shot.dark ? Pixel{10, 15, 30} : Pixel{230, 235, 245}, 10))
            << corner;
    }

    // Inside the mark, below the letter: blue normally, red in the error look.
    const json& mark = boxes["mark"];
    // 12 px in from the mark's left edge and 12 px up from its bottom, truncated to whole pixels.
    const Pixel tile =
        image->at(static_cast<int>(mark["left"].get<double>()) + 12,
                  static_cast<int>(mark["top"].get<double>() + mark["height"].get<double>()) - 12);
    if (shot.error) {
        // The red channel must lead blue by more than 40 in the error look, and the reverse
        // otherwise.
        EXPECT_GT(tile.r, tile.b + 40) << tile;
    } else {
        EXPECT_GT(tile.b, tile.r + 40) << tile;
    }

    if (shot.error) {
        // Retry shows in its red; the status text is drawn in the error pink.
        const json& retry = boxes["retry"];
        // 6 px in from Retry's left edge at its vertical middle, away from its text.
        const Pixel button = image->at(
            static_cast<int>(retry["left"].get<double>()) + 6,
            static_cast<int>(retry["top"].get<double>() + retry["height"].get<double>() / 2));
        EXPECT_TRUE(near(button, Pixel{255, 92, 114}, 20)) << button;
        const json& status = boxes["status"];
        int pink = 0;
        // Counts pixels across the whole status box that are within 30 of the error pink; more
        // than 50 means pink text was drawn.
        for (int y = static_cast<int>(status["top"].get<double>());
             y < static_cast<int>(status["top"].get<double>() + status["height"].get<double>());
             ++y)
            for (int x = static_cast<int>(status["left"].get<double>());
                 x < static_cast<int>(status["left"].get<double>() + status["width"].get<double>());
                 ++x)
                if (near(image->at(x, y), Pixel{255, 145, 153}, 30)) ++pink;
        EXPECT_GT(pink, 50) << "no error-coloured text in the status line";
    }
}

// One instance per look: normal and error, each in light and dark.
INSTANTIATE_TEST_SUITE_P(Look, SplashScreenshot,
                         ::testing::Values(Shot{"normal-light", false, false},
                                           Shot{"normal-dark", true, false},
                                           Shot{"error-light", false, true},
                                           Shot{"error-dark", true, true}),
                         [](const ::testing::TestParamInfo<Shot>& info) {
                             std::string name = info.param.name;
                             // Hyphens are removed, since gtest parameter names allow only
                             // letters, digits and underscores; "error-dark" becomes "errordark".
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace kv::page_test

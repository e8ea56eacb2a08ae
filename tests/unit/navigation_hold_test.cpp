#include "platform/navigation_hold.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kv::platform {
namespace {

using Verdict = NavigationHold::Verdict;

constexpr const char* PAGE = "https://erp.example.com/sales/invoice/7";
constexpr const char* ROOT = "https://erp.example.com/?from=logout";
constexpr const char* OTHER_ROOT = "https://other.example.com/";

// One step the engine takes: asks about a navigation, commits a document, or fails a load of
// the top frame by policy.
struct Step {
    enum Kind { Ask, Commit, Fail } kind;
    std::string url{};
    bool held = false;
    bool redirect = false;  // Ask
    bool blocked = true;    // Fail: stopped by the content blocker
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // What the last step gives: the verdict of an Ask, the held navigation of a Fail.
    std::optional<Verdict> verdict;
    std::optional<std::string> handed;
};

class WithBlocker : public testing::TestWithParam<Case> {};

TEST_P(WithBlocker, NamesTheHeldNavigationABlockedLoadWas) {
    const Case& c = GetParam();
    NavigationHold hold;
    std::optional<Verdict> verdict;
    std::optional<std::string> handed;
    for (const Step& step : c.steps) {
        if (step.kind == Step::Ask) verdict = hold.asked(step.url, step.held, step.redirect);
        if (step.kind == Step::Commit) hold.committed();
        if (step.kind == Step::Fail)
            handed = hold.failed_by_policy(step.url, step.held, step.blocked);
    }
    if (c.verdict) {
        EXPECT_EQ(verdict, c.verdict);
    }
    EXPECT_EQ(handed, c.handed);
}

INSTANTIATE_TEST_SUITE_P(
    NavigationHold, WithBlocker,
    testing::Values(
        // The blocker decides: every navigation goes ahead at the engine's asking.
        Case{"AHeldNavigationGoesAheadToTheBlocker",
             {{Step::Ask, ROOT, true}},
             Verdict::GoAhead,
             std::nullopt},
        Case{"ABlockedHeldNavigationIsNamedByItsOwnUrl",
             {{Step::Ask, ROOT, true}, {Step::Fail, ROOT, true}},
             std::nullopt,
             ROOT},
        // The engine names a stopped redirect by the URL first requested.
        Case{"ABlockedRedirectIsNamedByItsTarget",
             {{Step::Ask, "https://erp.example.com/logout"},
              {Step::Ask, ROOT, true, true},
              {Step::Fail, "https://erp.example.com/logout"}},
             std::nullopt,
             ROOT},
        Case{"ARedirectToAnotherHostsRoot",
             {{Step::Ask, PAGE}, {Step::Ask, OTHER_ROOT, true, true}, {Step::Fail, PAGE}},
             std::nullopt,
             OTHER_ROOT},
        Case{"TheLastOfARedirectChain",
             {{Step::Ask, PAGE},
              {Step::Ask, "https://erp.example.com/next", false, true},
              {Step::Ask, ROOT, true, true},
              {Step::Fail, PAGE}},
             std::nullopt,
             ROOT},
        // Other policy failures are no held navigation: a download, a refused port.
        Case{"APolicyFailureThatIsNoBlock",
             {{Step::Ask, PAGE},
              {Step::Ask, ROOT, true, true},
              {.kind = Step::Fail, .url = PAGE, .blocked = false}},
             std::nullopt,
             std::nullopt},
        // A frame's redirect to a root goes ahead and is forgotten once the top frame moves on.
        Case{"AFramesRedirectForgottenAtTheNextNavigation",
             {{Step::Ask, ROOT, true, true}, {Step::Ask, PAGE}, {Step::Fail, PAGE}},
             std::nullopt,
             std::nullopt},
        Case{"AFramesRedirectForgottenAtTheNextDocument",
             {{Step::Ask, ROOT, true, true}, {Step::Commit}, {Step::Fail, PAGE}},
             std::nullopt,
             std::nullopt},
        // A failure names a remembered redirect once.
        Case{"ARedirectIsNamedOnce",
             {{Step::Ask, PAGE},
              {Step::Ask, ROOT, true, true},
              {Step::Fail, PAGE},
              {Step::Fail, PAGE}},
             std::nullopt,
             std::nullopt},
        Case{"ARedirectElsewhereIsNoHeldNavigation",
             {{Step::Ask, PAGE},
              {Step::Ask, "https://erp.example.com/next", false, true},
              {Step::Fail, PAGE}},
             std::nullopt,
             std::nullopt}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(NavigationHold, WithoutABlockerHeldNavigationsAreRefusedAtTheAskingAndOnlyThere) {
    NavigationHold hold;
    hold.without_blocker();
    EXPECT_FALSE(hold.has_blocker());
    EXPECT_EQ(hold.asked(ROOT, true, false), Verdict::Refuse);
    EXPECT_EQ(hold.asked(ROOT, true, true), Verdict::Refuse);
    EXPECT_EQ(hold.asked(PAGE, false, false), Verdict::GoAhead);
    EXPECT_EQ(hold.asked(PAGE, false, true), Verdict::GoAhead);
    // The refused redirect then fails by policy: the handler heard of it already.
    EXPECT_EQ(hold.failed_by_policy(ROOT, true, false), std::nullopt);
    EXPECT_EQ(hold.failed_by_policy(PAGE, false, true), std::nullopt);
}

}  // namespace
}  // namespace kv::platform

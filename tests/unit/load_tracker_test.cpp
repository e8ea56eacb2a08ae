#include "platform/load_tracker.hpp"

#include <gtest/gtest.h>

namespace kv::platform {
namespace {

// The kind of the load reported, or nothing when none is.
std::optional<PageLoadKind> kind(const std::optional<PageLoad>& load) {
    if (!load) return std::nullopt;
    return load->kind;
}

TEST(LoadTracker, ReportsStartedAndFinishedOfAGoodLoad) {
    LoadTracker loads;
    auto started = loads.started("https://erp.example.com/login");
    ASSERT_EQ(kind(started), PageLoadKind::Started);
    EXPECT_EQ(started->url, "https://erp.example.com/login");
    auto finished = loads.finished("https://erp.example.com/login");
    ASSERT_EQ(kind(finished), PageLoadKind::Finished);
    EXPECT_EQ(finished->url, "https://erp.example.com/login");
}

TEST(LoadTracker, AFailedLoadAndItsErrorPageReportNoFinished) {
    LoadTracker loads;
    EXPECT_EQ(kind(loads.started("http://127.0.0.1:45678/")), PageLoadKind::Started);
    loads.failed("http://127.0.0.1:45678/");
    EXPECT_EQ(kind(loads.finished("http://127.0.0.1:45678/")), std::nullopt);
    // The error page loads under the failing URL with events of its own.
    EXPECT_EQ(kind(loads.started("http://127.0.0.1:45678/")), std::nullopt);
    EXPECT_EQ(kind(loads.finished("http://127.0.0.1:45678/")), std::nullopt);
    // The next load is an ordinary one again.
    EXPECT_EQ(kind(loads.started("https://erp.example.com/login")), PageLoadKind::Started);
    EXPECT_EQ(kind(loads.finished("https://erp.example.com/login")), PageLoadKind::Finished);
}

TEST(LoadTracker, ACancelledLoadReportsNoFinishedAndTheNextLoadDoes) {
    LoadTracker loads;
    EXPECT_EQ(kind(loads.started("https://erp.example.com/a")), PageLoadKind::Started);
    loads.failed(std::nullopt);
    EXPECT_EQ(kind(loads.finished("")), std::nullopt);
    EXPECT_EQ(kind(loads.started("https://erp.example.com/a")), PageLoadKind::Started);
    EXPECT_EQ(kind(loads.finished("https://erp.example.com/a")), PageLoadKind::Finished);
}

TEST(LoadTracker, ALoadOfAnotherUrlBeforeTheErrorPageIsReported) {
    LoadTracker loads;
    EXPECT_EQ(kind(loads.started("http://127.0.0.1:45678/")), PageLoadKind::Started);
    loads.failed("http://127.0.0.1:45678/");
    EXPECT_EQ(kind(loads.finished("http://127.0.0.1:45678/")), std::nullopt);
    EXPECT_EQ(kind(loads.started("https://erp.example.com/login")), PageLoadKind::Started);
    EXPECT_EQ(kind(loads.finished("https://erp.example.com/login")), PageLoadKind::Finished);
}

TEST(LoadTracker, AStartWithoutAViewUrlReportsTheUrlRequestedLast) {
    // A page that never committed, sent elsewhere by script: WebKit starts the new load while
    // the view has no URI.
    LoadTracker loads;
    loads.requested("https://erp.example.com/never", false);
    EXPECT_EQ(kind(loads.started("https://erp.example.com/never")), PageLoadKind::Started);
    loads.failed(std::nullopt);
    EXPECT_EQ(kind(loads.finished("")), std::nullopt);
    loads.requested("https://erp.example.com/login", false);
    auto started = loads.started("");
    ASSERT_EQ(kind(started), PageLoadKind::Started);
    EXPECT_EQ(started->url, "https://erp.example.com/login");
}

TEST(LoadTracker, AStartNamesTheUrlBeingLoadedNotThePageBeingLeft) {
    // A page's own navigation starts while the view still shows the page it leaves.
    LoadTracker loads;
    loads.requested("https://erp.example.com/a", false);
    EXPECT_EQ(loads.started("https://erp.example.com/a")->url, "https://erp.example.com/a");
    EXPECT_EQ(loads.finished("https://erp.example.com/a")->url, "https://erp.example.com/a");
    loads.requested("https://erp.example.com/b", false);
    auto started = loads.started("https://erp.example.com/a");
    ASSERT_EQ(kind(started), PageLoadKind::Started);
    EXPECT_EQ(started->url, "https://erp.example.com/b");
}

TEST(LoadTracker, ARedirectedLoadStartsWithTheRequestedUrlAndFinishesWithTheFinalOne) {
    LoadTracker loads;
    loads.requested("https://erp.example.com/old", false);
    EXPECT_EQ(loads.started("https://erp.example.com/dashboard")->url,
              "https://erp.example.com/old");
    // The redirect is a navigation of its own; it names no new start.
    loads.requested("https://erp.example.com/new", false);
    EXPECT_EQ(loads.finished("https://erp.example.com/new")->url, "https://erp.example.com/new");
    // The next load names its own URL, not the redirect's.
    loads.requested("https://erp.example.com/next", false);
    EXPECT_EQ(loads.started("https://erp.example.com/new")->url, "https://erp.example.com/next");
}

TEST(LoadTracker, ARequestStandsInForOneStartOnly) {
    LoadTracker loads;
    loads.requested("https://erp.example.com/login", false);
    EXPECT_EQ(loads.started("https://erp.example.com/")->url, "https://erp.example.com/login");
    EXPECT_EQ(loads.started("https://erp.example.com/login")->url, "https://erp.example.com/login");
}

TEST(LoadTracker, AHeldNavigationReportsNothingAndTheNextLoadDoes) {
    // Held back before any request: the engine starts it, fails it and finishes it at once.
    LoadTracker loads;
    EXPECT_EQ(kind(loads.started("https://erp.example.com/a")), PageLoadKind::Started);
    EXPECT_EQ(kind(loads.finished("https://erp.example.com/a")), PageLoadKind::Finished);
    loads.requested("https://erp.example.com/", true);
    EXPECT_EQ(kind(loads.started("https://erp.example.com/a")), std::nullopt);
    loads.failed(std::nullopt);
    EXPECT_EQ(kind(loads.finished("https://erp.example.com/a")), std::nullopt);
    loads.requested("https://erp.example.com/login", false);
    auto started = loads.started("https://erp.example.com/a");
    ASSERT_EQ(kind(started), PageLoadKind::Started);
    EXPECT_EQ(started->url, "https://erp.example.com/login");
    EXPECT_EQ(kind(loads.finished("https://erp.example.com/login")), PageLoadKind::Finished);
}

}  // namespace
}  // namespace kv::platform

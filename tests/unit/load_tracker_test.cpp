#include "platform/gtk/load_tracker.hpp"

#include <gtest/gtest.h>

namespace kv::platform::gtk {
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
    loads.requested("https://erp.example.com/never");
    EXPECT_EQ(kind(loads.started("https://erp.example.com/never")), PageLoadKind::Started);
    loads.failed(std::nullopt);
    EXPECT_EQ(kind(loads.finished("")), std::nullopt);
    loads.requested("https://erp.example.com/login");
    auto started = loads.started("");
    ASSERT_EQ(kind(started), PageLoadKind::Started);
    EXPECT_EQ(started->url, "https://erp.example.com/login");
}

TEST(LoadTracker, TheViewUrlWinsOverTheRequestedOne) {
    LoadTracker loads;
    loads.requested("https://erp.example.com/old");
    auto started = loads.started("https://erp.example.com/new");
    ASSERT_EQ(kind(started), PageLoadKind::Started);
    EXPECT_EQ(started->url, "https://erp.example.com/new");
}

TEST(LoadTracker, ARequestStandsInForOneStartOnly) {
    LoadTracker loads;
    loads.requested("https://erp.example.com/login");
    EXPECT_EQ(loads.started("https://erp.example.com/login")->url, "https://erp.example.com/login");
    EXPECT_EQ(loads.started("")->url, "");
}

}  // namespace
}  // namespace kv::platform::gtk

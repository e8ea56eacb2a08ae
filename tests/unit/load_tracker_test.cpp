#include "platform/gtk/load_tracker.hpp"

#include <gtest/gtest.h>

namespace kv::platform::gtk {
namespace {

TEST(LoadTracker, ReportsStartedAndFinishedOfAGoodLoad) {
    LoadTracker loads;
    EXPECT_EQ(loads.started("https://erp.example.com/login"), PageLoadKind::Started);
    EXPECT_EQ(loads.finished(), PageLoadKind::Finished);
}

TEST(LoadTracker, AFailedLoadAndItsErrorPageReportNoFinished) {
    LoadTracker loads;
    EXPECT_EQ(loads.started("http://127.0.0.1:45678/"), PageLoadKind::Started);
    loads.failed("http://127.0.0.1:45678/");
    EXPECT_EQ(loads.finished(), std::nullopt);
    // The error page loads under the failing URL with events of its own.
    EXPECT_EQ(loads.started("http://127.0.0.1:45678/"), std::nullopt);
    EXPECT_EQ(loads.finished(), std::nullopt);
    // The next load is an ordinary one again.
    EXPECT_EQ(loads.started("https://erp.example.com/login"), PageLoadKind::Started);
    EXPECT_EQ(loads.finished(), PageLoadKind::Finished);
}

TEST(LoadTracker, ACancelledLoadReportsNoFinishedAndTheNextLoadDoes) {
    LoadTracker loads;
    EXPECT_EQ(loads.started("https://erp.example.com/a"), PageLoadKind::Started);
    loads.failed(std::nullopt);
    EXPECT_EQ(loads.finished(), std::nullopt);
    EXPECT_EQ(loads.started("https://erp.example.com/a"), PageLoadKind::Started);
    EXPECT_EQ(loads.finished(), PageLoadKind::Finished);
}

TEST(LoadTracker, ALoadOfAnotherUrlBeforeTheErrorPageIsReported) {
    LoadTracker loads;
    EXPECT_EQ(loads.started("http://127.0.0.1:45678/"), PageLoadKind::Started);
    loads.failed("http://127.0.0.1:45678/");
    EXPECT_EQ(loads.finished(), std::nullopt);
    EXPECT_EQ(loads.started("https://erp.example.com/login"), PageLoadKind::Started);
    EXPECT_EQ(loads.finished(), PageLoadKind::Finished);
}

}  // namespace
}  // namespace kv::platform::gtk

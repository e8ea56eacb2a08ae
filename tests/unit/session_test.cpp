/*
 * Checks the session module: which URLs count as transient, how origins compare, and how the last
 * page is kept in "local/last-session.txt" under the app's local data directory. persist
 * overwrites the file with each non-transient URL and leaves it untouched for transient ones.
 * restore gives the trimmed file text only when it shares the base URL's origin, and never changes
 * the file. clear deletes the file. Without data directories every operation does nothing.
 */
#include <gtest/gtest.h>

#include "session.hpp"
#include "test_support.hpp"

namespace kv {
namespace {

using test::TempDir;

// A path counts as transient only when, after trimming slashes and dropping the query and
// fragment, it is empty, "login" or "logout". The match is case-sensitive and covers the whole
// path, so "/login/reset" and "/Login" are kept. Non-hierarchical and unparsable URLs are never
// transient.
TEST(Session, TransientPathsIgnoreTrailingSlashesQueryAndFragment) {
    struct Case {
        std::string_view url;
        bool transient;
    } cases[] = {
        {"https://erp.example.com", true},
        {"https://erp.example.com/", true},
        {"https://erp.example.com//", true},
        {"https://erp.example.com/login", true},
        {"https://erp.example.com/login/", true},
        {"https://erp.example.com/login?next=/a#x", true},
        {"https://erp.example.com/logout///", true},
        {"https://erp.example.com/Login", false},
        {"https://erp.example.com/login/reset", false},
        {"https://erp.example.com/app", false},
        {"https://erp.example.com/dashboard", false},
        {"about:blank", false},
        {"not a url", false},
    };
    for (auto c : cases) EXPECT_EQ(session::is_transient_path(c.url), c.transient) << c.url;
}

// Scheme and host compare without case, and an explicit default port equals no port. IPv6 hosts
// compare in normalised form, so "[0:0::1]" equals "[::1]". Two about: URLs count as the same
// origin. Empty or unparsable input never matches.
TEST(Session, SameOriginComparesSchemeHostAndEffectivePort) {
    struct Case {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"https://erp.example.com/a", "https://erp.example.com", true},
        {"https://erp.example.com:443/a", "https://erp.example.com", true},
        {"HTTPS://ERP.Example.COM/a", "https://erp.example.com", true},
        {"https://erp.example.com:8443/a", "https://erp.example.com", false},
        {"http://erp.example.com/a", "https://erp.example.com", false},
        {"https://other.example.com/a", "https://erp.example.com", false},
        {"custom://host/a", "custom://host/b", true},
        {"custom://host:7/a", "custom://host:7/b", true},
        {"custom://host:7/a", "custom://host/b", false},
        {"about:blank", "about:srcdoc", true},
        {"about:blank", "https://erp.example.com", false},
        {"http://[::1]:8000/x", "http://[0:0::1]:8000", true},
        {"not a url", "https://erp.example.com", false},
        {"https://erp.example.com", "", false},
    };
    for (auto c : cases) EXPECT_EQ(session::same_origin(c.a, c.b), c.same) << c.a << " / " << c.b;
}

struct SessionFile : ::testing::Test {
    TempDir dir;
    // app_in puts the local data directory under the temporary directory, which is where file()
    // looks.
    std::shared_ptr<fake::FakeApp> app = test::app_in(dir.path());
    std::filesystem::path file() const { return dir.path() / "local" / "last-session.txt"; }
};

// Each step records the file after one persist call. Transient pages keep the previous content. A
// non-transient page replaces it exactly as given, with its query, fragment, other origin or
// about: scheme kept.
TEST_F(SessionFile, PersistWritesNonTransientPagesExactlyAndSkipsTransientOnes) {
    struct Step {
        std::string_view loaded;
        std::string_view file_after;
    } steps[] = {
        {"https://erp.example.com/login", ""},
        {"https://erp.example.com/dashboard", "https://erp.example.com/dashboard"},
        {"https://erp.example.com/", "https://erp.example.com/dashboard"},
        {"https://erp.example.com/login?next=%2Fa", "https://erp.example.com/dashboard"},
        {"https://erp.example.com/logout", "https://erp.example.com/dashboard"},
        {"https://other.example.org/x?y#z", "https://other.example.org/x?y#z"},
        {"about:blank", "about:blank"},
    };
    for (auto step : steps) {
        session::persist(app, step.loaded);
        EXPECT_EQ(test::read_file(file()), step.file_after) << step.loaded;
    }
}

// restore trims ASCII and Unicode whitespace but otherwise returns the text as written, with its
// explicit port and upper case kept. It gives nothing for an empty file, whitespace only, another
// origin, an opaque URL or unparsable text.
TEST_F(SessionFile, RestoreGivesTheTrimmedTextOnlyForTheBaseOrigin) {
    struct Case {
        std::string_view content;
        std::optional<std::string> restored;
    } cases[] = {
        {"https://erp.example.com/dashboard", "https://erp.example.com/dashboard"},
        {"  https://erp.example.com/a?b=1#c\r\n", "https://erp.example.com/a?b=1#c"},
        {"\u00a0\u2003https://erp.example.com/a\u3000", "https://erp.example.com/a"},
        {"https://erp.example.com:443/a", "https://erp.example.com:443/a"},
        {"HTTPS://ERP.EXAMPLE.COM/Sales", "HTTPS://ERP.EXAMPLE.COM/Sales"},
        {"https://erp.example.com:8443/a", std::nullopt},
        {"http://erp.example.com/a", std::nullopt},
        {"https://other.example.org/a", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"not a url", std::nullopt},
        {"https://erp.example.com/\xff\xfe", std::nullopt},
        {"\xc0\xafhttps://erp.example.com/a", std::nullopt},
    };
    for (const auto& c : cases) {
        test::write_file(file(), c.content);
        EXPECT_EQ(session::restore(app, "https://erp.example.com"), c.restored) << c.content;
        // Every case, including a rejected one, must leave the file byte for byte as it was.
        EXPECT_EQ(test::read_file(file()), c.content) << "restore must leave the file as it was";
    }
}

TEST_F(SessionFile, MissingOrUnreadableFilesGiveNothing) {
    EXPECT_EQ(session::restore(app, "https://erp.example.com"), std::nullopt);
    // A directory in the file's place must make restore give nothing rather than fail.
    std::filesystem::create_directories(file());  // a directory where the file should be
    EXPECT_EQ(session::restore(app, "https://erp.example.com"), std::nullopt);
}

TEST_F(SessionFile, ClearRemovesTheFileAndIgnoresAMissingOne) {
    session::persist(app, "https://erp.example.com/a");
    ASSERT_TRUE(std::filesystem::exists(file()));
    session::clear(app);
    EXPECT_FALSE(std::filesystem::exists(file()));
    // A second clear with no file must not fail, and restore then finds nothing.
    session::clear(app);
    EXPECT_EQ(session::restore(app, "https://erp.example.com"), std::nullopt);
}

TEST(SessionWithoutDirectory, EveryOperationIsANoOp) {
    TempDir dir;
    // An app created without data directories has no state path, so persist, clear and restore all
    // do nothing.
    auto app = fake::FakeApp::create();
    EXPECT_EQ(session::state_path(app), std::nullopt);
    session::persist(app, "https://erp.example.com/a");
    session::clear(app);
    EXPECT_EQ(session::restore(app, "https://erp.example.com"), std::nullopt);
}

}  // namespace
}  // namespace kv

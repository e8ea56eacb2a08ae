// The shortcuts page in the real engine: loaded into a 520 x 620 view, read back from the DOM
// and from the layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "page_view.hpp"

namespace kv::page_test {
namespace {

// open() checks that innerWidth and innerHeight equal this size, and the scheme test expects
// screenshots of exactly these dimensions.
constexpr int WIDTH = 520;
constexpr int HEIGHT = 620;

// The pieces of a row's key column.
json key(const char* text) {
    // A key cap as READ_SECTIONS reports it: a KBD element with no children, for example {"kbd":
    // "R"}.
    return json{{"kbd", text}};
}
json between(const char* text) {
    // Non-blank text between key caps, with runs of whitespace collapsed to one space by the
    // reader, for example " / ".
    return json{{"text", text}};
}
// The Ctrl variant follows the keys after a space.
json keys(std::initializer_list<json> pieces, const char* ctrl = nullptr) {
    // For example, keys({key(COMMAND), key("R")}, "Ctrl+R") gives [{kbd:⌘}, {kbd:R}, {space:true},
    // {alt:"Ctrl+R"}]. That is the order the reader emits when blank text comes before the .alt
    // span.
    json all = json::array();
    for (const json& piece : pieces) all.push_back(piece);
    // Without a ctrl string, no space or alt piece is added, so a row such as Alt Home must have
    // no .alt span on the page.
    if (ctrl) {
        all.push_back(json{{"space", true}});
        all.push_back(json{{"alt", ctrl}});
    }
    return all;
}
json row(json pieces, const char* description) {
    // This is the reader's exact row shape, so a whole row compares with one EXPECT_EQ.
    return json{{"keys", std::move(pieces)}, {"description", description}};
}

// The glyphs shown on the key caps; the expected text must equal the DOM textContent byte for
// byte.
const char* const COMMAND = "⌘";
const char* const SHIFT = "⇧";

// Four sections in page order, each with its rows in order. The Zoom row is the only one with text
// between its caps.
json cheat_sheet() {
    return json::array({
        {{"heading", "Navigation"},
         {"rows", json::array({
                      row(keys({key(COMMAND), key("[")}, "Ctrl+["), "Back"),
                      row(keys({key(COMMAND), key("]")}, "Ctrl+]"), "Forward"),
                      row(keys({key("Alt"), key("Home")}), "Home"),
                  })}},
        {{"heading", "View"},
         {"rows", json::array({
                      row(keys({key(COMMAND), key("R")}, "Ctrl+R"), "Reload"),
                      row(keys({key(COMMAND), key(SHIFT), key("R")}, "Ctrl+Shift+R"),
                          "Force Reload (clears cache)"),
                      row(keys({key(COMMAND), key("="), between(" / "), key(COMMAND), key("-")}),
                          "Zoom In / Zoom Out"),
                      row(keys({key(COMMAND), key("0")}), "Actual Size"),
                  })}},
        {{"heading", "Window"},
         {"rows", json::array({
                      row(keys({key(COMMAND), key("P")}, "Ctrl+P"), "Print"),
                      row(keys({key(COMMAND), key(SHIFT), key("K")}, "Ctrl+Shift+K"),
                          "Focus Kovarune (from anywhere)"),
                      row(keys({key(COMMAND), key("W")}), "Close Window"),
                  })}},
        {{"heading", "Help"},
         {"rows", json::array({row(keys({key(COMMAND), key("/")}), "Show this cheat sheet")})}},
    });
}

// Reads every section: its heading and its rows, each with the pieces of its key column, its
// description and the boxes of both. Whitespace-only text between the pieces is left out,
// except the space that must come before a Ctrl variant.
const char* const READ_SECTIONS = R"JS(
    function box(node) {
      var r = node.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }
    function pieces(term) {
      var nodes = Array.from(term.childNodes);
      var out = [];
      nodes.forEach(function (node, index) {
        if (node.nodeType === Node.TEXT_NODE) {
          var text = node.textContent.replace(/\s+/g, " ");
          if (text.trim() === "") {
            var next = nodes[index + 1];
            if (next && next.nodeType === Node.ELEMENT_NODE && next.classList.contains("alt"))
              out.push({ space: true });
            return;
          }
          out.push({ text: text });
        } else if (node.tagName === "KBD" && node.children.length === 0) {
          out.push({ kbd: node.textContent });
        } else if (node.tagName === "SPAN" && node.className === "alt") {
          out.push({ alt: node.textContent });
        } else {
          out.push({ other: node.outerHTML });
        }
      });
      return out;
    }
    function contentBox(term) {
      var range = document.createRange();
      range.selectNodeContents(term);
      return box(range);
    }
    return Array.from(document.querySelectorAll("main > section")).map(function (section) {
      var list = section.querySelector("dl");
      var items = [];
      Array.from(list ? list.children : []).forEach(function (child) {
        if (child.tagName === "DIV") items.push.apply(items, Array.from(child.children));
        else items.push(child);
      });
      var rows = [];
      var layout = [];
      for (var i = 0; i < items.length; i += 2) {
        var pair = [items[i], items[i + 1]];
        var term = pair.find(function (e) { return e && e.tagName === "DT"; });
        var description = pair.find(function (e) { return e && e.tagName === "DD"; });
        if (!term || !description) {
          rows.push({ broken: pair.map(function (e) { return e ? e.outerHTML : null; }) });
          continue;
        }
        rows.push({ keys: pieces(term), description: description.textContent });
        layout.push({
          term: box(term),
          keys: contentBox(term),
          kbdTops: Array.from(term.querySelectorAll("kbd")).map(function (k) {
            return k.getBoundingClientRect().top;
          }),
          description: box(description),
          descriptionText: contentBox(description),
        });
      }
      var heading = section.querySelector("h2");
      return {
        heading: heading ? heading.textContent : null,
        headingFirst: section.firstElementChild === heading,
        rows: rows,
        layout: layout,
        list: list ? box(list) : null,
      };
    });
)JS";

class ShortcutsPage : public ::testing::Test {
  protected:
    void TearDown() override {
        // The page is destroyed first, then the default look is restored, so a dark test cannot
        // leave the next test starting dark.
        page_.reset();
        apply_look({});
    }

    void open(Look look = {}) {
        apply_look(look);
        // An empty init script means nothing is injected.
        page_ = std::make_unique<PageView>(WIDTH, HEIGHT, "");
        ASSERT_TRUE(page_->load("shortcuts.html"));
        // The layout numbers in the tests assume the viewport is exactly the window size, and this
        // check guards that.
        ASSERT_EQ(page_->value("[innerWidth, innerHeight]"), json::array({WIDTH, HEIGHT}));
        // The look is applied before the view is built, yet the media query is still polled until
        // it agrees, up to wait_for's 3 s default. This keeps styles from being read under the
        // previous scheme.
        ASSERT_TRUE(page_->wait_for(std::string("matchMedia('(prefers-color-scheme: ") +
                                    (look.dark ? "dark" : "light") + ")').matches"));
    }

    json computed(const std::string& selector, const std::string& property) {
        // json(...).dump() writes each argument as a quoted, escaped string literal that JS
        // accepts as is; for example, header p becomes "header p". querySelector uses only the
        // first match.
        return page_->value("getComputedStyle(document.querySelector(" + json(selector).dump() +
                            ")).getPropertyValue(" + json(property).dump() + ").trim()");
    }

    std::unique_ptr<PageView> page_;
};

TEST_F(ShortcutsPage, DocumentHoldsHeaderAndFourSections) {
    ASSERT_NO_FATAL_FAILURE(open());
    // One script gathers every document fact into one object, so a single round trip feeds all the
    // checks below.
    json doc = page_->call(R"JS(
        function meta(name) {
          var m = document.querySelector('meta[name="' + name + '"]');
          return m ? m.getAttribute("content") : null;
        }
        var sheets = Array.from(document.querySelectorAll('link[rel="stylesheet"]'));
        return {
          lang: document.documentElement.lang,
          charset: document.characterSet,
          viewport: meta("viewport"),
          colorScheme: meta("color-scheme"),
          title: document.title,
          sheets: sheets.map(function (l) { return l.getAttribute("href"); }),
          scripts: document.scripts.length,
          header: Array.from(document.querySelectorAll("main > header > *")).map(function (e) {
            return e.tagName.toLowerCase() + ":" + e.textContent;
          }),
          main: Array.from(document.querySelector("main").children).map(function (e) {
            return e.tagName.toLowerCase();
          }),
        };
    )JS");
    EXPECT_EQ(doc["lang"], "en");
    EXPECT_EQ(doc["charset"], "UTF-8");
    EXPECT_EQ(doc["viewport"], "width=device-width,initial-scale=1");
    EXPECT_EQ(doc["colorScheme"], "light dark");
    EXPECT_EQ(doc["title"], "Keyboard Shortcuts");
    EXPECT_EQ(doc["sheets"], json::array({"shortcuts.css"}));
    EXPECT_EQ(doc["scripts"], 0) << "the page has no script";
    EXPECT_EQ(doc["header"], json::array({"h1:Keyboard Shortcuts", "p:Kovarune desktop shell"}));
    // main must hold exactly the header and four sections, in that order.
    EXPECT_EQ(doc["main"], json::array({"header", "section", "section", "section", "section"}));
}

TEST_F(ShortcutsPage, RowsSayExactlyWhatTheCheatSheetGives) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Sections and rows are compared by index with the cheat sheet, so their order on the page
    // matters.
    json sections = page_->call(READ_SECTIONS);
    json expected = cheat_sheet();
    // The ASSERT stops on a count mismatch before either array is indexed past its end.
    ASSERT_EQ(sections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]["heading"].get<std::string>());
        EXPECT_EQ(sections[i]["heading"], expected[i]["heading"]);
        EXPECT_EQ(sections[i]["headingFirst"], true);
        // On a row-count mismatch, the dump shows what the page gave, including any broken pairs.
        ASSERT_EQ(sections[i]["rows"].size(), expected[i]["rows"].size())
            << sections[i]["rows"].dump(2);
        for (std::size_t r = 0; r < expected[i]["rows"].size(); ++r)
            EXPECT_EQ(sections[i]["rows"][r], expected[i]["rows"][r]) << "row " << r;
    }
}

TEST_F(ShortcutsPage, EachDescriptionSharesTheRowWithItsKeys) {
    ASSERT_NO_FATAL_FAILURE(open());
    json sections = page_->call(READ_SECTIONS);
    // Four matches the cheat sheet; the loop below also needs every section to have a list box.
    ASSERT_EQ(sections.size(), 4u);
    for (const json& section : sections) {
        SCOPED_TRACE(section["heading"].dump());
        const json& list = section["list"];
        ASSERT_TRUE(list.is_object());
        // Starting at -1 makes the first row's check top ≥ 8.
        double previous_bottom = -1;
        for (std::size_t r = 0; r < section["layout"].size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r) + " " +
                         section["rows"][r]["description"].get<std::string>());
            const json& row = section["layout"][r];
            const double term_top = row["term"]["top"].get<double>();
            const double description_top = row["description"]["top"].get<double>();
            // The same row: their tops within a few pixels, each box overlapping the other.
            EXPECT_NEAR(term_top, description_top, 6.0) << row.dump();
            EXPECT_LT(term_top, row["description"]["bottom"].get<double>());
            EXPECT_LT(description_top, row["term"]["bottom"].get<double>());
            // Below the row before it, with the row gap between.
            const double top = std::min(term_top, description_top);
            // For example, a row ending at 100 forces the next row to start at 109 or lower.
            EXPECT_GE(top, previous_bottom + 9.0) << row.dump();
            previous_bottom = std::max(row["term"]["bottom"].get<double>(),
                                       row["description"]["bottom"].get<double>());
            // The description on the left, the keys right-aligned on the right, on one line.
            EXPECT_NEAR(row["description"]["left"].get<double>(), list["left"].get<double>(), 1.0);
            // descriptionText is the box of the text range, not of the dd, so a stretched dd does
            // not fail this. The text must end at least 19 px left of the keys.
            EXPECT_LE(row["descriptionText"]["right"].get<double>(),
                      row["keys"]["left"].get<double>() - 19.0);
            EXPECT_NEAR(row["keys"]["right"].get<double>(), list["right"].get<double>(), 1.5);
            const json& tops = row["kbdTops"];
            ASSERT_FALSE(tops.empty());
            // Every cap's top lies within 1 px of the first cap's, which means all caps sit on one
            // line.
            for (const json& kbd_top : tops)
                EXPECT_NEAR(kbd_top.get<double>(), tops[0].get<double>(), 1.0) << "keys wrapped";
        }
    }
}

TEST_F(ShortcutsPage, ElementsTakeTheirLook) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Computed values come back resolved, so lengths are compared as px strings and each selector
    // checks only its first match.
    EXPECT_EQ(computed("body", "margin-top"), "0px");
    EXPECT_EQ(computed("main", "max-width"), "480px");
    EXPECT_EQ(computed("main", "padding-top"), "32px");
    EXPECT_EQ(computed("main", "padding-left"), "28px");
    EXPECT_EQ(computed("main", "padding-bottom"), "40px");
    EXPECT_EQ(computed("header", "margin-bottom"), "24px");
    EXPECT_EQ(computed("header h1", "font-size"), "20px");
    EXPECT_EQ(computed("header h1", "font-weight"), "600");
    EXPECT_EQ(computed("header p", "font-size"), "13px");
    EXPECT_EQ(computed("section", "border-top-width"), "1px");
    EXPECT_EQ(computed("section", "border-top-left-radius"), "12px");
    EXPECT_EQ(computed("section", "padding-top"), "18px");
    EXPECT_EQ(computed("section", "padding-left"), "20px");
    EXPECT_EQ(computed("section", "margin-bottom"), "14px");
    EXPECT_EQ(computed("h2", "font-size"), "12px");
    EXPECT_EQ(computed("h2", "text-transform"), "uppercase");
    EXPECT_EQ(computed("h2", "margin-bottom"), "12px");
    EXPECT_EQ(computed("dt", "font-size"), "12px");
    EXPECT_EQ(computed("dt", "white-space"), "nowrap");
    EXPECT_EQ(computed("dd", "font-size"), "14px");
    EXPECT_EQ(computed("dd", "margin-left"), "0px");
    EXPECT_EQ(computed("kbd", "min-width"), "22px");
    EXPECT_EQ(computed("kbd", "padding-top"), "3px");
    EXPECT_EQ(computed("kbd", "padding-left"), "7px");
    EXPECT_EQ(computed("kbd", "border-top-width"), "1px");
    EXPECT_EQ(computed("kbd", "border-bottom-width"), "2px");
    EXPECT_EQ(computed("kbd", "border-top-left-radius"), "5px");
    EXPECT_EQ(computed("kbd", "font-size"), "11px");
    EXPECT_EQ(computed("kbd", "font-weight"), "600");
    EXPECT_EQ(computed("kbd", "margin-left"), "3px");
    EXPECT_EQ(computed(".alt", "font-size"), "10px");
    EXPECT_EQ(computed(".alt", "margin-left"), "6px");
    // The card text is in the page font, and the keys use it too.
    EXPECT_EQ(computed("kbd", "font-family"), computed("body", "font-family"));
}

TEST_F(ShortcutsPage, ScrollsWhenTallerThanTheWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    json before = page_->call(R"JS(
        var last = document.querySelector("main > section:last-of-type");
        return { bottom: last.getBoundingClientRect().bottom, height: innerHeight,
                 html: getComputedStyle(document.documentElement).overflowY,
                 body: getComputedStyle(document.body).overflowY };
    )JS");
    // If the sheet fits within 620 px, scrolling cannot be shown, so the test stops here.
    ASSERT_GT(before["bottom"].get<double>(), HEIGHT) << "the sheet fits; nothing to scroll";
    // Vertical overflow must not be hidden on either the root or the body, or the sheet could not
    // scroll.
    EXPECT_NE(before["html"], "hidden");
    EXPECT_NE(before["body"], "hidden");
    json after = page_->call(R"JS(
        var last = document.querySelector("main > section:last-of-type");
        last.scrollIntoView({ block: "end" });
        return { bottom: last.getBoundingClientRect().bottom };
    )JS");
    // The 0.5 px allows for fractional layout after scrollIntoView.
    EXPECT_LE(after["bottom"].get<double>(), HEIGHT + 0.5);
}

// One scheme's expectations: computed-style strings for the elements and Pixel values for the
// screenshot checks.
struct Palette {
    const char* name;
    bool dark;
    const char* bg;
    const char* card;
    const char* fg;
    const char* fg_dim;
    const char* border;
    const char* kbd_bg;
    const char* kbd_border;
    const char* kbd_fg;
    Pixel bg_pixel;
    Pixel card_pixel;
};

const Palette LIGHT_PALETTE{"light",
                            false,
                            "rgb(246, 248, 252)",
                            "rgb(255, 255, 255)",
                            "rgb(15, 23, 42)",
                            "rgb(100, 116, 139)",
                            "rgb(226, 232, 240)",
                            "rgb(241, 245, 249)",
                            "rgb(203, 213, 225)",
                            "rgb(15, 23, 42)",
                            Pixel{246, 248, 252},
                            Pixel{255, 255, 255}};
const Palette DARK_PALETTE{"dark",
                           true,
                           "rgb(11, 18, 32)",
                           "rgb(16, 26, 51)",
                           "rgb(230, 237, 247)",
                           "rgb(148, 163, 184)",
                           "rgb(30, 41, 59)",
                           "rgb(30, 41, 59)",
                           "rgb(51, 65, 85)",
                           "rgb(230, 237, 247)",
                           Pixel{11, 18, 32},
                           Pixel{16, 26, 51}};

// GoogleTest prints a parameter through PrintTo; printing the name alone keeps failure output
// short.
void PrintTo(const Palette& palette, std::ostream* out) {
    *out << palette.name;
}

// Each palette runs through the ShortcutsPage fixture, so TearDown restores the light look after
// the dark run.
class ShortcutsScheme : public ShortcutsPage, public ::testing::WithParamInterface<Palette> {};

TEST_P(ShortcutsScheme, ColoursFollowTheColourSchemePreference) {
    const Palette& palette = GetParam();
    // reduced_motion stays false; only the colour scheme varies between runs.
    ASSERT_NO_FATAL_FAILURE(open(Look{palette.dark, false}));
    EXPECT_EQ(computed("body", "background-color"), palette.bg);
    EXPECT_EQ(computed("body", "color"), palette.fg);
    EXPECT_EQ(computed("section", "background-color"), palette.card);
    EXPECT_EQ(computed("section", "border-top-color"), palette.border);
    EXPECT_EQ(computed("header p", "color"), palette.fg_dim);
    EXPECT_EQ(computed("h2", "color"), palette.fg_dim);
    EXPECT_EQ(computed("dt", "color"), palette.fg_dim);
    EXPECT_EQ(computed("dd", "color"), palette.fg);
    EXPECT_EQ(computed("kbd", "background-color"), palette.kbd_bg);
    EXPECT_EQ(computed("kbd", "border-bottom-color"), palette.kbd_border);
    EXPECT_EQ(computed("kbd", "color"), palette.kbd_fg);
    EXPECT_EQ(computed(".alt", "color"), palette.fg_dim);

    // The first section's box is read before the screenshot so the card pixel can be placed.
    json card = page_->value(
        "(function (r) { return { left: r.left, top: r.top }; })"
        "(document.querySelector('section').getBoundingClientRect())");
    auto image = page_->screenshot();
    ASSERT_TRUE(image);
    // The PNG is written before the size checks, so a wrongly sized image still ends up on disk.
    EXPECT_TRUE(
        image->write_png(output_dir() / (std::string("shortcuts-") + palette.name + ".png")));
    ASSERT_EQ(image->width(), WIDTH);
    ASSERT_EQ(image->height(), HEIGHT);
    // (4, 4) lies near the top-left corner, where only the page background shows.
    const Pixel page = image->at(4, 4);
    // Each channel may differ by 2. For example, a light read of rgb(245, 248, 253) passes, while
    // 243 in red would fail.
    EXPECT_TRUE(std::abs(page.r - palette.bg_pixel.r) <= 2 &&
                std::abs(page.g - palette.bg_pixel.g) <= 2 &&
                std::abs(page.b - palette.bg_pixel.b) <= 2)
        << page;
    // Inside the first card's padding, clear of its rounded corner and its text.
    const Pixel inside = image->at(static_cast<int>(card["left"].get<double>()) + 10,
                                   static_cast<int>(card["top"].get<double>()) + 8);
    EXPECT_TRUE(std::abs(inside.r - palette.card_pixel.r) <= 2 &&
                std::abs(inside.g - palette.card_pixel.g) <= 2 &&
                std::abs(inside.b - palette.card_pixel.b) <= 2)
        << inside;

    // Scrolled to the end, the Help card shows too.
    page_->call(
        "document.querySelector('main > section:last-of-type').scrollIntoView({ block: "
        "'end' });");
    // The pause gives the engine time to paint the scrolled position before the second snapshot.
    spin_for(100ms);
    auto end = page_->screenshot();
    ASSERT_TRUE(end);
    EXPECT_TRUE(
        end->write_png(output_dir() / (std::string("shortcuts-") + palette.name + "-end.png")));
}

// The name generator makes the test names end in light and dark instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Preference, ShortcutsScheme,
                         ::testing::Values(LIGHT_PALETTE, DARK_PALETTE),
                         [](const ::testing::TestParamInfo<Palette>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kv::page_test

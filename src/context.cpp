#include "context.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "acl.hpp"
#include "build_settings.hpp"
#include "config_files.hpp"
#include "platform/panic.hpp"
#include "url.hpp"

namespace kv::context {
namespace {

using nlohmann::json;

constexpr std::string_view erp_host_marker = "$erp-host";

template <class T>
T expect(Result<T> result, std::string_view step) {
    if (!result) kv::panic(std::string(step) + ": " + result.error().message);
    return *std::move(result);
}

Result<json> app_document() {
    try {
        return json::parse(config_files::app_json);
    } catch (const std::exception& error) {
        return fail(std::string("app.json: ") + error.what());
    }
}

void fill_erp_host(json& value, std::string_view host) {
    if (value.is_string() && value.get_ref<const std::string&>() == erp_host_marker) value = host;
    if (value.is_structured())
        for (json& item : value) fill_erp_host(item, host);
}

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool identifiers(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('.', at), text.size());
        if (end == at) return false;
        for (char c : text.substr(at, end - at))
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        at = end + 1;
    }
    return true;
}

// The product mark, drawn in a 7-row bitmap font: "K", a wide "O", "V" and "A".
struct Glyph {
    int width;
    std::array<std::string_view, 7> rows;
};
constexpr std::array<Glyph, 4> mark = {{
    {5, {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {6, {".####.", "#....#", "#....#", "#....#", "#....#", "#....#", ".####."}},
    {5, {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {5, {"..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"}},
}};
constexpr int glyph_gap = 1;

// Alpha of the top-left corner; the other corners mirror it. The corner pixel keeps a trace
// of colour (3) while its edge neighbours are clear, as the downscaled rounded square has it.
constexpr std::array<std::array<std::uint8_t, 4>, 4> corner = {{
    {3, 0, 96, 200},
    {0, 64, 224, 255},
    {96, 224, 255, 255},
    {200, 255, 255, 255},
}};

}  // namespace

Result<Config> configuration(std::string_view erp_host) {
    auto document = app_document();
    if (!document) return std::unexpected(document.error());
    try {
        Config config{document->at("identity").at("product_name").get<std::string>(),
                      document->at("identity").at("identifier").get<std::string>(),
                      document->at("security").at("content_security_policy").get<std::string>(),
                      document->at("plugins")};
        fill_erp_host(config.plugins, erp_host);
        return config;
    } catch (const std::exception& error) {
        return fail(std::string("app.json: ") + error.what());
    }
}

Result<Version> parse_version(std::string_view text) {
    auto invalid = [&] { return fail("invalid semantic version `" + std::string(text) + "`"); };
    Version version;
    std::string_view core = text;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (!identifiers(version.build)) return invalid();
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (!identifiers(version.pre_release)) return invalid();
    }
    std::array<std::uint64_t*, 3> parts = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::size_t dot = core.find('.');
        if (last != (dot == std::string_view::npos)) return invalid();
        auto value = number(core.substr(0, dot));
        if (!value) return invalid();
        *parts[i] = *value;
        if (!last) core.remove_prefix(dot + 1);
    }
    return version;
}

std::string to_string(const Version& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre_release.empty()) text += "-" + version.pre_release;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

Result<PackageInfo> package_info() {
    auto document = app_document();
    if (!document) return std::unexpected(document.error());
    try {
        const json& package = document->at("package");
        auto version = parse_version(package.at("version").get<std::string>());
        if (!version) return std::unexpected(version.error());
        return PackageInfo{package.at("name").get<std::string>(), *version,
                           package.at("authors").get<std::string>(),
                           package.at("description").get<std::string>(),
                           package.at("package_name").get<std::string>()};
    } catch (const std::exception& error) {
        return fail(std::string("app.json: ") + error.what());
    }
}

platform::Image default_window_icon() {
    constexpr int size = 32;
    platform::Image icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
    auto pixel = [&](int x, int y) { return icon.rgba.begin() + (y * size + x) * 4; };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int cx = std::min(x, size - 1 - x);
            int cy = std::min(y, size - 1 - y);
            std::uint8_t alpha = cx < 4 && cy < 4 ? corner[cy][cx] : 255;
            auto p = pixel(x, y);
            p[0] = 37, p[1] = 99, p[2] = 235, p[3] = alpha;
        }
    }
    int width = -glyph_gap;
    for (const Glyph& glyph : mark) width += glyph.width + glyph_gap;
    int x = (size - width) / 2;
    const int top = (size - 7) / 2;
    for (const Glyph& glyph : mark) {
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < glyph.width; ++column)
                if (glyph.rows[row][column] == '#') {
                    auto p = pixel(x + column, top + row);
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
        x += glyph.width + glyph_gap;
    }
    return icon;
}

platform::Context build(assets::Table table) {
    // An unusable base URL leaves the app-link host empty; start-up reports the URL itself.
    auto erp = url::parse(build::erp_url());
    std::string erp_host = erp && erp->host ? *erp->host : "";
    Config config = expect(configuration(erp_host), "application configuration");
    PackageInfo package = expect(package_info(), "package information");
    auto authority = std::make_shared<const acl::Authority>(
        expect(acl::build_authority(build::erp_url()), "permission set"));

    platform::Context context;
    context.product_name = std::move(config.product_name);
    context.identifier = std::move(config.identifier);
    context.version = to_string(package.version);
    context.content_security_policy = std::move(config.content_security_policy);
    context.assets = std::make_shared<const assets::Provider>(table);
    context.default_window_icon = default_window_icon();
    context.plugin_settings = std::move(config.plugins);
    context.permission_check = acl::permission_check(std::move(authority));
    return context;
}

namespace run {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

thread_local bool building_context = false;

struct Job {
    std::function<platform::Context()> builder;
    std::optional<platform::Context> context;
};

void* run_job(void* raw) {
    auto& job = *static_cast<Job*>(raw);
    set_thread_name("generated-context-creation");
    building_context = true;
    try {
        job.context = job.builder();
    } catch (const std::exception& error) {
        kv::panic(error.what());
    } catch (...) {
        kv::panic(std::nullopt);
    }
    return nullptr;
}

}  // namespace

platform::Context on_context_thread(std::function<platform::Context()> builder) {
    Job job{std::move(builder), std::nullopt};

    // A panic of the builder ends the process on the builder's thread; the hooks run first,
    // then the fixed line. Panics of other threads meanwhile pass straight through.
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous](const PanicInfo& info) {
        previous(info);
        if (building_context) {
            std::fwrite(builder_panicked_line.data(), 1, builder_panicked_line.size(), stderr);
            std::fflush(stderr);
        }
    });

    pthread_t thread;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, context_stack_size);
        if (error == 0) error = pthread_create(&thread, &attributes, run_job, &job);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        set_panic_hook(previous);
        kv::panic("unable to create thread with 8MiB stack: " +
                  std::system_category().message(error));
    }
    pthread_join(thread, nullptr);
    set_panic_hook(previous);
    return *std::move(job.context);
}

platform::Context inner(assets::Table table) {
    return on_context_thread([table] { return build(table); });
}

}  // namespace run

}  // namespace kv::context

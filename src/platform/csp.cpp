/*
 * Builds a served page's Content-Security-Policy. The configured policy is parsed into directives,
 * the page's hash sources are appended to script-src and style-src, and the directives are written
 * back in their order. Parsing splits on ';' and then on whitespace, and empty segments vanish.
 * Directive names are compared exactly as written. media_type maps a key's suffix to its type.
 */
#include "platform/csp.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kv::platform {
namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of(" \t\n\r\f", at);
        if (at == std::string_view::npos) break;
        // When no whitespace follows, find_first_of gives npos, which is clamped to the size so
        // the last word is taken whole.
        std::size_t end = std::min(text.find_first_of(" \t\n\r\f", at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        // A policy without ';' is one directive; the min on end + 1 lets the final segment empty
        // the view and end the loop.
        std::size_t end = std::min(policy.find(';'), policy.size());
        auto parts = words(policy.substr(0, end));
        // A segment of only whitespace, as between ";;", adds no directive.
        if (!parts.empty())
            directives.push_back(
                {std::move(parts.front()), std::vector(parts.begin() + 1, parts.end())});
        policy.remove_prefix(std::min(end + 1, policy.size()));
    }
    return directives;
}

std::string serialize(const std::vector<Directive>& directives) {
    std::string text;
    for (const Directive& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const std::string& source : directive.sources) text += " " + source;
    }
    return text;
}

void add_hashes(std::vector<Directive>& directives, std::string_view name,
                const std::vector<CspHash>& hashes, CspHash::Kind kind) {
    auto of_kind = [kind](const CspHash& hash) { return hash.kind == kind; };
    // A page with no hashes of this kind leaves the directive exactly as configured, absent or
    // not.
    if (std::ranges::none_of(hashes, of_kind)) return;
    auto found = std::ranges::find(directives, name, &Directive::name);
    if (found == directives.end()) {
        directives.push_back({std::string(name), {}});
        found = directives.end() - 1;
    }
    // For example, "script-src 'none'" with one script hash becomes "script-src 'none' 'self'
    // 'sha256-…'".
    if (std::ranges::find(found->sources, "'self'") == found->sources.end())
        found->sources.emplace_back("'self'");
    for (const CspHash& hash : hashes)
        if (of_kind(hash)) found->sources.push_back(hash.source);
}

}  // namespace

std::optional<std::string> served_page_policy(const Context& context, std::string_view key) {
    // Only documents carry a policy, and only when one is configured.
    if (!key.ends_with(".html") || context.content_security_policy.empty()) return std::nullopt;
    auto directives = parse(context.content_security_policy);
    // Without an asset provider the policy is only normalised: single spaces between words and ";
    // " between directives.
    if (context.assets) {
        auto hashes = context.assets->page_hashes(key);
        add_hashes(directives, "script-src", hashes, CspHash::Kind::Script);
        add_hashes(directives, "style-src", hashes, CspHash::Kind::Style);
    }
    return serialize(directives);
}

std::string media_type(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    };
    // The first suffix that matches wins, and matching is case-sensitive, so "INDEX.HTML" gets
    // application/octet-stream.
    for (auto [suffix, type] : types)
        if (key.ends_with(suffix)) return std::string(type);
    return "application/octet-stream";
}

}  // namespace kv::platform

// Build-time generator: turns the files of a folder into C++ sources.
//
//   kv_embed_assets assets <out.cpp> <dir> <file>...
//     The embedded asset table: every file brotli-compressed (quality 11, 22-bit window) under
//     the key "/<path relative to dir>", the script hash of every ".js" file in the global hash
//     list, and an empty page hash list for every ".html" file.
//
//   kv_embed_assets texts <namespace> <out.hpp> <out.cpp> <dir> <file>...
//     Each file as a text constant named after its relative path ("acl/app-manifest.json"
//     becomes acl_app_manifest_json), plus the list of all of them in path order.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Input {
    std::string relative;  // "splash.js", "acl/app-manifest.json"
    std::vector<std::uint8_t> bytes;
};

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::vector<Input>> read_inputs(const fs::path& dir, std::span<char*> files) {
    std::vector<Input> inputs;
    for (const char* file : files) {
        auto bytes = read_file(file);
        if (!bytes) {
            std::fprintf(stderr, "kv_embed_assets: cannot read %s\n", file);
            return std::nullopt;
        }
        inputs.push_back({fs::path(file).lexically_relative(dir).generic_string(), *bytes});
    }
    std::ranges::sort(inputs, {}, &Input::relative);
    return inputs;
}

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    std::fprintf(stderr, "kv_embed_assets: cannot write %s\n", path.c_str());
    return false;
}

std::optional<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, bytes.size(), bytes.data(), &size,
                               out.data()))
        return std::nullopt;
    out.resize(size);
    return out;
}

// "'sha256-<standard Base64 of the digest>'", the hash-source form of a page policy.
std::string script_hash(std::span<const std::uint8_t> bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
    std::uint8_t digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string source = std::string("'sha256-") + base64 + "'";
    g_free(base64);
    return source;
}

std::string byte_array(std::span<const std::uint8_t> bytes) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char cell[8];
        std::snprintf(cell, sizeof cell, "0x%02x,", bytes[i]);
        out << (i % 16 == 0 ? "\n    " : " ") << cell;
    }
    return out.str();
}

// A narrow string literal; octal escapes cannot run into the following characters.
std::string string_literal(std::span<const std::uint8_t> bytes) {
    std::string out = "\"";
    for (std::uint8_t byte : bytes) {
        if (byte == '\n') {
            out += "\\n\"\n    \"";
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
        } else {
            char escape[6];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

std::string identifier(std::string_view relative) {
    std::string name(relative);
    std::ranges::replace_if(
        name, [](char c) { return !g_ascii_isalnum(c); }, '_');
    return name;
}

int embed_assets(const fs::path& out, const std::vector<Input>& inputs) {
    std::string arrays, entries, global, pages;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        auto stored = compress(input.bytes);
        if (!stored) {
            std::fprintf(stderr, "kv_embed_assets: cannot compress %s\n", input.relative.c_str());
            return 1;
        }
        std::string name = "stored_" + std::to_string(i);
        arrays += "// " + input.relative + ": " + std::to_string(input.bytes.size()) + " bytes\n";
        arrays += "constexpr std::uint8_t " + name + "[] = {" + byte_array(*stored) + "\n};\n";
        entries += "    {\"/" + input.relative + "\", " + name + "},\n";
        if (input.relative.ends_with(".js"))
            global +=
                "    {platform::CspHash::Kind::Script, \"" + script_hash(input.bytes) + "\"},\n";
        if (input.relative.ends_with(".html")) pages += "    {\"/" + input.relative + "\", {}},\n";
    }
    std::string text =
        "// Generated by kv_embed_assets from the embedded pages; do not edit.\n"
        "#include \"assets.hpp\"\n\n"
        "namespace kv::assets {\nnamespace {\n\n" +
        arrays + "\nconstexpr Entry entries[] = {\n" + entries +
        "};\n\nconstexpr HashEntry global_hashes[] = {\n" + global +
        "};\n\nconstexpr PageHashList page_hash_lists[] = {\n" + pages +
        "};\n\n}  // namespace\n\n"
        "Table build_table() { return Table{entries, global_hashes, "
        "page_hash_lists}; }\n\n}  // namespace kv::assets\n";
    return write_file(out, text) ? 0 : 1;
}

int embed_texts(std::string_view ns, const fs::path& header, const fs::path& source,
                const std::vector<Input>& inputs) {
    std::string declarations, definitions, list;
    for (const Input& input : inputs) {
        std::string name = identifier(input.relative);
        declarations += "extern const std::string_view " + name + ";  // " + input.relative + "\n";
        definitions += "constexpr std::string_view " + name + "{" + string_literal(input.bytes) +
                       ", " + std::to_string(input.bytes.size()) + "};\n\n";
        list += "    {\"" + input.relative + "\", " + name + "},\n";
    }
    std::string open = "namespace kv::" + std::string(ns) + " {\n\n";
    std::string close = "\n}  // namespace kv::" + std::string(ns) + "\n";
    std::string head =
        "// Generated by kv_embed_assets; do not edit.\n#pragma once\n\n"
        "#include <span>\n#include <string_view>\n\n" +
        open +
        "struct File {\n    std::string_view path;  // relative to its folder\n"
        "    std::string_view text;\n};\n\n" +
        declarations +
        "\n// Every file, in path order.\nextern const std::span<const File> files;\n" + close;
    std::string body =
        "// Generated by kv_embed_assets; do not edit.\n#include \"" + header.filename().string() +
        "\"\n\n" + open + definitions + "namespace {\nconstexpr File all[] = {\n" + list +
        "};\n}  // namespace\n\nconstexpr std::span<const File> files = all;\n" + close;
    return write_file(header, head) && write_file(source, body) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() >= 4 && std::string_view(args[1]) == "assets") {
        auto inputs = read_inputs(args[3], args.subspan(4));
        return inputs ? embed_assets(args[2], *inputs) : 1;
    }
    if (args.size() >= 6 && std::string_view(args[1]) == "texts") {
        auto inputs = read_inputs(args[5], args.subspan(6));
        return inputs ? embed_texts(args[2], args[3], args[4], *inputs) : 1;
    }
    std::fprintf(stderr,
                 "usage: kv_embed_assets assets <out.cpp> <dir> <file>...\n"
                 "       kv_embed_assets texts <namespace> <out.hpp> <out.cpp> <dir> <file>...\n");
    return 2;
}

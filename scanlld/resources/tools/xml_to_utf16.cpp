/*
 * xml_to_utf16 <input> <output>: turns a UTF-8 text file into the form that XML resources
 * are embedded in, UTF-16LE behind the byte-order mark FF FE.
 *
 * Decisions:
 * - Input that is not well-formed UTF-8 is refused, naming the line and the byte where the
 *   first bad sequence shows; nothing is replaced, so a damaged master never reaches a build.
 * - A UTF-8 byte-order mark at the start of the input is dropped: the output must carry
 *   exactly one mark, and an editor may have added one.
 * - The output is written beside its final name and renamed into place, so a failed run
 *   leaves no partial file that a build could take for up to date.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/text/utf.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool readFile(const std::filesystem::path &path, std::string &content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

/* The offset of the first byte that does not survive a round trip, or npos when all do.
 * The conversion replaces each ill-formed sequence, so the texts part where one begins. */
size_t firstIllFormed(std::string_view text, std::u16string_view converted)
{
    const std::string back = platform::toUtf8(converted);
    size_t i = 0;
    while (i < text.size() && i < back.size() && text[i] == back[i])
        ++i;
    return i == text.size() && i == back.size() ? std::string_view::npos : i;
}

bool writeFile(const std::filesystem::path &path, std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * text.size());
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }

    std::filesystem::path temporary = path;
    temporary += ".partial";
    bool written;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        written
            = out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush();
    }
    std::error_code error;
    if (written)
        std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input.xml> <output>\n", argv[0]);
        return 2;
    }

    std::string content;
    if (!readFile(argv[1], content)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::string_view text = content;
    if (text.starts_with(kUtf8Mark))
        text.remove_prefix(kUtf8Mark.size());

    const std::u16string converted = platform::toUtf16(text);
    const size_t bad = firstIllFormed(text, converted);
    if (bad != std::string_view::npos) {
        const size_t offset = content.size() - text.size() + bad;
        const size_t line = 1 + std::count(content.begin(), content.begin() + offset, '\n');
        std::fprintf(stderr, "%s:%zu: invalid UTF-8 near byte %zu\n", argv[1], line, offset);
        return 1;
    }

    if (!writeFile(argv[2], converted)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}

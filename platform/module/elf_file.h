/*
 * Reading ELF files that may be anything: damaged, truncated, hostile. Every offset and size
 * is checked against the file before it is used, no sum can overflow, and nothing larger
 * than the caller's limit is read. Internal to libplatform.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::module::detail {

enum class ElfKind {
    NotElf, /* no ELF identification */
    Foreign, /* ELF, but not of this machine's class, byte order or architecture */
    Native,
};

/* The kind of the open file fd. */
ElfKind elfKind(int fd);

/* The bytes of the section named name in the open file fd, when the file is a native ELF
 * whose section table is sound and the section holds at most maxSize bytes of file data. */
std::optional<std::string> readElfSection(int fd, std::string_view name, size_t maxSize);

} // namespace platform::module::detail

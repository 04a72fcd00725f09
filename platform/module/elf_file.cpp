/*
 * Section lookup through the section header table, which must lie wholly inside the file.
 * Section headers are read one at a time, so memory stays small whatever the table claims.
 * Extended numbering (section count or name-table index beyond 0xFEFF) is followed.
 */
#include "platform/module/elf_file.h"

#include <cstring>
#include <elf.h>
#include <unistd.h>

#include <sys/stat.h>

namespace platform::module::detail {

namespace {

#if defined(__x86_64__)
// The header's e_machine must match the build target, or the file counts as Foreign.
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "unknown ELF machine"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The file's data encoding must match the host's byte order, since header fields are read into
// native structs unconverted.
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

/* The string-table size beyond which a file is not believed. */
constexpr uint64_t kMaxNameTable = 1u << 20;

/* Bounded reads of one open file; borrows the descriptor. One thread at a time. */
class Reader
{
public:
    // size_ stays 0 unless fstat succeeds on a regular file. Then every read of nonzero length
    // fails, while covers(0, 0) still holds.
    explicit Reader(int fd) : fd_(fd)
    {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            size_ = static_cast<uint64_t>(st.st_size);
    }

    bool covers(uint64_t offset, uint64_t length) const
    {
        // The subtraction form cannot overflow. For example, with size 100, offset 90 and length
        // 20, the check is 20 <= 10, which is false.
        return offset <= size_ && length <= size_ - offset;
    }

    bool read(uint64_t offset, void *out, uint64_t length) const
    {
        if (!covers(offset, length))
            return false;
        auto *bytes = static_cast<char *>(out);
        while (length > 0) {
            // The loop handles short reads. A result of 0, such as a file that shrank after fstat,
            // or an error returns false.
            const ssize_t n = pread(fd_, bytes, length, static_cast<off_t>(offset));
            if (n <= 0)
                return false;
            bytes += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

// The file is accepted only as 64-bit, in host byte order, for the host machine.
std::optional<Elf64_Ehdr> nativeHeader(const Reader &reader)
{
    Elf64_Ehdr header;
    if (!reader.read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != kByteOrder
        || header.e_machine != kMachine)
        return std::nullopt;
    return header;
}

} // namespace

ElfKind elfKind(int fd)
{
    const Reader reader(fd);
    unsigned char ident[SELFMAG];
    if (!reader.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return ElfKind::NotElf;
    // The file has the ELF magic but fails the native checks, so it is ELF of another class, order
    // or machine.
    return nativeHeader(reader) ? ElfKind::Native : ElfKind::Foreign;
}

std::optional<std::string> readElfSection(int fd, std::string_view name, size_t maxSize)
{
    const Reader reader(fd);
    const std::optional<Elf64_Ehdr> header = nativeHeader(reader);
    // Entries are read as Elf64_Shdr at that stride, so any other entry size is refused.
    if (!header || header->e_shoff == 0 || header->e_shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;

    /* Only called for index 0 or below a count whose table the file covers: no overflow. */
    const auto sectionHeader = [&](uint64_t index) -> std::optional<Elf64_Shdr> {
        Elf64_Shdr section;
        if (!reader.read(header->e_shoff + index * sizeof section, &section, sizeof section))
            return std::nullopt;
        return section;
    };

    uint64_t count = header->e_shnum;
    uint64_t namesIndex = header->e_shstrndx;
    // With extended numbering, an e_shnum of 0 puts the real count in section 0's sh_size, and
    // SHN_XINDEX puts the name-table index in its sh_link.
    if (count == 0 || namesIndex == SHN_XINDEX) {
        const std::optional<Elf64_Shdr> first = sectionHeader(0);
        if (!first)
            return std::nullopt;
        if (count == 0)
            count = first->sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first->sh_link;
    }
    // The multiplication is checked for overflow before covers runs, so each sectionHeader(i)
    // below stays inside a table the file holds. A count of 0 fails here too, since every index is
    // at least 0.
    if (namesIndex >= count || count > UINT64_MAX / sizeof(Elf64_Shdr)
        || !reader.covers(header->e_shoff, count * sizeof(Elf64_Shdr)))
        return std::nullopt;

    const std::optional<Elf64_Shdr> namesSection = sectionHeader(namesIndex);
    // The name table must be a nonempty string table of at most 1 MiB.
    if (!namesSection || namesSection->sh_type != SHT_STRTAB || namesSection->sh_size == 0
        || namesSection->sh_size > kMaxNameTable)
        return std::nullopt;
    std::string names(namesSection->sh_size, '\0');
    if (!reader.read(namesSection->sh_offset, names.data(), names.size()))
        return std::nullopt;

    // The scan starts at 1 because section 0 is the null entry.
    for (uint64_t i = 1; i < count; ++i) {
        const std::optional<Elf64_Shdr> section = sectionHeader(i);
        if (!section)
            return std::nullopt;
        if (section->sh_name >= names.size())
            continue;
        // A name without a terminating null inside the table is skipped, not read past the end.
        const size_t nameEnd = names.find('\0', section->sh_name);
        if (nameEnd == std::string::npos
            || std::string_view(names).substr(section->sh_name, nameEnd - section->sh_name) != name)
            continue;
        // The first section with the matching name decides the result. A SHT_NOBITS section or one
        // larger than maxSize gives nullopt rather than continuing the search.
        if (section->sh_type == SHT_NOBITS || section->sh_size > maxSize)
            return std::nullopt;
        std::string bytes(section->sh_size, '\0');
        if (!reader.read(section->sh_offset, bytes.data(), bytes.size()))
            return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

} // namespace platform::module::detail

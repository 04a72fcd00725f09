/*
 * NVRAM record defaults and write-through persistence (temporary file, then rename, so a
 * reader never sees half a record).
 */
#include "sim/engine/nvram_store.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"

#include "sim/engine/bytes.h"

// Keeps the 128-byte NVRAM record in memory, seeded from the defaults. The contents of the named
// file replace them only when that file has exactly 128 bytes and reads whole. Each mutator
// changes the memory copy first and then calls save. save writes the whole record to a sibling
// file ending in ".new" and renames it over the target.
PLATFORM_LOG_CATEGORY(Nvram, "Sim.Nvram")

namespace sim {

namespace {

void putText(NvramRecord &r, size_t at, std::string_view text)
{
    std::copy(text.begin(), text.end(), r.begin() + long(at));
}

} // namespace

NvramRecord NvramStore::defaults()
{
    NvramRecord r {};
    bytes::put16(r, 28, 3);
    bytes::put16(r, 30, 14);
    bytes::put16(r, 32, 2024);
    bytes::put16(r, 40, 1000);
    bytes::put16(r, 42, 1000);
    r[44] = 1;
    r[45] = 1;
    putText(r, 46, "ds0a1b2c3d");
    bytes::put16(r, nvram::kPowerSavingTime, 15);
    putText(r, 86, "ORBIT");
    putText(r, 102, "Damsur Orbit");
    bytes::put16(r, nvram::kPowerOffTime, 240);
    return r;
}

NvramStore::NvramStore(std::filesystem::path file) : file_(std::move(file)), record_(defaults())
{
    if (file_.empty())
        return;
    std::error_code ec;
    // The error_code overload does not throw; a missing file sets ec, and either check leaves the
    // defaults in place.
    if (std::filesystem::file_size(file_, ec) != nvram::kSize || ec)
        return;
    std::ifstream in(file_, std::ios::binary);
    NvramRecord loaded {};
    // A short read leaves loaded unused, so record_ keeps the defaults.
    if (in.read(reinterpret_cast<char *>(loaded.data()), long(loaded.size())))
        record_ = loaded;
}

void NvramStore::write(std::span<const uint8_t, nvram::kSize> record)
{
    std::copy(record.begin(), record.end(), record_.begin());
    save();
}

void NvramStore::put16(size_t offset, uint16_t value)
{
    bytes::put16(record_, offset, value);
    save();
}

void NvramStore::incrementCounters(std::initializer_list<size_t> offsets)
{
    // Every counter is raised before the single save, so the file never holds only some of them
    // raised.
    for (size_t offset : offsets)
        bytes::put32(record_, offset, bytes::get32(record_, offset) + 1);
    save();
}

void NvramStore::save() const
{
    if (file_.empty())
        return;
    // The missing folders are created first, because opening the temporary file would fail without
    // them.
    if (file_.has_parent_path())
        platform::makeOwnerOnlyFolders(file_.parent_path());
    auto temporary = file_;
    temporary += ".new";
    {
        const platform::UniqueFd out
            = platform::openOwnerOnly(temporary, O_WRONLY | O_CREAT | O_TRUNC);
        const auto size = static_cast<ssize_t>(record_.size());
        // A failed open or a short write returns before the rename, so the previous file stays as
        // it was.
        if (!out || ::write(out.get(), record_.data(), record_.size()) != size) {
            PLOG(Nvram, Error) << "cannot write " << temporary.string();
            return;
        }
    }
    std::error_code ec;
    // rename replaces the target in one step, so a reader sees either the old record or the new
    // one.
    std::filesystem::rename(temporary, file_, ec);
    if (ec) {
        PLOG(Nvram, Error) << "cannot replace " << file_.string() << ": " << ec.message();
    }
}

} // namespace sim

/*
 * The sheet ledger: every sheet the engine has taken (fed from the feeder, or scanned from the
 * glass), what it sent of each side, and what became of the sheet. Tests read it to tell a
 * sheet delivered whole from one cut short, dropped or jammed, whatever the driver reports.
 *
 * Decisions:
 * - A record is opened when a page takes a sheet (RESERVE 0; the one-line background scan
 *   takes none) and when a sheet jams as the engine pulls it (no sides then).
 * - Fates: `open` while the page is in the engine; `scanned` when RELEASE 0 ends a page whose
 *   sides were all sent to their end; `cut` when RELEASE 0 ends it before that; `dropped` when
 *   the page goes otherwise (RELEASE 1, a reset, a power-on reset, the next page taking its
 *   place, a multifeed that the window does not let go on); `jammed` when the sheet jams on the
 * page or before it is fed.
 * - A side's size is its bytes (raw: lines x bytes per line; JPEG: known from its first READ,
 *   0 before). A raw duplex stream of interleaved blocks is one side, "stream".
 * - The ledger lives in the scanner state: resets keep it, `clear` empties it.
 *
 * Thread rule: plain data; the engine guards it with its lock.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class SheetFate : uint8_t { Open, Scanned, Cut, Dropped, Jammed };

const char *sheetFateName(SheetFate fate);

struct SideRecord {
    enum class Which : uint8_t { Front, Back, Stream } which = Which::Front;
    uint32_t lines = 0;
    uint64_t size = 0; /* bytes of the side; JPEG: 0 until its first READ */
    uint64_t sent = 0; /* bytes the READs have sent */
    bool ended = false; /* the side's end (or its blank sense) was sent */
    bool blank = false;

    friend bool operator==(const SideRecord &, const SideRecord &) = default;
};

struct SheetRecord {
    uint32_t page = 0; /* the pattern's page; 0 for a sheet that jammed before it was fed */
    uint32_t loaded = 0; /* 1-based count of loaded sheets taken; 0: the default supply */
    bool feeder = true; /* false: the sheet on the glass */
    std::vector<SideRecord> sides;
    SheetFate fate = SheetFate::Open;

    /* Every side sent to its end. */
    bool whole() const;
    friend bool operator==(const SheetRecord &, const SheetRecord &) = default;
};

/* One line per record: `page=3 sheet=1 feeder fate=scanned front=1000/1000/end
 * back=0/0/blank`; "sheet=-" for the default supply, "glass" for the flatbed. */
std::string sheetRecordText(const SheetRecord &record);

} // namespace sim

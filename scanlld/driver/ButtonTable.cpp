/*
 * The process's table of pending button presses.
 */
#include "scanlld/driver/ButtonTable.h"

namespace {

constexpr BYTE kRecordHasButtons = 0x80;
constexpr BYTE kRecordLongPress = 0x40;
constexpr BYTE kRecordCountMask = 0x0F;
constexpr size_t kRecordFunction = 6;

} // namespace

void ButtonTable::Record(const BYTE (&record)[16])
{
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared before the bit 7 check, so a record without buttons still empties the table and
    // updates the function number.
    entries_.fill(BUTTON_NONE);
    function_ = record[kRecordFunction];
    if (!(record[0] & kRecordHasButtons))
        return;
    const BYTE press = (record[0] & kRecordLongPress) ? BUTTON_LONG : BUTTON_SHORT;
    const size_t count = record[0] & kRecordCountMask;
    // For example, byte 0 of 0xC2 with bytes 1 and 2 of 3 and 20 sets entry 3 to BUTTON_LONG and
    // ignores 20.
    for (size_t i = 1; i <= count && i < sizeof record; ++i) {
        if (record[i] < kButtonCount)
            entries_[record[i]] = press;
    }
}

void ButtonTable::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.fill(BUTTON_NONE);
}

std::array<BYTE, kButtonCount> ButtonTable::TakeAll(BYTE &function)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Copying and clearing under one lock means a Record that runs concurrently lands either
    // wholly before or wholly after this take.
    std::array<BYTE, kButtonCount> pending = entries_;
    entries_.fill(BUTTON_NONE);
    function = function_;
    return pending;
}

bool ButtonTable::TakeFirst(BYTE press)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (BYTE &entry : entries_) {
        if (entry == press) {
            entry = BUTTON_NONE;
            return true;
        }
    }
    return false;
}

BYTE ButtonTable::Take(DWORD index)
{
    std::lock_guard<std::mutex> guard(lock_);
    // at() throws std::out_of_range for an index of 16 or more, before any entry is cleared.
    BYTE entry = entries_.at(index);
    entries_[index] = BUTTON_NONE;
    return entry;
}

ButtonTable &ProcessButtonTable()
{
    // A function-local static, built once on first use; C++11 makes that first initialization
    // thread-safe.
    static ButtonTable table;
    return table;
}

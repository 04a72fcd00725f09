/*
 * The process's table of pending button presses: one entry per button index 0 to 15 (0 none,
 * 1 short press, 2 long press) and the function number the scanner showed with the last
 * interrupt record. The buttons thread records, the poll operations take.
 *
 * Decisions: a record replaces every pending press (the table holds only the latest
 * record's buttons); indices of 16 and above are ignored.
 *
 * Thread-safe: one lock guards the table; every operation holds it for its whole length.
 */
#pragma once

#include <array>
#include <mutex>

#include "platform/base/wintypes.h"

constexpr BYTE BUTTON_NONE = 0;
constexpr BYTE BUTTON_SHORT = 1;
constexpr BYTE BUTTON_LONG = 2;
constexpr DWORD kButtonCount = 16;

class ButtonTable
{
public:
    /* Takes a 16-byte interrupt record: clears the table, keeps byte 6 as the function number
     * and, when byte 0 has bit 7, marks the n (bits 0-3) indices that follow, long when bit 6
     * is set. */
    void Record(const BYTE (&record)[16]);
    void Clear();
    /* Every pending press with the function number; the table is left empty. */
    std::array<BYTE, kButtonCount> TakeAll(BYTE &function);
    /* Clears the first entry holding the press kind; true when there was one. */
    bool TakeFirst(BYTE press);
    /* The entry of one index (below kButtonCount), cleared. */
    BYTE Take(DWORD index);

private:
    std::mutex lock_;
    std::array<BYTE, kButtonCount> entries_ {};
    BYTE function_ = 0;
};

/* The process's table. */
ButtonTable &ProcessButtonTable();

/*
 * The module-wide copies of the scanner's own records, shared by every settings object of the
 * process and read by the driver: the Inquiry record, the NVRAM record, and the mark that a
 * settings object was initialised once.
 *
 * Decisions: with several devices in one process the copies hold the device initialised last.
 * ResetSettingsDeviceData() puts all three back to their load-time state; only tests use it.
 *
 * Thread rule: driver objects of one process run side by side (hosts serve each client on
 * its own thread). Both copies change while they run (counters and power times; the Inquiry
 * record after a firmware update): each read and store of a copy is whole, under the copy's
 * own lock, and a reader works on a snapshot. A change made of several steps (take, change,
 * store) holds the copy's lock across them (Hold), so no other store comes between.
 */
#pragma once

#include <atomic>
#include <mutex>

#include "scanlld/sorrel/SorrelInq.h"
#include "scanlld/sorrel/SorrelNVMData.h"

/* A record that threads read and store, each access whole. */
template<class Record> class SharedRecord
{
public:
    /* Keeps every other thread's access out until the hold goes; this thread's own accesses
     * go on. */
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Hold() const
    {
        return std::unique_lock(m_lock);
    }
    SharedRecord &operator=(const Record &record)
    {
        std::lock_guard lock(m_lock);
        m_record = record;
        return *this;
    }
    /* A snapshot. */
    operator Record() const
    {
        std::lock_guard lock(m_lock);
        return m_record;
    }
    template<typename T> T get(RecordField<T> field) const
    {
        std::lock_guard lock(m_lock);
        return m_record.get(field);
    }
    template<typename T> void set(RecordField<T> field, T value)
    {
        std::lock_guard lock(m_lock);
        m_record.set(field, value);
    }

private:
    mutable std::recursive_mutex m_lock;
    Record m_record;
};

extern SharedRecord<SorrelInq> g_InquiryCopy;
extern SharedRecord<SorrelNVMData> g_NvDataCopy;
extern std::atomic<bool> g_bConfigLoaded;

/* The overscan maximum width of the Inquiry record, 1/300 inch (0 = none). */
constexpr RecordField<WORD> kInquiryOverscanMaxWidth {165};

/* The off time-out word of the NVRAM record, minutes. */
constexpr RecordField<WORD> kNvOffTimeout {122};

void ResetSettingsDeviceData();

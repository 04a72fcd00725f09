/*
 * The module-wide copies of the scanner's own records, shared by every settings object of the
 * process and read by the driver: the Inquiry record, the NVRAM record, and the mark that a
 * settings object was initialised once.
 *
 * Decisions: with several devices in one process the copies hold the device initialised last.
 * ResetSettingsDeviceData() puts all three back to their load-time state; only tests use it.
 *
 * Thread rule: driver objects of one process run side by side (the HAL serves each client on
 * its own thread). The NVRAM copy changes while they run (counters, power times): each read
 * and store of it is whole, under its own lock, and a reader works on a snapshot. The Inquiry
 * copy is stored by StoreInquiryCopy, which writes it only when the scanner's record differs,
 * before the mark is set: readers, which come after an initialisation or after the mark, read
 * it without a lock.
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
    mutable std::mutex m_lock;
    Record m_record;
};

extern SorrelInq g_InquiryCopy;
extern SharedRecord<SorrelNVMData> g_NvDataCopy;
extern std::atomic<bool> g_bConfigLoaded;

/* The overscan maximum width of the Inquiry record, 1/300 inch (0 = none). */
constexpr RecordField<WORD> kInquiryOverscanMaxWidth {165};

/* The off time-out word of the NVRAM record, minutes. */
constexpr RecordField<WORD> kNvOffTimeout {122};

/* Stores the scanner's Inquiry record in g_InquiryCopy when it differs from the copy. */
void StoreInquiryCopy(const SorrelInq &inquiry);

void ResetSettingsDeviceData();

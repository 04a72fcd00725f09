/*
 * The module-wide copies of the scanner's records.
 */
#include "scanlld/settings/SettingsDeviceData.h"

#include <cstring>

namespace {

std::mutex g_inquiryStoreLock; /* orders the stores of g_InquiryCopy */

} // namespace

SorrelInq g_InquiryCopy;
SharedRecord<SorrelNVMData> g_NvDataCopy;
std::atomic<bool> g_bConfigLoaded = false;

void StoreInquiryCopy(const SorrelInq &inquiry)
{
    std::lock_guard lock(g_inquiryStoreLock);
    if (std::memcmp(g_InquiryCopy.bytes, inquiry.bytes, sizeof inquiry.bytes) != 0)
        g_InquiryCopy = inquiry;
}

void ResetSettingsDeviceData()
{
    g_InquiryCopy.clear();
    g_NvDataCopy = SorrelNVMData {};
    g_bConfigLoaded = false;
}

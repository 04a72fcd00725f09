/*
 * g_lst_Devices: the process-wide list of open devices, in order of opening, with the in-call
 * mark that serialises the calls on one device without blocking.
 *
 * Decisions:
 * - A handle is a 64-bit id, never handed out twice: ids count up from the monotonic clock's
 *   reading when the list is made, so neither a handle kept after its close nor one kept
 *   across an unload and a new load of the library names a later device.
 * - The in-call mark is held by the one plain call working on the entry: another plain call is
 *   refused (LLD_ERR_IN_USE) meanwhile. A forced call (session events) is let in beside it and
 *   takes no mark, so its end never frees another call's mark, and a plain call that comes
 *   while only a forced one runs (a job's Read beside a suspend's forward) is not refused.
 * - Each hold keeps the entry (and its driver object) alive: a close unlinks the entry at
 *   once, and the driver object is destroyed when the last call holding it lets go, never
 *   under a call still running on it.
 * - Nor under its calibration thread: an object whose thread outlives the destruction's wait
 *   is kept, and destroyed by the first open, close or unload that finds the thread ended.
 *   The library then stays loaded for the process's life, since the thread runs its code;
 *   an unload that finds the thread still running leaves the object as it is.
 * - The list lock is held only while the list or a mark is read or changed, never across a
 *   driver operation or a destruction.
 *
 * Thread-safe.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/base/wintypes.h"

#include "scanlld/driver/CScannerLLD.h"

struct LLDDeviceEntry;

/*
 * One call's hold on a listed device: its driver object for the length of the call. Move-only;
 * belongs to the calling thread. Letting go without UnlockScannerClass (destruction, Release)
 * gives the mark back silently.
 */
class LLDDeviceUse
{
public:
    LLDDeviceUse() = default;
    ~LLDDeviceUse();
    LLDDeviceUse(LLDDeviceUse &&) noexcept = default;
    LLDDeviceUse &operator=(LLDDeviceUse &&) = delete;
    LLDDeviceUse(const LLDDeviceUse &) = delete;
    LLDDeviceUse &operator=(const LLDDeviceUse &) = delete;

    /* The driver object held, or null. */
    CScannerLLD *get() const;
    explicit operator bool() const { return get() != nullptr; }
    /* Gives the hold back; the object is destroyed here when it was closed and this was its
     * last hold. */
    void Release();

private:
    friend DWORD LockScannerClass(PVOID, bool, LLDDeviceUse &);
    friend DWORD UnlockScannerClass(LLDDeviceUse &);
    friend PVOID AddDevice(std::unique_ptr<CScannerLLD>, LLDDeviceUse &);
    friend bool RemoveDevice(const LLDDeviceUse &, bool &);
    friend std::vector<LLDDeviceUse> TakeAllDevices();
    std::shared_ptr<LLDDeviceEntry> entry_;
    bool marked_ = false; /* this hold is a plain call's, which holds the mark */
};

/* Makes the empty list and its lock (at library load; later calls do nothing). */
void InitDeviceList();

/* Takes the entry of the handle for a call: 0x8003 for a NULL or unlisted handle, 0x8008 when
 * another call holds it and bForce is false, else 0 with use holding the object. */
DWORD LockScannerClass(PVOID pvDevHandle, bool bForce, LLDDeviceUse &use);
/* Gives back the hold of use: 0, or 0x8003 (logged) when the entry is no longer listed. */
DWORD UnlockScannerClass(LLDDeviceUse &use);

/* Lists a freshly opened object; use then holds it. Answers the new handle. */
PVOID AddDevice(std::unique_ptr<CScannerLLD> pLLD, LLDDeviceUse &use);
/* Unlinks the entry use holds; false when it was no longer listed. bEmpty tells whether the
 * list is empty afterwards. */
bool RemoveDevice(const LLDDeviceUse &use, bool &bEmpty);
/* Unlinks every entry, in order of opening, each with a hold on its object; none once the
 * list was deleted. */
std::vector<LLDDeviceUse> TakeAllDevices();
/* Deletes the list and its lock (at library unload, after TakeAllDevices). */
void FreeDeviceList();

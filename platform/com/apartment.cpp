/*
 * Apartments: which kind of apartment each thread joined, and whether the process has a
 * multithreaded apartment that unjoined threads belong to implicitly.
 *
 * A thread joining a single-threaded apartment gets its message queue at once, so work posted
 * to it (a call of a client to an object it serves) waits for its loop instead of being
 * refused while the thread has not pumped yet. When it leaves the apartment for good, the
 * objects its connections keep are released there, the work still queued is abandoned and
 * later work refused: its callers are answered that the apartment is gone instead of
 * waiting for a loop that no longer runs.
 */
#include "platform/com/apartment.h"

#include <atomic>

#include "platform/com/objbase.h"
#include "platform/kernel/posted_call.h"
#include "platform/rpc/server_connection.h"

namespace platform::com {

namespace {

struct ThreadApartment {
    unsigned joins = 0;
    DWORD kind = COINIT_MULTITHREADED;
};

thread_local ThreadApartment t_apartment;
std::atomic<unsigned> g_mtaThreads {0};

} // namespace

bool canActivate()
{
    return t_apartment.joins > 0 || g_mtaThreads.load() > 0;
}

bool inSingleThreadedApartment()
{
    return t_apartment.joins > 0 && t_apartment.kind == COINIT_APARTMENTTHREADED;
}

} // namespace platform::com

using platform::com::g_mtaThreads;
using platform::com::t_apartment;

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    const DWORD kind = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.joins > 0) {
        if (t_apartment.kind != kind)
            return RPC_E_CHANGED_MODE;
        ++t_apartment.joins;
        return S_FALSE;
    }
    t_apartment.joins = 1;
    t_apartment.kind = kind;
    if (kind == COINIT_MULTITHREADED) {
        ++g_mtaThreads;
        platform::rpc::joinMultithreadedApartment();
    } else {
        platform::kernel::acceptPostedCalls();
    }
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    if (t_apartment.joins == 0)
        return;
    if (--t_apartment.joins > 0)
        return;
    if (t_apartment.kind == COINIT_MULTITHREADED) {
        --g_mtaThreads;
        platform::rpc::leaveMultithreadedApartment();
    } else {
        platform::rpc::releaseApartmentObjects();
        platform::kernel::endPostedCalls();
    }
}

HRESULT CoInitializeSecurity(void *, LONG, void *, void *, DWORD, DWORD, void *, DWORD, void *)
{
    return S_OK;
}

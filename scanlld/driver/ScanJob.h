/*
 * ScanJob: the read state of the driver object's scan path, in one place.
 *
 * Today it holds what the state machine, the cancel and the paper controls already keep of
 * it: the page number, the multifeed recovery code, the unit reservation and the image READ's
 * time-out. The read path adds its own state here, not to the driver object: the per-side
 * counters of one job in one struct per side (ended mark, last transfer length, content
 * lines, pieces, bytes, restart counter, marker sum), the image, feeder-page, job-page and
 * fed-page counts, and the pad state.
 *
 * Ownership: a member of the driver object, used under its thread rule (one call at a time).
 */
#pragma once

#include "platform/base/wintypes.h"

struct ScanJob {
    /* Page number of the next page's metadata; counts on across jobs, 1 after an open. */
    ULONG m_ulPageNumber = 0;
    /* The read path's recovery code: 70 after a multifeed that was let pass, else 0. */
    ULONG m_errDFDErrWait = 0;
    /* The engine unit is reserved for a job. */
    BYTE m_bUnitReserved = 0;
    /* The time-out of the image READ, the driver's time-out as the open found it. */
    ULONG m_ulReadTimeout = 0;
};

/*
 * ICancelQuery: what the imaging pipeline hands its source module so that the module can
 * ask whether the user asked to cancel the job.
 *
 * Thread rule: as the implementing object states.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/vartype.h"

#include "interfaces/imaging/ImagingIdentifiers.h"

struct ICancelQuery : public IUnknown {
    /* VARIANT_TRUE when a cancel was asked for, else VARIANT_FALSE. */
    virtual HRESULT STDMETHODCALLTYPE IsCancelRequested(VARIANT_BOOL *pbCancel) = 0;

protected:
    ~ICancelQuery() = default;
};

/*
 * The base of the driver object's helpers: their log lines go to the owner's log block, under
 * its feature, levels and sink, as the driver object's own lines do.
 */
#pragma once

#include <cstdarg>

#include "platform/base/wintypes.h"

#include "foundation/logging/LogBlock.h"

#include "scanlld/lld/CZBRBaseLLD.h"

/* Borrows the driver object for the helper's lifetime; thread-safe as the log block is. */
class DriverLogUser
{
protected:
    explicit DriverLogUser(const CZBRBaseLLD &owner) : owner_(owner) { }

    /* What the log macros call on this. */
    DWORD _getFeatureFlag() const { return owner_._getFeatureFlag(); }
    CLogInterface *GetLogObject() const { return owner_.GetLogObject(); }
    void _LogFmtError(const WCHAR *format, ...) const
    {
        va_list args;
        va_start(args, format);
        owner_.GetLogBlock().logFormatted(LOG_ENTRY_ERROR, LogBlock::Channel::Feature,
                                          u"_LogFmtError", format, args);
        va_end(args);
    }

private:
    const CZBRBaseLLD &owner_;
};

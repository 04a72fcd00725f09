/*
 * ScanTransport: what a scan asks of the scanner, whichever way the scanner is reached (the
 * driver library's exports, or the HAL service): the lock, the supported settings, the scan's
 * settings, and the job's pieces one after another.
 *
 * Ownership: a piece's bytes stay valid until the next call. Thread rule: thread-bound.
 */
#pragma once

#include <string>

#include "JobPiece.h"

namespace scanlldctl {

class ScanTransport
{
public:
    virtual ~ScanTransport() = default;

    /* The name failures are reported under ("scanlldctl"). */
    virtual const char *program() const = 0;
    virtual bool lock(ReadFailure &failure) = 0;
    virtual void unlock() = 0;
    virtual bool supportedSettings(std::string &document, ReadFailure &failure) = 0;
    /* The settings the scanner holds now, after setSettings. */
    virtual bool currentSettings(std::string &document, ReadFailure &failure) = 0;
    /* *adjusted is set when the scanner took the settings with a value of its own. */
    virtual bool setSettings(const std::string &document, bool *adjusted, ReadFailure &failure) = 0;
    /* The next piece of the job, or false with the failure. */
    virtual bool nextPiece(Piece &piece, ReadFailure &failure) = 0;
};

} // namespace scanlldctl

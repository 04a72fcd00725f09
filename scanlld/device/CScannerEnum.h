/*
 * The enumerator of the present scanners of this model, by their device-interface paths.
 *
 * Decisions:
 * - The identifiers start at 0xFFFF (nothing matches) until the creator sets them.
 * - A path is obtained only when the detail holder reports no error and holds a path; a
 *   holder that reports success without a record ends the walk like any other failure.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

#include "foundation/logging/LogBlock.h"

/*
 * Lists the interface paths of the image-class devices whose path names m_dwVID (and
 * m_dwPID). Owns its path list. One thread at a time.
 */
class CScannerEnum
{
    DECLARE_LOG_BLOCK(u"Scanner Enumerator");

public:
    CScannerEnum() = default;
    virtual ~CScannerEnum() = default;

    /* Fills m_vecDevicePaths, walking the interfaces from index 0 to the first one without a
     * path; true when at least one path was added. */
    bool FindScanners();
    /* Whether the path names the vendor (and the product unless m_dwPID is 0xFFFF), in
     * lower case. */
    bool IsMatchingPath(const std::u16string &path) const;

    DWORD m_dwVID = 0xFFFF;
    DWORD m_dwPID = 0xFFFF;
    std::vector<std::u16string> m_vecDevicePaths;
};

/*
 * The --scan step: on an open scanner it locks, sets the scan's settings, reads the job
 * through its transport, writes every side as it ends (JPEG sides as .jpg, raw sides as
 * .pnm, each with its metadata documents in a .xml beside it), prints a line per side and a
 * summary, and unlocks.
 *
 * Decisions: a failure a person can act on (scanner in use, paper jam, empty feeder, open
 * cover, multifeed, no connection) is one line naming what to do; any other failure names the
 * driver's code and description. Files are named page-NNN-front and page-NNN-back, NNN
 * counting the job's pages from 1. Settings the driver adjusted (0x800C) are noted and the
 * scan goes on. A block below one line of the job is refused before the first Read, which
 * would feed a sheet. Each file is written whole or not at all, and a failed write names the
 * system's reason. A JPEG side without lines (a blank page's header alone) writes no image;
 * a side the driver marked blank says so on its line.
 */
#pragma once

#include <string>

#include "ScanRequest.h"
#include "ScanTransport.h"

namespace scanlldctl {

/* 0 when the whole job was read and written, 1 otherwise (reported on stderr). */
int runScan(ScanTransport &transport, const ScanRequest &request);

/* The one line of a failed scan for a result code and the driver's description. */
std::string scanFailureLine(DWORD code, const std::string &description);

} // namespace scanlldctl

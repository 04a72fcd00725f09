/*
 * The CoInstaller log: the plain-text diagnostic log of the installer, service and clean-up
 * routines, "C:\Log\CoInstaller.log" (the world's Log folder), shared by every process.
 *
 * Decisions:
 * - Each call appends one line in one write to a file opened with O_APPEND, so the lines of
 *   many processes neither interleave nor get lost. The file is opened without following a
 *   symbolic link, since privileged services write to this fixed path; it is created with
 *   owner access only.
 * - A missing Log folder (or any failure to open or write) silently disables the log; the
 *   folder is never created here.
 * - The line is "Y/MM/DD hh:mm:ss:000 PID:%08X TID:%08X " and the caller's text, written as
 *   a text file: UTF-8 (the narrow text of this system) with every line feed as CR LF, the
 *   line ended by CR LF.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

/* Appends one line: time stamp, process and thread ids, then format with its arguments under
 * the wide-printf rules in the "C" locale. */
void PrintCoInstallerLog(const WCHAR *format, ...);

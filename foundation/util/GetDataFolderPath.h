/*
 * The maker's data folder below the machine's common application-data folder, the folder the
 * logging block writes its dumps to.
 *
 * Decisions:
 * - The answer is the real Linux path: the shell's folder and the parts joined with '/', with
 *   a final '/'. A '\' in the company or the sub-path (as in "Diagnostics\LOGDATA") is a
 *   separator and becomes '/'.
 * - One separator is trimmed at each end of the sub-path, one character each.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

/* path := <common application data>/company/subPath/. False, with the shell's HRESULT as the
 * thread's last error, when the base folder can't be had. Otherwise the last error is set to
 * 0 and, with create, the folder tree is made (see CreateDirectoryTree; grant passes on) and
 * its existence answered; without create the answer is true and the disk is not looked at. */
bool GetDataFolderPath(const std::u16string &company, const std::u16string &subPath,
                       std::u16string &path, bool create, bool grant);

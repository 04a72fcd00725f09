/*
 * The maker's folders below the machine's program folders. Every answer ends with '/'.
 *
 * Decisions:
 * - Answers are real Linux paths: the shell's folder, '/' when it does not end with one, the
 *   maker's folder "Pelmora/" and the sub-folder; a '\' in the sub-folder becomes '/'.
 * - Each operation answers false, path unspecified, when the shell can't give the base folder.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

/* <Common Files>/Pelmora/ */
bool GetCommonFilesFolder(std::u16string &path);

/* <32-bit Common Files>/Pelmora/, or GetCommonFilesFolder's folder when the shell has no
 * 32-bit one. */
bool GetCommonFilesX86Folder(std::u16string &path);

/* <Program Files>/Pelmora/subFolder/ */
bool GetProgramFilesFolder(const std::u16string &subFolder, std::u16string &path);

/* On 64-bit Windows <32-bit Program Files>/Pelmora/subFolder/, otherwise
 * GetProgramFilesFolder's folder. */
bool GetProgramFilesX86Folder(const std::u16string &subFolder, std::u16string &path);

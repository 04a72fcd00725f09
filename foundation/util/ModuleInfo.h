/*
 * The deliverable's own module and the kind of Windows it runs on.
 *
 * Decisions:
 * - A path longer than 1024 characters can't be had: GetModuleFilePath answers empty rather
 *   than a cut one.
 * - Is64BitWindows asks the system as a 32-bit program on Windows would, through kernel32's
 *   GetSystemWow64DirectoryW; this system answers that it is 64-bit.
 *
 * Thread rule: SetModuleInstance is called once at start-up, before other threads use the
 * module path; the other functions are thread-safe.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* Stores the module that GetModuleFilePath asks about; NULL means the executable. */
void SetModuleInstance(HMODULE module);

/* The stored module's full path, at most 1024 characters; empty when it can't be had. */
std::u16string GetModuleFilePath();

/* True when kernel32 exports GetSystemWow64DirectoryW and a call with a MAX_PATH buffer
 * succeeds or fails with another error than ERROR_CALL_NOT_IMPLEMENTED. */
bool Is64BitWindows();

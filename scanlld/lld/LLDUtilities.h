/*
 * Small utilities of the driver library: file versions and the machine-wide switch that
 * forbids powering the scanner off (from the foundation, which the settings panel shares),
 * wide-to-narrow conversion and leaving a scoped lock early.
 *
 * Decisions:
 * - ToNarrow converts in the thread's ANSI code page; characters it lacks become its default
 *   character.
 *
 * Thread-safe.
 */
#pragma once

#include <mutex>
#include <string>

#include "platform/base/wintypes.h"

#include "foundation/util/FileVersion.h"
#include "foundation/util/PowerOffSwitch.h"

/* The text in the thread's ANSI code page. */
std::string ToNarrow(const std::u16string &text);

/* Leaves the lock the guard holds, if it holds one; the guard then releases nothing more. */
void LeaveScopedLock(std::unique_lock<std::recursive_mutex> &guard);

/*
 * The C runtime's shared definitions for the "secure" string functions: errno_t results and
 * the _TRUNCATE count. Values are those of the Windows CRT.
 */
#pragma once

#include <cstddef>

using errno_t = int;

#define _TRUNCATE (static_cast<size_t>(-1))

/* What the case-insensitive compares answer for invalid arguments. */
#define _NLSCMPERROR 2147483647

/*
 * The launch and access permission of a HAL running as a service: a self-relative security
 * descriptor whose owner and group are the registering process's user and whose access list
 * grants COM execute (1) to Everyone.
 *
 * Thread-safe.
 */
#pragma once

#include <vector>

#include "platform/base/wintypes.h"

/* S_OK with the descriptor's bytes; S_FALSE when the token's user is not a valid SID; the
 * HRESULT of the platform error when a step fails. */
HRESULT BuildHALPermissionDescriptor(std::vector<BYTE> &descriptor);

/*
 * The views this process has mapped: each keeps the opening of the mapping it was made
 * through, so the mapping lives on after its handles are closed.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/memory/mapped_views.h is internal to libplatform"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/wintypes.h"
#include "platform/memory/mapping_section.h"

namespace platform::memory {

enum class ViewAccess { Read, Write, Copy };

/* Maps length bytes of the section from offset (both checked by the caller), at base when
 * it is not nullptr. Answers the view's address, or nullptr with the Windows error. */
void *mapView(std::shared_ptr<MappingSection> section, ViewAccess access, uint64_t offset,
              size_t length, void *base, DWORD &error);

/* Unmaps the view that holds the address; answers 0 or ERROR_INVALID_ADDRESS. */
DWORD unmapView(const void *address);

/* Writes the bytes from the address (0: to the end of its view) to the store; answers 0
 * or the Windows error. */
DWORD flushView(const void *address, size_t bytes);

} // namespace platform::memory

/*
 * Listening Unix sockets of the simulator (device sockets, control sockets), made the same
 * way everywhere.
 *
 * Decisions: the missing parent folders are created (0700); the socket gets mode 0600, as
 * everything in a world. A socket file left
 * by a process that died is replaced; one where a live process still accepts is kept and
 * the call fails, so two simulators never share a name.
 */
#pragma once

#include <filesystem>

#include "platform/base/unique_handle.h"

namespace sim {

/* A socket of the type (SOCK_SEQPACKET, SOCK_STREAM) listening at the path; an invalid fd,
 * logged, when it cannot be made. */
platform::UniqueFd listenUnix(const std::filesystem::path &path, int type);

} // namespace sim

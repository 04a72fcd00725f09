/*
 * A peer of another user at a socket of the world, for the tests of the servers' uid checks.
 */
#pragma once

#include <filesystem>

namespace scanstack::test {

/* In a forked child of the superuser: becomes another user (uid 65534, the superuser kept as
 * its saved uid), checks that the socket's mode refuses it (EACCES), then connects as the
 * socket's owner by its file-system uid, as a peer that got past the mode would. Answers the
 * connected stream socket; ends the child with 2 when it cannot become that user, 4 when the
 * mode let it in, 3 when the connect past the mode failed. */
int connectPastTheSocketsMode(const std::filesystem::path &socket);

} // namespace scanstack::test

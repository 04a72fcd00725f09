/*
 * The engine's control language: one text line per command, for the scansim daemon's
 * control socket and for people at a terminal. Every answer starts with "ok" or with
 * "error: " and the reason. The commands are listed in sim/README.md and by "help".
 *
 * Thread rule: thread-safe (each command is one or a few engine calls).
 */
#pragma once

#include <string>
#include <string_view>

#include "sim/engine/engine.h"

namespace sim {

std::string runControlCommand(Engine &engine, std::string_view line);

} // namespace sim

/*
 * The switches of the HAL executable's command line.
 *
 * A switch is a token that begins with '-' or '/' and whose rest equals the switch's word
 * without regard to case. The four registration switches are looked for first, in every
 * token; "Service" only when none of them is there. The first one found acts.
 *
 * Thread-safe (pure).
 */
#pragma once

#include <span>
#include <string>

enum class HALSwitch {
    None,
    UnregServer,
    RegServer,
    UnregServerPerUser,
    RegServerPerUser,
    Service,
};

HALSwitch FindHALSwitch(std::span<const std::u16string> tokens);

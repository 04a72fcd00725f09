/*
 * The check that ends every test talking to a simulated engine: the engine saw no protocol
 * violation. The command log goes with a failure, to show what led to it.
 */
#pragma once

#include <gtest/gtest.h>

#include "sim/engine/engine.h"

namespace scanstack::test {

inline void ExpectNoProtocolViolations(const sim::Engine &engine)
{
    EXPECT_EQ(engine.violations(), 0u) << engine.commandLogText();
}

} // namespace scanstack::test

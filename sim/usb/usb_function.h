/*
 * The simulator's devices are USB functions as the platform serves them, to device files over
 * the simulator socket or in process: the contract is the platform's (usb_function.h there),
 * under the simulator's own names.
 */
#pragma once

#include "platform/device/usb_function.h"

namespace sim {

using platform::device::AnswerAhead;
using platform::device::kEventPipe;
using platform::device::kReadDataPipe;
using platform::device::kWriteDataPipe;
using platform::device::PipeSelector;
using platform::device::TransferDone;
using platform::device::TransferRequest;
using platform::device::TransferType;
using platform::device::UsbFunction;

} // namespace sim

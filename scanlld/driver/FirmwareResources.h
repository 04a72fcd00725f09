/*
 * The process-wide ids of the default firmware images compiled into the driver library
 * (resources of type "BINARY"). A model without default images sets both to 0; a slave id of
 * 0 also means that the engine has no slave image.
 *
 * Decisions: the ids are atomic, so a model constructor on one thread may write them while a
 * firmware update of another object reads them.
 */
#pragma once

#include <atomic>

#include "platform/base/wintypes.h"

constexpr UINT IDR_BINARY_MASTER_FIRMWARE = 129;
constexpr UINT IDR_BINARY_SLAVE_FIRMWARE = 130;

/* Initially IDR_BINARY_MASTER_FIRMWARE and IDR_BINARY_SLAVE_FIRMWARE. */
extern std::atomic<UINT> g_uMasterFirmwareResourceId;
extern std::atomic<UINT> g_uSlaveFirmwareResourceId;

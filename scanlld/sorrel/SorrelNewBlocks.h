/*
 * The fixed data blocks of the New generation's SEND commands (a short head before the
 * caller's data), and the LCD records with their conversions.
 *
 * Decisions:
 * - Each block is built as a new byte vector; the caller's data are copied, never changed.
 * - A block whose length field cannot hold its size (gamma tables of more than 65527 bytes) is
 *   refused with an empty vector instead of being announced truncated.
 * - The LCD display data are sent from the caller's buffer: the announced entry count must fit
 *   the buffer's size, or the block is refused. The LCD string data count only whole entries
 *   that arrived and that the head's size covers.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/wintypes.h"

std::vector<BYTE> BuildImageProcessingBlockNew(const BYTE (&block)[36]);
/* Channel 0 red, 1 green, 2 blue. */
std::vector<BYTE> BuildGammaBlockNew(const BYTE *table, size_t size, WORD channel);
std::vector<BYTE> BuildMatrixBlockNew(const BYTE (&matrix)[18]);
/* Action 1 ejects, 2 rewinds. */
std::vector<BYTE> BuildPaperControlBlockNew(BYTE action);
std::vector<BYTE> BuildTruncLenBlockNew(DWORD length);
/* The power-saving and power-off times. */
std::vector<BYTE> BuildTimeBlockNew(WORD minutes);
std::vector<BYTE> BuildLEDNumBlockNew(BYTE number);
std::vector<BYTE> BuildJPEGQuantizationTablesBlockNew(const BYTE (&tables)[128]);
std::vector<BYTE> BuildFirmwareBlockNew(const BYTE *firmware, DWORD size);
std::vector<BYTE> BuildCalibrationStepBlockNew();

/* The LCD string information header (20 bytes): converted in place. */
constexpr size_t kLCDStringInfoHeaderSize = 20;
void SwapLCDStringInfoHeader(BYTE (&header)[kLCDStringInfoHeaderSize]);

/* The LCD string data: a 7-byte head and 260-byte entries. */
constexpr size_t kLCDStringDataHeadSize = 7;
constexpr size_t kLCDStringEntrySize = 260;
/* Converts the head and the whole entries within `received` bytes and the head's size field;
 * answers the number of entries. */
size_t SwapLCDStringData(BYTE *data, size_t received);

/* The LCD display data: a 10-byte head and 1086-byte entries, byte 9 the entry count, a 16-bit
 * host value at 7. Sets the head and converts the value; answers the bytes to send, or 0 when
 * the announced entries do not fit bufferSize (nothing is changed then). */
constexpr size_t kLCDDisplayHeadSize = 10;
constexpr size_t kLCDDisplayEntrySize = 1086;
size_t PrepareLCDDisplayData(BYTE *buffer, size_t bufferSize);

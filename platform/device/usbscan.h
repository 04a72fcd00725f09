/*
 * The still-image USB driver's control interface: its I/O control codes, pipe selectors and
 * the vendor request block, with the Windows values and layout.
 *
 * What each control does on a device file (errors as on Windows):
 * - IOCTL_RESET_PIPE, input a PIPE_TYPE: clears the pipe's halt (EVENT_PIPE, READ_DATA_PIPE
 *   or WRITE_DATA_PIPE; others ERROR_INVALID_PARAMETER).
 * - IOCTL_CANCEL_IO, input a PIPE_TYPE: cancels the handle's transfers on that pipe (all of
 *   them for ALL_PIPE, from every thread) and completes, at once, once they have completed.
 * - IOCTL_SEND_USB_REQUEST, input an IO_BLOCK_EX: a vendor request on the control pipe with
 *   wValue uOffset and wIndex uIndex; the data (uLength bytes) is sent from or received into
 *   pbyData, so the output buffer is not used; the bytes returned are the bytes moved. The
 *   direction is fTransferDirectionIn's, which also sets bit 7 of the request type.
 * - IOCTL_WAIT_ON_DEVICE_EVENT, output buffer: one interrupt-in transfer of up to the output
 *   size, without time-out.
 * Any other code fails with ERROR_INVALID_FUNCTION.
 */
#pragma once

#include "platform/base/wintypes.h"

#define IOCTL_CANCEL_IO 0x80002004u
#define IOCTL_WAIT_ON_DEVICE_EVENT 0x80002008u
#define IOCTL_RESET_PIPE 0x8000201Cu
#define IOCTL_SEND_USB_REQUEST 0x80002024u

enum PIPE_TYPE : DWORD {
    EVENT_PIPE = 0,
    READ_DATA_PIPE = 1,
    WRITE_DATA_PIPE = 2,
    ALL_PIPE = 3,
};

struct IO_BLOCK_EX {
    ULONG uOffset;
    ULONG uLength;
    UCHAR *pbyData;
    ULONG uIndex;
    UCHAR bRequest;
    UCHAR bmRequestType;
    UCHAR fTransferDirectionIn;
};
using PIO_BLOCK_EX = IO_BLOCK_EX *;

static_assert(sizeof(IO_BLOCK_EX) == 24, "IO_BLOCK_EX has the 64-bit Windows layout");

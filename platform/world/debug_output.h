/*
 * Debugger output and message boxes, for a machine with no debugger and no desktop.
 *
 * Decisions:
 * - OutputDebugString text goes to the capture hook when one is installed, and to stderr when
 *   SCANSTACK_DEBUG_OUTPUT=1 (as UTF-8). The A form takes the ANSI code page.
 * - MessageBoxW shows nothing and never blocks. It appends an entry
 *   `caption="..." text="..." type=0x........ answer=N` to <world>/Log/MessageBox.log (see
 *   log_file.h), sends "[MessageBox] <caption>: <text>\n" down the debug output path above,
 *   and answers the style's default button (MB_DEFBUTTON1..4; a default beyond the buttons
 *   means the first), so MB_OK answers IDOK. A NULL caption is "Error", a NULL text empty.
 *
 * Thread-safe. The hook may be called on any thread, never under a platform lock; it may
 * itself write debug output.
 */
#pragma once

#include <functional>
#include <string_view>

#include "platform/base/wintypes.h"

#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_CANCELTRYCONTINUE 0x00000006
#define MB_TYPEMASK 0x0000000F

#define MB_ICONHAND 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONASTERISK 0x00000040
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK

#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_DEFBUTTON4 0x00000300
#define MB_DEFMASK 0x00000F00

#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000
#define MB_SERVICE_NOTIFICATION 0x00200000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

extern "C" {
PLATFORM_API void OutputDebugStringW(LPCWSTR lpOutputString);
PLATFORM_API void OutputDebugStringA(LPCSTR lpOutputString);

/* The button the user would have pressed; 0 with ERROR_INVALID_PARAMETER for an unknown
 * button set in uType. */
PLATFORM_API int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
}

namespace platform {

using DebugOutputHook = std::function<void(std::u16string_view)>;

/* Installs the hook that receives every debug output text (an empty function removes it);
 * answers the hook it replaces. */
PLATFORM_API DebugOutputHook setDebugOutputHook(DebugOutputHook hook);

} // namespace platform

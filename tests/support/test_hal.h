/*
 * The IZBRHAL server of the cross-process tests, served by zbrhal_test_peer "-Embedding",
 * and what its methods do, so a client can tell what arrived on the server's side.
 *
 *   LockScanner    NULL lpStatus or lPID 0: E_INVALIDARG, *lpStatus untouched. dwTimeout
 *                  kReportThread: *lpStatus = the id of the thread running the call, S_OK.
 *                  kReportCaller: *lpStatus = the caller's process id, result its user id.
 *   UnlockScanner  NULL: E_INVALIDARG; else *lpStatus = the server's process id, S_OK.
 *   Control        lCC kEcho: *strXMLOut = a copy of strXMLIn, *pvBufOut = a copy of
 *                  *pvBufIn (for those that are not NULL); result: the NullMask of the
 *                  pointers that were NULL. kAnswer: result pvBufIn->ulVal. kBlock: sets
 *                  kCallArrived, waits for kUnblock, S_OK. kIncrement: adds 1 to each byte
 *                  of *pvBufOut's array, in place.
 *   Read           result: the ReadMask of its strings, with lSessionBoundary << 8.
 *
 * Each object holds the server process's lock; the last one gone ends the server. An
 * object's destructor sets kReleased when a test created it. The server writes its process
 * id to kPidFile in the world.
 */
#pragma once

#include "platform/oleaut/guid.h"

#include "interfaces/hal/IZBRHAL.h"

namespace zbrhal_test {

inline constexpr CLSID CLSID_TestHal
    = platform::guidFromText("9A1F6C2E-4B3D-4E85-A7C0-2F6D81B3E947");

enum : DWORD { kReportThread = 0, kReportCaller = 1 };
enum : LONG { kEcho = 1, kAnswer = 2, kBlock = 3, kIncrement = 4 };
enum NullMask : LONG { kXmlOutNull = 1, kBufInNull = 2, kBufOutNull = 4 };
enum ReadMask : LONG { kRasterNull = 1, kRasterEmpty = 2, kMetaNull = 4, kMetaEmpty = 8 };

inline constexpr const WCHAR *kCallArrived = u"ZbrhalTest.CallArrived";
inline constexpr const WCHAR *kUnblock = u"ZbrhalTest.Unblock";
inline constexpr const WCHAR *kReleased = u"ZbrhalTest.Released";
inline constexpr const char *kPidFile = "zbrhal_test_peer.pid";

/* Registers the server's class object, serves it on the calling thread's message loop
 * until the last object goes, and revokes it. Answers the exit status. */
int serveTestHal();

} // namespace zbrhal_test

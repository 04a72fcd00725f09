/*
 * The identifiers the in-process HAL registers beside its class: its AppID, its type
 * library and the imaging pipeline's component category of source modules.
 *
 * Thread-safe (constants).
 */
#pragma once

#include "platform/oleaut/guid.h"

inline constexpr GUID APPID_ZBRHALPQMTInProc
    = platform::guidFromText("4C8E1F27-6A3B-4D90-8E15-B2F7A9C3D460");
inline constexpr GUID LIBID_ZBRHALPQMTInProcLib
    = platform::guidFromText("4C8E1F27-6A3B-4D90-8E15-B2F7A9C3D461");
inline constexpr GUID CATID_ZBRModule
    = platform::guidFromText("4C8E1F27-6A3B-4D90-8E15-B2F7A9C3D462");

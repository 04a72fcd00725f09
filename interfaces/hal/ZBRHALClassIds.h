/*
 * The class identifiers of the HAL that cross a deliverable's edge: the ten classes of the
 * HAL executable (one per instance digit), which clients name in the open request, and the
 * in-process HAL's class, which the device key points clients to.
 *
 * Thread-safe (constants).
 */
#pragma once

#include <array>

#include "platform/oleaut/guid.h"

inline constexpr CLSID CLSID_ZBRHALPQMT_0
    = platform::guidFromText("D7B9A177-3578-4483-B619-2DE8E5186643");
inline constexpr CLSID CLSID_ZBRHALPQMT_1
    = platform::guidFromText("77DE32D5-538A-4D36-88B0-470EC56A351B");
inline constexpr CLSID CLSID_ZBRHALPQMT_2
    = platform::guidFromText("805F9858-2E18-4E66-9A9C-68D34ED91E14");
inline constexpr CLSID CLSID_ZBRHALPQMT_3
    = platform::guidFromText("3B8A3488-BD48-4B5E-81DF-40850D02C094");
inline constexpr CLSID CLSID_ZBRHALPQMT_4
    = platform::guidFromText("CC020480-BC98-41AA-9D3C-8EEA03FFCC0E");
inline constexpr CLSID CLSID_ZBRHALPQMT_5
    = platform::guidFromText("7D0AC145-4BC7-403D-8062-FC3093E46C3B");
inline constexpr CLSID CLSID_ZBRHALPQMT_6
    = platform::guidFromText("9073A129-28A7-4D1B-906D-D11B42B5EE41");
inline constexpr CLSID CLSID_ZBRHALPQMT_7
    = platform::guidFromText("D452AFD0-58DA-4F49-873A-F896A9BDEAD3");
inline constexpr CLSID CLSID_ZBRHALPQMT_8
    = platform::guidFromText("8B4B5449-FDBA-4BF2-89B4-41D524872237");
inline constexpr CLSID CLSID_ZBRHALPQMT_9
    = platform::guidFromText("B64145A8-648C-4C47-8C7E-9A2FAA2D34C5");

/* The ten by instance digit. */
inline constexpr std::array<CLSID, 10> CLSID_ZBRHALPQMT = {
    CLSID_ZBRHALPQMT_0, CLSID_ZBRHALPQMT_1, CLSID_ZBRHALPQMT_2, CLSID_ZBRHALPQMT_3,
    CLSID_ZBRHALPQMT_4, CLSID_ZBRHALPQMT_5, CLSID_ZBRHALPQMT_6, CLSID_ZBRHALPQMT_7,
    CLSID_ZBRHALPQMT_8, CLSID_ZBRHALPQMT_9,
};

inline constexpr CLSID CLSID_ZBRHALPQMTInProc
    = platform::guidFromText("E6D502FB-0851-41F9-B71A-11B59622AA25");

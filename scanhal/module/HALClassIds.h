/*
 * The identifiers of the HAL executable: the ten classes and AppIDs an instance digit picks,
 * the type library and component category every instance names, and the in-process HAL's
 * class that the device key points clients to.
 *
 * Thread-safe (constants).
 */
#pragma once

#include <array>

#include "platform/oleaut/guid.h"

#include "interfaces/hal/ZBRHALClassIds.h"

inline constexpr std::array<GUID, 10> APPID_ZBRHALPQMT = {
    platform::guidFromText("DA2935AF-54B8-431A-B86A-36B763A12F45"),
    platform::guidFromText("498FC888-1B0D-4235-9184-081E0F96140F"),
    platform::guidFromText("B225B6B2-162D-4CCE-A1CF-BB1F5447A349"),
    platform::guidFromText("87E26E77-7DAC-4F79-A6D8-6506CA150873"),
    platform::guidFromText("6824FFBC-87A8-4EF2-ACE9-DB9668FB2721"),
    platform::guidFromText("ABBAB1CA-285C-4978-83DA-4358D47B4998"),
    platform::guidFromText("11AC746F-6454-4767-A320-A279F602FF90"),
    platform::guidFromText("BEAFDEB6-DEC7-44A3-A603-AA9B35F4F58E"),
    platform::guidFromText("5B41D624-5144-476F-A9EE-A45BA23BE82A"),
    platform::guidFromText("CC963885-0EDC-4F20-B685-E66C409D7469"),
};

inline constexpr GUID LIBID_ZBRHALPQMTServiceLib
    = platform::guidFromText("5AE44720-A0EC-4C57-9F21-44102E684AE9");

inline constexpr GUID CATID_ZBRHAL = platform::guidFromText("E35EDF6A-835E-4DB6-A188-5E9431BA2279");

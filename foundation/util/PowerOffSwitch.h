/*
 * The machine-wide switch that forbids powering the scanner off, honoured by the driver and
 * shown by the settings panel.
 *
 * Thread-safe.
 */
#pragma once

/* True when the DWORD DisablePowerOff under HKLM "software\pelmora" (64-bit view) exists and
 * is not 0. */
bool IsPowerOffDisabled();

/*
 * The button-event consumer's identifier, which both the consumer and the HAL put into the
 * names of the consumer's events: "Global\{" + identifier + "}!" + the device's FriendlyName
 * + "!Configure", or + "!SIMPLEX:F<n>!<n - 1>" / "!DUPLEX:F<n>!<n + 8>" for function n.
 *
 * Decisions: the consumer lies outside the system and fixes its identifier itself; this one
 * is this project's, as the unbraced upper-case text of a GUID.
 */
#pragma once

inline constexpr char16_t ZBR_BUTTON_EVENT_CONSUMER_ID[] = u"7B0C5E92-41D3-4A8F-B6E1-2F9D03A4C871";

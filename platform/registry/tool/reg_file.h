/*
 * Registry files in the "Windows Registry Editor Version 5.00" format: written by reg export,
 * read by reg import.
 */
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/tool/reg_access.h"

namespace regtool {

/* The file bytes for key and everything below it; status is the first registry error. */
LSTATUS exportKey(const KeyName &key, std::string &bytes);

/* Applies a registry file. Answers an empty string on success, else what went wrong. */
std::string importFile(std::string_view bytes);

} // namespace regtool

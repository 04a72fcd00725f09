/*
 * The registry scripts of the in-process HAL as data: the AppID, the class with its ProgIDs,
 * the class's component category and the type library, and the values of their variables.
 *
 * Thread-safe (constant data).
 */
#pragma once

#include <span>
#include <string>

#include "foundation/util/RegistryScript.h"

std::span<const ScriptKey> InProcAppIdScript();
std::span<const ScriptKey> InProcClassScript();
std::span<const ScriptKey> InProcCategoryScript();
std::span<const ScriptKey> InProcTypeLibScript();

/* The variables for a library registered from strModulePath. */
ScriptVariables InProcScriptVariables(const std::u16string &strModulePath);

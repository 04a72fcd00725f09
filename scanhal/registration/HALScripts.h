/*
 * The two registry scripts of the HAL executable, run under the classes root: the AppID
 * script (the AppID and the executable's name pointing to it) and the class script (the
 * ProgIDs and the class key of this instance's class).
 *
 * Thread-safe (constants and a pure function).
 */
#pragma once

#include <span>

#include "foundation/util/RegistryScript.h"

#include "scanhal/module/HALInstance.h"

std::span<const ScriptKey> HALAppIdScript();
std::span<const ScriptKey> HALClassScript();

/* APPID, HAL_NAME, SHORT_NAME, INSTANCE_NUMBER, HAL_CLSID, TLB_ID, MODULE and
 * ZBR_HAL_CATEGORY_ID of the instance. */
ScriptVariables HALScriptVariables(const HALInstance &instance);

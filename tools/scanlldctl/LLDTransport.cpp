/*
 * LLDTransport: the lock and the settings as driver control codes.
 */
#include "LLDTransport.h"

#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

namespace scanlldctl {

namespace {

// The lock wait, in milliseconds, goes to the driver as the call's number input.
constexpr uint32_t kLockWaitMs = 1000;
// The result code with which the driver reports that it changed a value; setSettings counts it as
// success.
constexpr DWORD kValueAdjusted = 0x800C;

ReadFailure failureOf(const ControlResult &result)
{
    // A result document without an ErrorCode gives code 1 and an empty description.
    return {resultCode(result.document), resultDescription(result.document)};
}

} // namespace

bool LLDTransport::lock(ReadFailure &failure)
{
    const ControlResult lock = client_.call(handle_, {LLD_CC_LOCK_SCANNER, {}, kLockWaitMs});
    if (!lock.ok)
        failure = failureOf(lock);
    return lock.ok;
}

void LLDTransport::unlock()
{
    // The result of the unlock is not looked at.
    client_.call(handle_, {LLD_CC_UNLOCK_SCANNER});
}

bool LLDTransport::settingsOf(DWORD code, std::string &document, ReadFailure &failure)
{
    ControlResult settings = client_.call(handle_, {code});
    if (!settings.ok) {
        failure = failureOf(settings);
        return false;
    }
    // The settings come back as the call's string result, not as its result document.
    document = std::move(settings.text);
    return true;
}

bool LLDTransport::supportedSettings(std::string &document, ReadFailure &failure)
{
    return settingsOf(LLD_CC_GET_SUPPORTED, document, failure);
}

bool LLDTransport::currentSettings(std::string &document, ReadFailure &failure)
{
    return settingsOf(LLD_CC_GET_CURRENT, document, failure);
}

bool LLDTransport::setSettings(const std::string &document, bool *adjusted, ReadFailure &failure)
{
    const ControlResult set
        = client_.call(handle_, {LLD_CC_SET_CURRENT, platform::toUtf16(document)});
    *adjusted = !set.ok && resultCode(set.document) == kValueAdjusted;
    if (!set.ok && !*adjusted)
        failure = failureOf(set);
    // Both success and adjustment return true, leaving failure untouched.
    return set.ok || *adjusted;
}

} // namespace scanlldctl

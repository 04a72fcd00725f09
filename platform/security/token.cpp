/*
 * Access tokens: the handle's object over an identity snapshot, what GetTokenInformation
 * answers from it, and membership checks.
 */
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/process_object.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/security/security_private.h"
#include "platform/security/securitybaseapi.h"
#include "platform/security/token_identity.h"

using platform::kernel::ObjectType;
using platform::security::Elevation;
using platform::security::SidBytes;
using platform::security::TokenGroup;
using platform::security::TokenIdentity;

namespace {

/* Role: what a token handle names. Immutable; thread-safe. */
class TokenObject final : public platform::kernel::KernelObject
{
public:
    // The identity is captured once, when the handle is made; later changes to the process's ids
    // do not reach it, while the pseudo handles read a fresh identity on every call.
    explicit TokenObject(TokenIdentity identity)
        : KernelObject(ObjectType::Token), identity_(std::move(identity))
    {
    }

    const TokenIdentity &snapshot() const { return identity_; }

private:
    const TokenIdentity identity_;
};

/* The identity a token handle names, or nothing with the last error set. */
std::optional<TokenIdentity> identityOf(HANDLE token)
{
    // Both pseudo handles answer a fresh snapshot of the process, so they never go stale and need
    // no handle-table lookup.
    if (token == GetCurrentProcessToken() || token == GetCurrentThreadEffectiveToken())
        return TokenIdentity::current();
    // The thread pseudo handle stands for an impersonation token, which no thread has here;
    // OpenThreadToken fails the same way with ERROR_NO_TOKEN.
    if (token == GetCurrentThreadToken()) {
        SetLastError(ERROR_NO_TOKEN);
        return std::nullopt;
    }
    const auto object = platform::kernel::referenceHandleAs<TokenObject>(token, ObjectType::Token);
    if (!object)
        return std::nullopt;
    // The snapshot is returned by value inside the optional, so the answer stays usable after the
    // object reference is released.
    return object->snapshot();
}

// Only the caller's own process may be asked. The pseudo handle passes at once, and a process
// handle passes only when its pid is this process's; another pid fails with ERROR_ACCESS_DENIED.
bool ownProcess(HANDLE process)
{
    if (process == GetCurrentProcess())
        return true;
    const auto object = platform::kernel::referenceHandleAs<platform::kernel::ProcessObject>(
        process, ObjectType::Process);
    if (!object)
        return false;
    if (object->state()->pid() != getpid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

/* Lays out one answer of GetTokenInformation: a fixed part, then the SIDs it points to. */
class Answer
{
public:
    // fixedBytes is the size of the structure placed first. The SidBytes pointed to are not owned
    // and must outlive this Answer, as the locals in GetTokenInformation do.
    Answer(size_t fixedBytes, std::vector<const SidBytes *> sids)
        : fixed_(fixedBytes), sids_(std::move(sids))
    {
    }

    DWORD bytes() const
    {
        // Example: TokenUser with a user SID of two sub-authorities gives sizeof(TOKEN_USER) + 16
        // bytes, since each SID takes 8 bytes of header and 4 per sub-authority.
        size_t total = fixed_;
        for (const SidBytes *sid : sids_)
            total += sid->size();
        return static_cast<DWORD>(total);
    }

    /* Copies the SIDs behind the fixed part; answers where each went. */
    std::vector<PSID> place(BYTE *out) const
    {
        std::vector<PSID> placed;
        // SIDs go back to back right after the fixed part, in the order given, so the i-th
        // returned pointer belongs to the i-th SID.
        size_t at = fixed_;
        for (const SidBytes *sid : sids_) {
            std::memcpy(out + at, sid->data(), sid->size());
            placed.push_back(out + at);
            at += sid->size();
        }
        return placed;
    }

private:
    const size_t fixed_;
    const std::vector<const SidBytes *> sids_;
};

/* fill(out, sids) writes the fixed part, given where the SIDs went. */
template<typename Fill>
BOOL answer(const Answer &layout, LPVOID out, DWORD length, PDWORD returned, Fill fill)
{
    *returned = layout.bytes();
    // The needed size is reported even on failure, so a caller may ask with length 0 and retry
    // with *returned bytes. A null buffer fails this way whatever its length.
    if (length < layout.bytes() || !out) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto *bytes = static_cast<BYTE *>(out);
    // SIDs are placed before fill runs because the fixed part holds their addresses inside the
    // same buffer.
    fill(bytes, layout.place(bytes));
    return TRUE;
}

BOOL answerDword(DWORD value, LPVOID out, DWORD length, PDWORD returned)
{
    *returned = sizeof(DWORD);
    if (length < sizeof(DWORD) || !out) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(out, &value, sizeof(value));
    return TRUE;
}

} // namespace

// The desired access is ignored, and the new handle owns a TokenObject with the caller's identity
// as it is now. A null handle from insertHandle yields FALSE.
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD, PHANDLE TokenHandle)
{
    if (!TokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ownProcess(ProcessHandle))
        return FALSE;
    *TokenHandle
        = platform::kernel::insertHandle(std::make_shared<TokenObject>(TokenIdentity::current()));
    return *TokenHandle != nullptr;
}

// The output is cleared before any check, so it is null on every return. A valid thread handle, or
// the pseudo handle, still ends with ERROR_NO_TOKEN.
BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD, BOOL, PHANDLE TokenHandle)
{
    if (!TokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *TokenHandle = nullptr;
    if (ThreadHandle != GetCurrentThread()
        && !platform::kernel::referenceHandleAs<platform::kernel::KernelObject>(ThreadHandle,
                                                                                ObjectType::Thread))
        return FALSE;
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength)
{
    if (!ReturnLength) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // The handle is resolved before the class is looked at, so a bad handle fails with its own
    // error even for an unsupported class.
    const std::optional<TokenIdentity> identity = identityOf(TokenHandle);
    if (!identity)
        return FALSE;
    switch (TokenInformationClass) {
    case TokenUser: {
        const SidBytes user = identity->userSid();
        // TOKEN_USER points at the SID placed inside the caller's own buffer, and the user entry's
        // attributes are 0.
        return answer(Answer(sizeof(TOKEN_USER), {&user}), TokenInformation, TokenInformationLength,
                      ReturnLength, [](BYTE *out, const std::vector<PSID> &sids) {
                          const TOKEN_USER value {{sids[0], 0}};
                          std::memcpy(out, &value, sizeof(value));
                      });
    }
    case TokenPrimaryGroup: {
        const SidBytes group = identity->primaryGroupSid();
        return answer(Answer(sizeof(TOKEN_PRIMARY_GROUP), {&group}), TokenInformation,
                      TokenInformationLength, ReturnLength,
                      [](BYTE *out, const std::vector<PSID> &sids) {
                          const TOKEN_PRIMARY_GROUP value {sids[0]};
                          std::memcpy(out, &value, sizeof(value));
                      });
    }
    case TokenGroups: {
        const std::vector<TokenGroup> groups = identity->tokenGroups();
        std::vector<const SidBytes *> sids;
        for (const TokenGroup &group : groups)
            sids.push_back(&group.sid);
        // Example: three groups give offsetof(TOKEN_GROUPS, Groups) + 3 *
        // sizeof(SID_AND_ATTRIBUTES) bytes of fixed part, followed by their three SIDs.
        const size_t fixed
            = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
        return answer(Answer(fixed, std::move(sids)), TokenInformation, TokenInformationLength,
                      ReturnLength, [&groups](BYTE *out, const std::vector<PSID> &placed) {
                          const DWORD count = static_cast<DWORD>(groups.size());
                          std::memcpy(out, &count, sizeof(count));
                          for (size_t i = 0; i < groups.size(); ++i) {
                              const SID_AND_ATTRIBUTES entry {placed[i], groups[i].attributes};
                              std::memcpy(out + offsetof(TOKEN_GROUPS, Groups) + i * sizeof(entry),
                                          &entry, sizeof(entry));
                          }
                      });
    }
    case TokenElevation:
        // The comparison yields 1 only for Elevated; a Filtered identity reports 0.
        return answerDword(identity->elevation == Elevation::Elevated, TokenInformation,
                           TokenInformationLength, ReturnLength);
    case TokenElevationType: {
        const TOKEN_ELEVATION_TYPE type = identity->elevation == Elevation::Elevated
            ? TokenElevationTypeFull
            : identity->elevation == Elevation::Filtered ? TokenElevationTypeLimited
                                                         : TokenElevationTypeDefault;
        return answerDword(static_cast<DWORD>(type), TokenInformation, TokenInformationLength,
                           ReturnLength);
    }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember)
{
    // Only a null handle, meaning the caller's current identity, is served; any other handle
    // fails, with ERROR_NO_IMPERSONATION_TOKEN when it names a token object.
    if (TokenHandle) {
        if (platform::kernel::referenceHandleAs<TokenObject>(TokenHandle, ObjectType::Token))
            SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
        return FALSE;
    }
    if (!IsMember) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!platform::security::validSid(SidToCheck)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    const TokenIdentity identity = TokenIdentity::current();
    const auto *wanted = static_cast<const BYTE *>(SidToCheck);
    // The SID is copied by its own length so it can be compared byte for byte with the SidBytes
    // that makeSid builds.
    const SidBytes wantedSid(wanted, wanted + platform::security::sidLength(SidToCheck));
    bool member = identity.userSid() == wantedSid;
    // The user SID always counts. A group counts only when it is enabled and not deny-only, so an
    // Elevated identity is a member of Administrators and a Filtered one is not.
    for (const TokenGroup &group : identity.tokenGroups())
        if (group.sid == wantedSid && (group.attributes & SE_GROUP_ENABLED)
            && !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY))
            member = true;
    *IsMember = member;
    return TRUE;
}

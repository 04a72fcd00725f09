/*
 * Security descriptors in their absolute and self-relative forms.
 */
#include <cstring>
#include <initializer_list>

#include "platform/base/lasterror.h"
#include "platform/security/security_private.h"
#include "platform/security/securitybaseapi.h"

namespace {

/* The parts of a descriptor, in either form, as pointers. */
struct Parts {
    // Each pointer is nullptr when its part is absent. For the ACLs, that also covers a pointer or
    // offset whose present flag in Control is clear.
    const void *sacl = nullptr;
    const void *dacl = nullptr;
    const void *owner = nullptr;
    const void *group = nullptr;
};

bool selfRelative(const void *descriptor)
{
    // Reads Control through the absolute layout for both forms, which relies on both beginning
    // with the same Revision, Sbz1 and Control fields.
    return static_cast<const SECURITY_DESCRIPTOR *>(descriptor)->Control & SE_SELF_RELATIVE;
}

Parts partsOf(const void *descriptor)
{
    Parts parts;
    const auto *base = static_cast<const BYTE *>(descriptor);
    if (selfRelative(descriptor)) {
        const auto *relative = static_cast<const SECURITY_DESCRIPTOR_RELATIVE *>(descriptor);
        // In the self-relative form parts are byte offsets from the descriptor's start, and offset
        // 0 means the part is absent.
        const auto at = [base](DWORD offset) { return offset ? base + offset : nullptr; };
        parts.sacl = relative->Control & SE_SACL_PRESENT ? at(relative->Sacl) : nullptr;
        parts.dacl = relative->Control & SE_DACL_PRESENT ? at(relative->Dacl) : nullptr;
        // Owner and group have no present flag; only a zero offset marks them absent.
        parts.owner = at(relative->Owner);
        parts.group = at(relative->Group);
    } else {
        const auto *absolute = static_cast<const SECURITY_DESCRIPTOR *>(descriptor);
        parts.sacl = absolute->Control & SE_SACL_PRESENT ? absolute->Sacl : nullptr;
        parts.dacl = absolute->Control & SE_DACL_PRESENT ? absolute->Dacl : nullptr;
        parts.owner = absolute->Owner;
        parts.group = absolute->Group;
    }
    return parts;
}

DWORD aligned(DWORD bytes)
{
    // Rounds up to a multiple of 4: 13 becomes 16, and 12 stays 12.
    return (bytes + 3) & ~DWORD {3};
}

/* The bytes of a part, and what it takes in a self-relative descriptor. */
DWORD aclSize(const void *acl)
{
    // Uses the ACL's declared AclSize, which includes any unused room behind its entries.
    return acl ? static_cast<const ACL *>(acl)->AclSize : 0;
}

DWORD sidSize(const void *sid)
{
    return sid ? platform::security::sidLength(sid) : 0;
}

DWORD aclBytes(const void *acl)
{
    return aligned(aclSize(acl));
}

DWORD sidBytes(const void *sid)
{
    return aligned(sidSize(sid));
}

DWORD partBytes(const Parts &parts)
{
    // Each part is padded to a DWORD boundary and absent parts add 0, so a 28-byte DACL plus a
    // 12-byte owner SID gives 40.
    return aclBytes(parts.sacl) + aclBytes(parts.dacl) + sidBytes(parts.owner)
        + sidBytes(parts.group);
}

bool validDescriptor(const void *descriptor)
{
    // Only the revision is checked; Control and the parts are left to IsValidSecurityDescriptor.
    return descriptor
        && static_cast<const SECURITY_DESCRIPTOR *>(descriptor)->Revision
        == SECURITY_DESCRIPTOR_REVISION;
}

/* The absolute descriptor a Set call may change, or nullptr with the last error set. */
SECURITY_DESCRIPTOR *changeable(PSECURITY_DESCRIPTOR descriptor)
{
    // Set calls store pointers, which only the absolute form holds, so a self-relative descriptor
    // is refused.
    if (!validDescriptor(descriptor) || selfRelative(descriptor)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return nullptr;
    }
    return static_cast<SECURITY_DESCRIPTOR *>(descriptor);
}

void setFlag(SECURITY_DESCRIPTOR *descriptor, WORD flag, bool on)
{
    // Sets or clears only the given bit and leaves every other Control bit as it was.
    descriptor->Control
        = static_cast<WORD>(on ? descriptor->Control | flag : descriptor->Control & ~flag);
}

/* Copies the part behind the header; answers its offset, or 0 when it is absent. */
DWORD place(BYTE *out, DWORD &next, const void *part, DWORD bytes)
{
    // An absent part takes no space and gets offset 0, which partsOf reads back as absent.
    if (!part)
        return 0;
    const DWORD offset = next;
    std::memcpy(out + offset, part, bytes);
    // next moves by the padded size, and the padding keeps the zeros the caller's memset left.
    // With a 20-byte header, a 28-byte DACL goes at offset 20 and next becomes 48.
    next += aligned(bytes);
    return offset;
}

} // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision)
{
    // The revision is checked before the pointer, so a null descriptor with a wrong revision
    // reports ERROR_UNKNOWN_REVISION.
    if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    if (!pSecurityDescriptor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto *descriptor = static_cast<SECURITY_DESCRIPTOR *>(pSecurityDescriptor);
    *descriptor = SECURITY_DESCRIPTOR {};
    // The zeroed descriptor is in absolute form, with no owner, group, ACLs or Control flags.
    descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                BOOL bOwnerDefaulted)
{
    SECURITY_DESCRIPTOR *descriptor = changeable(pSecurityDescriptor);
    if (!descriptor)
        return FALSE;
    // Only the pointer is stored and the SID is not copied, so it must stay valid while the
    // descriptor is used. A null owner clears the owner.
    descriptor->Owner = pOwner;
    setFlag(descriptor, SE_OWNER_DEFAULTED, bOwnerDefaulted);
    return TRUE;
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                BOOL bGroupDefaulted)
{
    SECURITY_DESCRIPTOR *descriptor = changeable(pSecurityDescriptor);
    if (!descriptor)
        return FALSE;
    descriptor->Group = pGroup;
    setFlag(descriptor, SE_GROUP_DEFAULTED, bGroupDefaulted);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent,
                               PACL pDacl, BOOL bDaclDefaulted)
{
    SECURITY_DESCRIPTOR *descriptor = changeable(pSecurityDescriptor);
    if (!descriptor)
        return FALSE;
    /* Present with no list is the NULL DACL: everyone is admitted. */
    descriptor->Dacl = bDaclPresent ? pDacl : nullptr;
    setFlag(descriptor, SE_DACL_PRESENT, bDaclPresent);
    // DEFAULTED is kept only when a DACL is present, so clearing the DACL also clears its
    // defaulted bit.
    setFlag(descriptor, SE_DACL_DEFAULTED, bDaclPresent && bDaclDefaulted);
    return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor)
{
    if (!validDescriptor(pSecurityDescriptor))
        return FALSE;
    const Parts parts = partsOf(pSecurityDescriptor);
    // Parts are checked in either form and absent ones are skipped, so a descriptor with no parts
    // is valid.
    for (const void *sid : {parts.owner, parts.group})
        if (sid && !platform::security::validSid(sid))
            return FALSE;
    for (const void *acl : {parts.sacl, parts.dacl})
        if (acl && !IsValidAcl(static_cast<PACL>(const_cast<void *>(acl))))
            return FALSE;
    return TRUE;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR pSecurityDescriptor)
{
    if (!validDescriptor(pSecurityDescriptor))
        return 0;
    // The length is the header of the descriptor's own form plus the padded sizes of its parts; 0
    // means the revision check failed.
    const DWORD header = selfRelative(pSecurityDescriptor) ? sizeof(SECURITY_DESCRIPTOR_RELATIVE)
                                                           : sizeof(SECURITY_DESCRIPTOR);
    return header + partBytes(partsOf(pSecurityDescriptor));
}

BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor,
                        PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor,
                        LPDWORD lpdwBufferLength)
{
    // A missing length pointer is reported as ERROR_INVALID_PARAMETER ahead of any descriptor
    // error.
    if (!lpdwBufferLength || !IsValidSecurityDescriptor(pAbsoluteSecurityDescriptor)) {
        SetLastError(!lpdwBufferLength ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    if (selfRelative(pAbsoluteSecurityDescriptor)) {
        SetLastError(ERROR_BAD_DESCRIPTOR_FORMAT);
        return FALSE;
    }
    const Parts parts = partsOf(pAbsoluteSecurityDescriptor);
    const DWORD needed = sizeof(SECURITY_DESCRIPTOR_RELATIVE) + partBytes(parts);
    // When the buffer is too small or missing, the required size is written back with
    // ERROR_INSUFFICIENT_BUFFER. A caller can therefore pass length 0 first, then allocate that
    // many bytes.
    if (*lpdwBufferLength < needed || !pSelfRelativeSecurityDescriptor) {
        *lpdwBufferLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto *absolute = static_cast<const SECURITY_DESCRIPTOR *>(pAbsoluteSecurityDescriptor);
    auto *out = static_cast<BYTE *>(pSelfRelativeSecurityDescriptor);
    // Zeroing the whole output first leaves the alignment padding between parts zero.
    std::memset(out, 0, needed);
    SECURITY_DESCRIPTOR_RELATIVE header {};
    header.Revision = absolute->Revision;
    // Control keeps the source's present and defaulted bits and gains SE_SELF_RELATIVE.
    header.Control = static_cast<WORD>(absolute->Control | SE_SELF_RELATIVE);
    DWORD next = sizeof(header);
    // Parts are laid out as SACL, DACL, owner, group, each at the padded end of the one before.
    // Their sizes match partBytes, so the layout fills exactly needed bytes.
    header.Sacl = place(out, next, parts.sacl, aclSize(parts.sacl));
    header.Dacl = place(out, next, parts.dacl, aclSize(parts.dacl));
    header.Owner = place(out, next, parts.owner, sidSize(parts.owner));
    header.Group = place(out, next, parts.group, sidSize(parts.group));
    // The header goes in last, over the zeroed bytes that place skipped, once all four offsets are
    // known.
    std::memcpy(out, &header, sizeof(header));
    return TRUE;
}

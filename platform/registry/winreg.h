/*
 * The registry: Windows-shaped functions over one SQLite database per world
 * (<world>/registry.db), shared by every process of that world. Results are LSTATUS codes
 * with the Windows numbers; the last-error value is never touched.
 *
 * Decisions where Windows leaves room or has no Linux counterpart:
 * - Hives: HKEY_LOCAL_MACHINE and HKEY_USERS are stored trees. HKEY_CURRENT_USER is the key
 *   HKEY_USERS\S-1-22-1-<uid> of the calling Linux user (the SID form Linux uids take on
 *   Windows networks), created with its Software\Classes on first use. A fresh world also
 *   holds HKLM\SOFTWARE\Classes and HKLM\SYSTEM.
 * - HKEY_CLASSES_ROOT is a view of HKCU\Software\Classes over HKLM\SOFTWARE\Classes. A value
 *   is read from the user's copy of a key when it has it there, else from the machine's;
 *   enumeration and RegQueryInfoKeyW merge both copies without duplicates (the user's
 *   spelling wins). New keys are created in HKLM. Values are written to the user's copy
 *   when the key exists there, else to the machine's. Deleting a key or value through the
 *   view removes it from both hives, so the view no longer shows it. A handle opened
 *   through the view stays bound to the copies that existed when it was opened.
 * - The 32-bit view is the 64-bit one: KEY_WOW64_32KEY and KEY_WOW64_64KEY are accepted and
 *   ignored. Access masks are accepted and not enforced. Classes of keys are not kept
 *   (they read back empty), security descriptors read as 0 bytes, volatile keys persist.
 * - Names compare without case for ASCII letters only; other characters compare exactly.
 *   A name keeps the spelling it was created with. Subkeys and values enumerate in the
 *   order of their upper-cased names (UTF-16 code units), a stable order for both.
 * - Paths use '\'. A leading '\' or an empty part inside ("a\\b") answers
 *   ERROR_BAD_PATHNAME; trailing '\' are ignored. A key name part over 255 characters and
 *   a value name over 16383 characters written answer ERROR_INVALID_PARAMETER.
 * - Values keep the exact bytes and type given. RegQueryValueExW and RegEnumValueW give
 *   them back unchanged; RegGetValueW adds missing string terminators (odd string data is
 *   first padded with a zero byte) and expands REG_EXPAND_SZ through
 *   ExpandEnvironmentStringsW unless RRF_NOEXPAND is given.
 * - A handle whose key was deleted (by anyone, in any process) answers ERROR_KEY_DELETED.
 *   The roots and the hives under HKEY_USERS cannot be deleted (ERROR_ACCESS_DENIED).
 * - Too small name buffers in RegEnumKeyExW and RegEnumValueW answer ERROR_MORE_DATA and
 *   leave the name size unchanged.
 * - A handle belongs to the world where it was opened; the predefined keys follow the world
 *   of SCANSTACK_ROOT at each call.
 * - Every call is one SQLite transaction (writers take the write lock at once) in WAL mode;
 *   a busy database is waited for and retried, for up to a minute, before the call fails.
 *   Database failures answer ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE, ERROR_BADDB
 *   or ERROR_OUTOFMEMORY and are logged under Platform.Registry.
 * - The database files are opened close-on-exec, so processes started with posix_spawn
 *   start fresh. A child made by fork() without exec must not call the registry.
 *
 * Thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"

/* The predefined keys, with their Windows values (sign-extended, as on 64-bit Windows). */
#define PLATFORM_PREDEFINED_HKEY(n)                                                                \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(n))))
#define HKEY_CLASSES_ROOT PLATFORM_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER PLATFORM_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE PLATFORM_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS PLATFORM_PREDEFINED_HKEY(0x80000003u)

/* Value types. */
#define REG_NONE 0ul
#define REG_SZ 1ul
#define REG_EXPAND_SZ 2ul
#define REG_BINARY 3ul
#define REG_DWORD 4ul
#define REG_DWORD_LITTLE_ENDIAN 4ul
#define REG_DWORD_BIG_ENDIAN 5ul
#define REG_LINK 6ul
#define REG_MULTI_SZ 7ul
#define REG_RESOURCE_LIST 8ul
#define REG_FULL_RESOURCE_DESCRIPTOR 9ul
#define REG_RESOURCE_REQUIREMENTS_LIST 10ul
#define REG_QWORD 11ul
#define REG_QWORD_LITTLE_ENDIAN 11ul

/* Access rights (accepted, not enforced) and view flags (accepted, ignored). */
#define KEY_QUERY_VALUE 0x0001ul
#define KEY_SET_VALUE 0x0002ul
#define KEY_CREATE_SUB_KEY 0x0004ul
#define KEY_ENUMERATE_SUB_KEYS 0x0008ul
#define KEY_NOTIFY 0x0010ul
#define KEY_CREATE_LINK 0x0020ul
#define KEY_WOW64_64KEY 0x0100ul
#define KEY_WOW64_32KEY 0x0200ul
#define KEY_WOW64_RES 0x0300ul
#define KEY_READ 0x20019ul
#define KEY_WRITE 0x20006ul
#define KEY_EXECUTE 0x20019ul
#define KEY_ALL_ACCESS 0xF003Ful

/* RegCreateKeyExW options and dispositions. */
#define REG_OPTION_RESERVED 0x0ul
#define REG_OPTION_NON_VOLATILE 0x0ul
#define REG_OPTION_VOLATILE 0x1ul
#define REG_OPTION_CREATE_LINK 0x2ul
#define REG_OPTION_BACKUP_RESTORE 0x4ul
#define REG_OPTION_OPEN_LINK 0x8ul
#define REG_CREATED_NEW_KEY 1ul
#define REG_OPENED_EXISTING_KEY 2ul

/* RegGetValueW flags. */
#define RRF_RT_REG_NONE 0x00000001ul
#define RRF_RT_REG_SZ 0x00000002ul
#define RRF_RT_REG_EXPAND_SZ 0x00000004ul
#define RRF_RT_REG_BINARY 0x00000008ul
#define RRF_RT_REG_DWORD 0x00000010ul
#define RRF_RT_REG_MULTI_SZ 0x00000020ul
#define RRF_RT_REG_QWORD 0x00000040ul
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000fffful
#define RRF_SUBKEY_WOW6464KEY 0x00010000ul
#define RRF_SUBKEY_WOW6432KEY 0x00020000ul
#define RRF_WOW64_MASK 0x00030000ul
#define RRF_NOEXPAND 0x10000000ul
#define RRF_ZEROONFAILURE 0x20000000ul

extern "C" {

/* Opens or creates lpSubKey (with its missing parents). An empty lpSubKey opens hKey anew. */
PLATFORM_API LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                     DWORD dwOptions, REGSAM samDesired,
                                     const SECURITY_ATTRIBUTES *lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition);
/* As RegCreateKeyExW; a NULL or empty lpSubKey gives back hKey itself. */
PLATFORM_API LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
/* Opens an existing key; a NULL or empty lpSubKey opens hKey anew. */
PLATFORM_API LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                   PHKEY phkResult);
/* As RegOpenKeyExW; a NULL or empty lpSubKey gives back hKey itself. */
PLATFORM_API LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
/* Closes an opened key; closing a predefined key succeeds and does nothing. */
PLATFORM_API LSTATUS RegCloseKey(HKEY hKey);

PLATFORM_API LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
PLATFORM_API LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                    const BYTE *lpData, DWORD cbData);
PLATFORM_API LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags,
                                  LPDWORD pdwType, PVOID pvData, LPDWORD pcbData);
PLATFORM_API LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

/* Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some); an empty lpSubKey
 * deletes hKey's own key. */
PLATFORM_API LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
PLATFORM_API LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired,
                                     DWORD Reserved);
/* Deletes lpSubKey with everything below it; a NULL or empty lpSubKey deletes the subkeys
 * and values of hKey and keeps the key. */
PLATFORM_API LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

PLATFORM_API LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                   LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                   FILETIME *lpftLastWriteTime);
PLATFORM_API LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                   LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                   LPBYTE lpData, LPDWORD lpcbData);
/* Counts and longest lengths: names in characters without the NUL, data in bytes. */
PLATFORM_API LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass,
                                      LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                      LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                      FILETIME *lpftLastWriteTime);
/* Every call is committed when it returns; this only checks the handle. */
PLATFORM_API LSTATUS RegFlushKey(HKEY hKey);

} /* extern "C" */

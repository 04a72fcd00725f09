/*
 * ImagingFramework.dll: the in-process server of the imaging framework's stand-ins, the
 * classes VBuffer, RasterBlocks and RasterBlockDescriptor.
 *
 * Decisions: DllRegisterServer writes HKCR\CLSID\{clsid}\InprocServer32 for each class (the
 * library's own path, ThreadingModel "Both"), so every process of the world creates them
 * with CoCreateInstance; DllUnregisterServer removes the three class keys.
 */
#include <string>

#include "platform/base/log.h"
#include "platform/com/class_factory.h"
#include "platform/com/objbase.h"
#include "platform/module/library.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

#include "interfaces/imaging/ImagingIdentifiers.h"

#include "peers/imaging/ImagingModule.h"
#include "peers/imaging/RasterBlockDescriptor.h"
#include "peers/imaging/RasterBlocks.h"
#include "peers/imaging/VBuffer.h"
#include "peers/imaging/register/ImagingRegistration.h"

PLATFORM_LOG_CATEGORY(Server, "Peer.Imaging")

#define IMAGING_EXPORT extern "C" __attribute__((visibility("default")))

namespace imaging {

// A function-local static, so the count exists on first use from any object or from
// DllCanUnloadNow, whatever the order of static initialization across files.
platform::ModuleLockCount &imagingModule()
{
    static platform::ModuleLockCount count;
    return count;
}

} // namespace imaging

namespace {

// The text form of the three class identifiers; registration and unregistration both walk this
// list in the same order.
constexpr const char *kClassTexts[] = {imaging::kVBufferClassText, imaging::kRasterBlocksClassText,
                                       imaging::kRasterBlockDescriptorClassText};

// Gives the class's key path relative to HKEY_CLASSES_ROOT, "CLSID\" followed by the identifier
// text.
std::u16string classKey(const char *classText)
{
    return u"CLSID\\" + platform::toUtf16(classText);
}

// The byte size includes the terminating null: a 10-character value is written as 22 bytes.
LSTATUS setString(HKEY key, const WCHAR *name, const std::u16string &value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

// Creates or opens the class's InprocServer32 key, then sets the default value to the library path
// and ThreadingModel to "Both". It stops at the first failing status and returns it, or
// ERROR_SUCCESS, closing the key on every path.
LSTATUS registerClass(const char *classText, const std::u16string &path)
{
    HKEY key = nullptr;
    LSTATUS status
        = RegCreateKeyExW(HKEY_CLASSES_ROOT, (classKey(classText) + u"\\InprocServer32").c_str(), 0,
                          nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = setString(key, nullptr, path);
    if (status == ERROR_SUCCESS)
        status = setString(key, u"ThreadingModel", u"Both");
    RegCloseKey(key);
    return status;
}

} // namespace

// Any class other than VBuffer and RasterBlocks falls to the last call, which receives both rclsid
// and CLSID_RasterBlockDescriptor, so getClassObject decides what an unknown class gets.
IMAGING_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    platform::ModuleLockCount &module = imaging::imagingModule();
    if (rclsid == CLSID_VBuffer)
        return platform::getClassObject<imaging::VBuffer>(rclsid, CLSID_VBuffer, module, riid, ppv);
    if (rclsid == CLSID_RasterBlocks)
        return platform::getClassObject<imaging::RasterBlocks>(rclsid, CLSID_RasterBlocks, module,
                                                               riid, ppv);
    return platform::getClassObject<imaging::RasterBlockDescriptor>(
        rclsid, CLSID_RasterBlockDescriptor, module, riid, ppv);
}

// S_OK only while no object or lock holds the module count; S_FALSE keeps the library loaded.
IMAGING_EXPORT HRESULT DllCanUnloadNow()
{
    return imaging::imagingModule().unused() ? S_OK : S_FALSE;
}

IMAGING_EXPORT HRESULT DllRegisterServer()
{
    WCHAR path[MAX_PATH] = {};
    // Looks up its own module by the library's name to learn its full path. If that fails, nothing
    // is written.
    HMODULE self = GetModuleHandleW(imaging::kImagingFrameworkLibrary);
    if (!self || GetModuleFileNameW(self, path, MAX_PATH) == 0)
        return SELFREG_E_CLASS;
    for (const char *classText : kClassTexts) {
        // Any nonzero status is a failure. Classes registered before it stay registered; there is
        // no rollback.
        if (const LSTATUS status = registerClass(classText, path)) {
            PLOG(Server, Error) << "cannot register " << classText << ": error " << status;
            return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}

IMAGING_EXPORT HRESULT DllUnregisterServer()
{
    for (const char *classText : kClassTexts) {
        // ERROR_FILE_NOT_FOUND counts as success, so unregistering twice, or unregistering a class
        // that was never registered, still answers S_OK.
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey(classText).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            PLOG(Server, Error) << "cannot unregister " << classText << ": error " << status;
            return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}

/*
 * _com_error. Messages come from two tables: Win32 error texts (for plain Win32 codes and
 * HRESULTs of FACILITY_WIN32, as the system's message lookup does) and COM texts.
 */
#include "platform/oleaut/comerror.h"

#include "platform/base/winerror.h"
#include "platform/oleaut/comutil.h"
#include "platform/text/wformat.h"

namespace {

struct Message {
    LONG code;
    const WCHAR *text;
};

constexpr Message kWin32Messages[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY,
     u"Not enough memory resources are available to process this command."},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {WAIT_TIMEOUT, u"The wait operation timed out."},
    {ERROR_OPERATION_ABORTED,
     u"The I/O operation has been aborted because of either a thread exit or an application "
     u"request."},
    {ERROR_IO_PENDING, u"Overlapped I/O operation is in progress."},
    {ERROR_SERVICE_DOES_NOT_EXIST,
     u"The specified service does not exist as an installed service."},
    {ERROR_DEVICE_NOT_CONNECTED, u"The device is not connected."},
    {ERROR_NOT_FOUND, u"Element not found."},
    {1726, u"The remote procedure call failed."},
};

constexpr Message kComMessages[] = {
    {E_NOTIMPL, u"Not implemented"},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {RPC_E_DISCONNECTED, u"The object invoked has disconnected from its clients."},
    {DISP_E_MEMBERNOTFOUND, u"Member not found."},
    {DISP_E_UNKNOWNNAME, u"Unknown name."},
    {DISP_E_TYPEMISMATCH, u"Type mismatch."},
    {DISP_E_BADVARTYPE, u"Bad variable type."},
    {DISP_E_EXCEPTION, u"Exception occurred."},
    {DISP_E_OVERFLOW, u"Out of present range."},
    {DISP_E_BADINDEX, u"Invalid index."},
    {DISP_E_ARRAYISLOCKED, u"Memory is locked."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {CO_E_NOTINITIALIZED, u"CoInitialize has not been called."},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {CO_E_SERVER_EXEC_FAILURE, u"Server execution failed"},
};

template<size_t N> const WCHAR *find(const Message (&table)[N], LONG code)
{
    for (const auto &m : table)
        if (m.code == code)
            return m.text;
    return nullptr;
}

const WCHAR *knownMessage(HRESULT hr)
{
    if (hr >= 0 && hr < 0x10000)
        return find(kWin32Messages, hr);
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && HRESULT_SEVERITY(hr))
        return find(kWin32Messages, HRESULT_CODE(hr));
    return find(kComMessages, hr);
}

} // namespace

_com_error::_com_error(HRESULT hr) noexcept : hr_(hr), unknown_ {}
{
}

const WCHAR *_com_error::ErrorMessage() const noexcept
{
    if (const WCHAR *text = knownMessage(hr_))
        return text;
    swprintf_s(unknown_, sizeof unknown_ / sizeof unknown_[0], u"Unknown error 0x%08X",
               static_cast<unsigned>(hr_));
    return unknown_;
}

_bstr_t _com_error::Description() const
{
    return _bstr_t();
}

void _com_issue_error(HRESULT hr)
{
    throw _com_error(hr);
}

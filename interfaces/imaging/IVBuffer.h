/*
 * IVBuffer: a buffer of the imaging framework over a named file mapping, shared between
 * the process that creates it and those that open it by name.
 *
 * Decisions:
 * - Create always makes a new mapping, named after the requested name (or "VB" without one)
 *   followed by "_<process id>_<count>", so two objects never share memory by accident (two
 *   clients asking for "Meta" get two buffers). GetName gives the name others open it by.
 * - SetName opens the existing mapping of that name for reading and writing; a name that no
 *   mapping has answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002).
 * - The whole buffer is mapped once; Map hands out a pointer into it after checking that
 *   (offset, size) lies inside the buffer, so offsets need no alignment. Each Map is paired
 *   with an Unmap of the pointer it gave.
 * - Calls on an object without a buffer (neither created nor named) answer E_UNEXPECTED; a
 *   null out pointer E_POINTER; a range outside the buffer E_INVALIDARG.
 *
 * Thread rule: thread-safe.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/imaging/ImagingIdentifiers.h"

struct IVBuffer : public IUnknown {
    /* Makes a new buffer of ullSize bytes (above 0) for this object, zero-filled; strName may
     * be null or empty. A buffer the object had before is let go. */
    virtual HRESULT STDMETHODCALLTYPE Create(ULONGLONG ullSize, BSTR strName) = 0;
    /* Opens the existing buffer named strName for this object; 0x80070002 when none. */
    virtual HRESULT STDMETHODCALLTYPE SetName(BSTR strName) = 0;
    /* The buffer's name as a new BSTR. */
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR *pstrName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG *pullSize) = 0;
    /* A writable view of ullSize bytes at ullOffset. */
    virtual HRESULT STDMETHODCALLTYPE Map(ULONGLONG ullOffset, ULONGLONG ullSize, BYTE **ppView)
        = 0;
    /* Releases a view Map gave; E_INVALIDARG for any other pointer. */
    virtual HRESULT STDMETHODCALLTYPE Unmap(BYTE *pView) = 0;

protected:
    ~IVBuffer() = default;
};

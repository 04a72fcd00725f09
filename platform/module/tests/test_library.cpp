/*
 * A library for the loader and resource tests, built twice (alpha and beta) with the name in
 * TEST_LIBRARY_NAME. Both embed a resource XML/110 of their own.
 */
#include "platform/module/library.h"
#include "platform/module/resource.h"

extern "C" {

__attribute__((visibility("default"))) const char *testLibraryName()
{
    return TEST_LIBRARY_NAME;
}

/* The size of XML/110 as the library finds it through its own module handle. */
__attribute__((visibility("default"))) DWORD testLibraryOwnResourceSize()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&testLibraryOwnResourceSize), &self))
        return 0;
    return SizeofResource(self, FindResourceW(self, MAKEINTRESOURCEW(110), u"XML"));
}
}

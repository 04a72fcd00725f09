/*
 * The server program of the activation tests: started by COM ("-Embedding"), it serves the
 * bulk class on its main thread's single-threaded apartment until its last object goes.
 */
#include <string_view>

#include "platform/com/objbase.h"
#include "platform/kernel/winuser.h"
#include "platform/rpc/tests/test_bulk.h"

int main(int argc, char **argv)
{
    if (argc < 2 || std::string_view(argv[argc - 1]) != "-Embedding")
        return 64;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    IClassFactory *factory = rpc_test::newBulkFactory(true);
    DWORD cookie = 0;
    const HRESULT hr = CoRegisterClassObject(rpc_test::kBulkClass, factory, CLSCTX_LOCAL_SERVER,
                                             REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
    factory->Release();
    if (FAILED(hr) || FAILED(CoResumeClassObjects()))
        return 2;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

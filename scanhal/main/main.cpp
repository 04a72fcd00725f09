/*
 * The HAL executable's entry: the names from its own file name, the diagnostics sink, COM on
 * the main thread, then a registration switch of the command line, or the start as a service
 * or local server. The exit code is the switch's or the start's result; -1 for a file name
 * without an instance digit.
 */
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/text/utf.h"

#include "foundation/diag/DiagSink.h"

#include "scanhal/module/CZBRHALPQMTServiceModule.h"
#include "scanhal/module/HALCommandLine.h"
#include "scanhal/registration/HALRegistrar.h"

int main(int argc, char **argv)
{
    std::vector<std::u16string> tokens;
    for (int i = 1; i < argc; ++i)
        tokens.push_back(platform::toUtf16(argv[i]));

    CZBRHALPQMTServiceModule module;
    const int init = module.InitFromModuleName();
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    int exitCode = -1;
    if (init == 0) {
        const HALSwitch command = FindHALSwitch(tokens);
        exitCode = command == HALSwitch::None ? module.Start()
                                              : HALRegistrar(module.Instance()).RunSwitch(command);
    }

    StopDiagSink();
    if (SUCCEEDED(com))
        CoUninitialize();
    return exitCode;
}

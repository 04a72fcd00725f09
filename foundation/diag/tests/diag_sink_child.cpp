/*
 * A process with a diagnostics sink, for the multi-process test:
 *
 *     diag_sink_child <company> <application> <feature>
 *
 * Starts the sink, registers the feature and writes its level word, in decimal, to
 * <world>/run/diag_child_<pid>.level each time it changes (replacing the file at once). When
 * <world>/run/diag_child.stop appears it logs one entry "<application> done" for the
 * feature, stops the sink and exits with 0.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "foundation/diag/DiagSink.h"
#include "foundation/logging/CLogInterface.h"

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const std::u16string company = platform::toUtf16(argv[1]);
    const std::u16string application = platform::toUtf16(argv[2]);
    const std::u16string feature = platform::toUtf16(argv[3]);
    const std::filesystem::path run = platform::world::runDir();
    const std::filesystem::path report
        = run / ("diag_child_" + std::to_string(getpid()) + ".level");

    StartDiagSink(company, application);
    auto sink = GetLogInterfacePtr()->Get();
    if (!sink)
        return 3;
    const DWORD *word = sink->GetLevel(feature);
    long reported = -1;
    while (!std::filesystem::exists(run / "diag_child.stop")) {
        const DWORD level = LevelWordLoad(word);
        if (static_cast<long>(level) != reported) {
            const std::filesystem::path temporary = report.string() + ".tmp";
            std::ofstream(temporary) << level;
            std::filesystem::rename(temporary, report);
            reported = level;
        }
        Sleep(10);
    }
    const std::u16string text = application + u" done";
    sink->Log(LOG_ENTRY_INFO, GetCurrentProcessId(), GetCurrentThreadId(), u"00:00:00.000",
              feature.c_str(), text.c_str());
    sink.reset();
    StopDiagSink();
    return 0;
}

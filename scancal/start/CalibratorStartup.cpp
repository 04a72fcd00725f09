/*
 * The calibration tool's start-up: the sink and search path, the Qt application, the
 * command line, the connection, the language, the operation and the dialog.
 */
#include "scancal/start/CalibratorStartup.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>
#include <cstring>
#include <string>

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"

#include "foundation/diag/DiagSink.h"
#include "foundation/logging/LogBlock.h"
#include "foundation/qtui/QtCallPump.h"
#include "foundation/util/MakerSearchPath.h"

#include "scancal/dialog/ZBRScannerCalibrator.h"
#include "scancal/hal/CHALWrapper.h"
#include "scancal/hal/WideText.h"
#include "scancal/start/CalibratorCatalogues.h"
#include "scancal/start/CalibratorLanguage.h"

namespace scancal {

namespace {

/* The process's own log channel. */
class CalibratorLog
{
    DECLARE_LOG_BLOCK(u"");

public:
    CalibratorLog() = default;
    virtual ~CalibratorLog() = default;
    CalibratorLog(const CalibratorLog &) = delete;
    CalibratorLog &operator=(const CalibratorLog &) = delete;

    void NoArguments()
    {
        LOG_ERROR(u"There is no arguments. The symbolyc name of the scanner should be passed "
                  u"as argument.");
    }
    void InitializeFailed(HRESULT hr, const std::u16string &strSymbolicName)
    {
        LOG_ERROR(u"lldWrap.Initialize FAILED hr=%08X. Symbolic name '%s' probably is wrong.", hr,
                  strSymbolicName.c_str());
    }
};

/* The Common Files folder, where the tool's Qt runtime lives. */
bool commonFilesFolder(QString &folder)
{
    // The buffer is zero-filled and MAX_PATH long; any result but S_OK leaves folder untouched,
    // and the run then ends with -2.
    WCHAR path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, path)
        != S_OK)
        return false;
    folder = toQString(path);
    return true;
}

// A refused start returns -1 without showing the dialog; otherwise the dialog is kept above other
// windows, and the event loop's result becomes the exit code.
int RunOperation(CHALWrapper &wrapper)
{
    if (wrapper.StartOperation() != S_OK)
        return ZBRCAL_EXIT_NO_OPERATION;
    ZBRScannerCalibrator dialog(&wrapper);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.show();
    return QApplication::exec();
}

/* The run between the sink's start and its stop. */
int RunWithSink(int argc, char **argv)
{
    CalibratorLog log;
    QString commonFiles;
    if (!commonFilesFolder(commonFiles))
        return ZBRCAL_EXIT_INIT_FAILED;
    // This is set before the QApplication below is created, because that is where the application
    // loads its platform plug-in.
    QCoreApplication::addLibraryPath(commonFiles + QStringLiteral("/Pelmora/QT5.7"));

    /* The toolkit's arguments are the tool's own, whatever the command line says. */
    char name[] = "Pelmora";
    char platformOption[] = "-platformorv";
    char platformValue[] = "windowsorv:dpiawareness=0";
    // The argv copy ends with a null pointer, as argv does, and these locals outlive application,
    // which QApplication requires of its argc and argv.
    char *qtArgv[] = {name, platformOption, platformValue, nullptr};
    int qtArgc = 3;
    QApplication application(qtArgc, qtArgv);

    if (argc < 2) {
        log.NoArguments();
        return ZBRCAL_EXIT_NO_OPERATION;
    }
    // Only exactly "Clean" as the second of exactly two arguments selects cleaning; "X Clean
    // extra" has argc 4 and calibrates.
    const bool bCleaning = argc == 3 && std::strcmp(argv[2], "Clean") == 0;
    const std::u16string strSymbolicName = platform::toUtf16(argv[1]);

    // COM is uninitialised only when this call succeeded (S_FALSE counts too), and only after the
    // inner block has destroyed the wrapper and the pump.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = ZBRCAL_EXIT_OK;
    {
        const foundation::qtui::QtCallPump pump;
        CHALWrapper wrapper(bCleaning);
        const HRESULT hr = wrapper.Initialize(strSymbolicName);
        if (hr != S_OK) {
            log.InitializeFailed(hr, strSymbolicName);
            exitCode = ZBRCAL_EXIT_INIT_FAILED;
        } else {
            // The scanner's letters narrow the locale's language; empty letters accept that
            // language as it stands.
            const QString language = CalibratorLanguage(QLocale::system().name(),
                                                        toQString(wrapper.SupportedLanguages()));
            // The translators live in this branch, so they stay installed through the dialog and
            // are removed when the branch ends.
            QTranslator toolkit;
            QTranslator tool;
            InstallCatalogues(language, toolkit, tool);
            exitCode = RunOperation(wrapper);
            wrapper.UnInitialize();
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return exitCode;
}

} // namespace

int RunCalibrator(int argc, char **argv)
{
    // The sink starts before anything else and stops after RunWithSink returns by any of its
    // returns, so the logs of early exits are still written.
    StartDiagSink(u"Pelmora", u"ZBRScannerCalibrator");
    AddMakerFolderToPath(u"Pelmora2010_ZBRScannerCalibrator");
    const int exitCode = RunWithSink(argc, argv);
    StopDiagSink();
    return exitCode;
}

} // namespace scancal

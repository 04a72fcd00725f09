/*
 * scanpanel.dll as the scanning application meets it: a Qt plug-in loaded by its path from
 * the program folder, whose metadata and one instance answer the host interfaces.
 */
#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>
#include <QWidget>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "interfaces/panel/IOrvModuleBase.h"
#include "interfaces/panel/IOrvModuleCfgPanel.h"
#include "interfaces/panel/IOrvModuleDocPanel.h"
#include "interfaces/panel/IOrvModuleScanner.h"

#include "tests/support/temp_world.h"

TEST(Plugin, LoadsFromTheProgramFolder)
{
    QPluginLoader loader(
        QString::fromStdString((scanstack::test::binDir() / "scanpanel.dll").string()));
    ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
    const QJsonObject metaData = loader.metaData();
    EXPECT_EQ(metaData.value("IID").toString(), "Damsur Orbit Scanner_Qt5Interface");
    EXPECT_EQ(metaData.value("className").toString(), "KPScannerQTModule");
    EXPECT_EQ(metaData.value("version").toInt(), QT_VERSION & 0xFFFF00);
    EXPECT_TRUE(metaData.value("MetaData").isObject());
    EXPECT_TRUE(metaData.value("MetaData").toObject().isEmpty());

    QPointer<QObject> module = loader.instance();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(loader.instance(), module) << "one plug-in object";
    auto *panels = qobject_cast<IOrvModuleCfgPanel *>(module);
    ASSERT_NE(panels, nullptr);
    EXPECT_NE(qobject_cast<IOrvModuleBase *>(module), nullptr);
    EXPECT_NE(qobject_cast<IOrvModuleScanner *>(module), nullptr);
    EXPECT_NE(qobject_cast<IOrvModuleDocPanel *>(module), nullptr);
    EXPECT_NE(panels->getCfgPanelUI(0), nullptr);
    EXPECT_EQ(panels->getCfgPanelUI(1), nullptr);
    EXPECT_EQ(qobject_cast<IOrvModuleScanner *>(module)->getModelName(),
              QString::fromUtf8("Damsur\u00ae Orbit Scanner"));

    /* The host deletes the object before its application goes; the next request makes a new
     * one. */
    delete module.data();
    EXPECT_TRUE(module.isNull());
    QObject *again = loader.instance();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(qobject_cast<IOrvModuleCfgPanel *>(again), nullptr);
    delete again;
}

/* The plug-in class is exported whole: its logging block's operations, defined in the class
 * body, are in the dynamic symbol table beside its other members; other classes' are not. */
TEST(Plugin, ExportsTheWholePluginClass)
{
    const std::string path = (scanstack::test::binDir() / "scanpanel.dll").string();
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const struct {
        const char *symbol;
        bool exported;
    } cases[] = {
        {"_ZN17KPScannerQTModule13SetLogObject2EP16CLogInterfacePtr", true},
        {"_ZNK17KPScannerQTModule12GetLogObjectEv", true},
        {"_ZNK17KPScannerQTModule15_getFeatureFlagEv", true},
        {"_ZNK17KPScannerQTModule12_LogFmtErrorEPKDsz", true},
        {"_ZN17KPScannerQTModule13DoMaintenanceEb", true},
        {"_ZN22CKPScannerQTModuleBase13SetLogObject2EP16CLogInterfacePtr", true},
        {"_ZN8LogBlock12setLogObjectEP16CLogInterfacePtr", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dlsym(library, c.symbol) != nullptr, c.exported) << c.symbol;
    dlclose(library);
}

/*
 * QMfcApp: an application object only for a host without one, and only its own removed.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "interfaces/qtwinmigrate/qmfcapp.h"

namespace {

TEST(QMfcApp, CreatesAndRemovesTheApplicationOfAHostWithout)
{
    // This test needs a process without an application object.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // A second round shows that unplugInstance leaves room for a fresh application object.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(QMfcApp::pluginInstance(nullptr));
        EXPECT_NE(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr);
        EXPECT_FALSE(QMfcApp::pluginInstance(nullptr)) << "one exists now";
        QMfcApp::unplugInstance();
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
}

TEST(QMfcApp, LeavesTheHostsOwnApplicationAlone)
{
    int argc = 1;
    char name[] = "host";
    char *argv[] = {name, nullptr};
    QApplication host(argc, argv);
    EXPECT_FALSE(QMfcApp::pluginInstance(nullptr));
    // It must not delete an application it did not create; host stays the instance.
    QMfcApp::unplugInstance();
    EXPECT_EQ(QCoreApplication::instance(), &host);
}

} // namespace

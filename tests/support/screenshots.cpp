#include "tests/support/screenshots.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <filesystem>

namespace scanstack::test {

std::string saveScreenshot(QWidget &widget, const std::string &name)
{
    const std::filesystem::path folder = SCANSTACK_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    QApplication::processEvents();
    widget.grab().save(QString::fromStdString(path), "PNG");
    return path;
}

} // namespace scanstack::test

/*
 * Draws the panel's pictures at build time: draw_pictures <folder> writes PQMT.png,
 * CalibratePQMT.png, AppIcon2.png, QNConnector.png, QNLogo.png, Set.png and Reset.png.
 * Plain shapes only, so no font or platform plug-in is needed.
 */
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

// The palette shared by every picture; kSlot serves for the feed slot, the sheet's bands, the
// cable, the contact windows and the outline of the calibration sheet.
const QColor kBody(0x4a, 0x55, 0x63);
const QColor kBodyLight(0x8a, 0x96, 0xa3);
const QColor kSlot(0x22, 0x27, 0x2e);
const QColor kPaper(0xfa, 0xfa, 0xf7);
const QColor kAccent(0x1e, 0x88, 0xe5);
const QColor kGreen(0x2e, 0x9d, 0x4a);

using Painting = std::function<void(QPainter &)>;

// Paints onto a transparent image and ends the painter before saving. It returns false when the
// PNG cannot be written, for example into a missing folder.
bool draw(const QString &path, int width, int height, const Painting &paint)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return image.save(path, "PNG");
}

// Drawn in a 240 by 160 box. The tray (y 20 to 70) is painted first and the body (y 66 to 140)
// over it, so the body hides the tray's bottom edge. The output tray hangs just below the body, at
// y 140 to 150.
void drawScanner(QPainter &p)
{
    // Input tray with a sheet, the body, the feed slot, the output tray.
    p.setPen(Qt::NoPen);
    p.setBrush(kBodyLight);
    p.drawPolygon(QPolygonF({{50, 70}, {190, 70}, {170, 20}, {70, 20}}));
    p.setBrush(kPaper);
    p.setPen(QPen(kBodyLight.darker(130), 1.5));
    p.drawPolygon(QPolygonF({{72, 68}, {168, 68}, {152, 28}, {88, 28}}));
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(30, 66, 180, 74), 14, 14);
    p.setBrush(kSlot);
    p.drawRoundedRect(QRectF(56, 76, 128, 8), 4, 4);
    p.setBrush(kBodyLight);
    p.drawRoundedRect(QRectF(60, 140, 120, 10), 4, 4);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(186, 118), 6, 6);
}

// The sheet spans x 86 to 154 and y 4 to 76 and is drawn over the scanner's top. The four bands
// are 8 wide at x 90, 106, 122 and 138, and each runs 60 high from y 10.
void drawCalibrationSheet(QPainter &p)
{
    // A target sheet with black and white bands, entering the slot.
    const QRectF sheet(86, 4, 68, 72);
    p.setPen(QPen(kSlot, 1.5));
    p.setBrush(kPaper);
    p.drawRect(sheet);
    p.setPen(Qt::NoPen);
    p.setBrush(kSlot);
    for (int band = 0; band < 4; ++band)
        p.drawRect(QRectF(sheet.left() + 4 + band * 16, sheet.top() + 6, 8, sheet.height() - 12));
}

// The sheet (y 10 to 46) is drawn before the scanner body (y 38 to 54), so the body covers its
// lower end.
void drawAppIcon(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(kPaper);
    p.drawRect(QRectF(18, 10, 28, 36));
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(8, 38, 48, 16), 4, 4);
    p.setBrush(kSlot);
    p.drawRect(QRectF(14, 42, 36, 3));
}

// The grip starts 4 left of the cable's end, and the shell joins the grip at x 94; the windows sit
// at x 108 and 124 inside the shell.
void drawConnector(QPainter &p)
{
    // A USB plug: cable, grip, metal shell with its two contact windows.
    p.setPen(Qt::NoPen);
    p.setBrush(kSlot);
    p.drawRoundedRect(QRectF(10, 52, 44, 16), 6, 6);
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(50, 40, 44, 40), 6, 6);
    p.setBrush(kBodyLight);
    p.drawRect(QRectF(94, 44, 46, 32));
    p.setBrush(kSlot);
    p.drawRect(QRectF(108, 52, 8, 6));
    p.drawRect(QRectF(124, 52, 8, 6));
}

// The orbit is centred on the planet at (80, 50), with half-axes of 72 and 24; the moon at (140,
// 38) sits near the orbit's right side.
void drawLogo(QPainter &p)
{
    // A planet and its orbit.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAccent, 6));
    p.drawEllipse(QRectF(8, 26, 144, 48));
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    p.drawEllipse(QPointF(80, 50), 26, 26);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(140, 38), 8, 8);
}

void drawSet(QPainter &p)
{
    p.setPen(QPen(kGreen, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
}

// Angles are in sixteenths of a degree. The arc starts at the top and turns 270 degrees
// anticlockwise, leaving the top-right quarter open. The triangle, pointing right, sits at the
// arc's starting point (8, 3).
void drawReset(QPainter &p)
{
    // Three quarters of a circle and its arrow head.
    p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPolygon(QPolygonF({{8, 0.5}, {12, 3}, {8, 5.5}}));
}

} // namespace

int main(int argc, char **argv)
{
    // Exits with 2 on wrong usage, 1 at the first picture that cannot be written (earlier files
    // stay written), and 0 when all seven are written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    struct Picture {
        const char *name;
        int width;
        int height;
        Painting paint;
    };
    const Picture pictures[] = {
        {"PQMT.png", 240, 160, drawScanner},
        {"CalibratePQMT.png", 240, 160,
         [](QPainter &p) {
             // The scanner is drawn first so the calibration sheet lies over the body's top, at
             // the same 240 by 160 size as PQMT.png.
             drawScanner(p);
             drawCalibrationSheet(p);
         }},
        {"AppIcon2.png", 64, 64, drawAppIcon},
        {"QNConnector.png", 150, 120, drawConnector},
        {"QNLogo.png", 160, 100, drawLogo},
        {"Set.png", 16, 16, drawSet},
        {"Reset.png", 16, 16, drawReset},
    };
    for (const Picture &picture : pictures) {
        if (!draw(folder.filePath(picture.name), picture.width, picture.height, picture.paint)) {
            std::fprintf(stderr, "draw_pictures: cannot write %s\n", picture.name);
            return 1;
        }
    }
    return 0;
}

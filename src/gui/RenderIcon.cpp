// SPDX-License-Identifier: GPL-2.0-or-later
// Build tool: draws an SVG picture into square PNG files, one per size.
//
//   kolmo-render-icon picture.svg out-folder 16 32 48 ...
//
// writes out-folder/<size>x<size>/apps/<picture name>.png (the icon theme's layout).
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Sizes are drawn in the order given and the first failure ends the run, so files written before
// it stay on disk. Exit code 2 means bad arguments, 1 a picture that cannot be read or a file that
// cannot be written.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kolmo-render-icon picture.svg out-folder size...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "kolmo-render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName() + ".png";
    for (int k = 3; k < argc; ++k) {
        // toInt gives 0 for text that is no number, so the one test below catches words, zero and
        // negatives.
        const int size = QString::fromLocal8Bit(argv[k]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "kolmo-render-icon: %s is no size\n", argv[k]);
            return 2;
        }
        // One arg call fills both %2 marks: folder out and size 16 give out/16x16/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels.
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter);
        }
        if (!QDir().mkpath(folder) || !image.save(folder + "/" + name, "PNG")) {
            std::fprintf(stderr, "kolmo-render-icon: cannot write %s\n", qPrintable(folder + "/" + name));
            return 1;
        }
    }
    return 0;
}

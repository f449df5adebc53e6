// Writes the program icon as PNG files for the desktop's icon theme:
// icon_png OUT_DIR SIZE... writes OUT_DIR/plaudo-SIZE.png for each size. A
// size that the icon has is written as drawn; any other is scaled from the
// largest image (by whole pixels where the size is a multiple of it).
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "platform/resources.h"
#include "ui/resource.h"

namespace {

QImage ToImage(const plat::IconImage& image) {
    QImage png(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) png.setPixel(x, y, image.pixels[y * image.width + x]);
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    const plat::IconTemplate* icon = plat::FindIconTemplate(IDI_APPICON);
    if (!icon || icon->imageCount == 0) {
        std::fprintf(stderr, "icon %d not found in the resources\n", IDI_APPICON);
        return 1;
    }
    const plat::IconImage* largest = &icon->images[0];
    for (int i = 1; i < icon->imageCount; ++i)
        if (icon->images[i].width > largest->width) largest = &icon->images[i];

    for (int arg = 2; arg < argc; ++arg) {
        int size = std::atoi(argv[arg]);
        if (size <= 0) {
            std::fprintf(stderr, "bad size %s\n", argv[arg]);
            return 2;
        }
        QImage png;
        for (int i = 0; i < icon->imageCount; ++i)
            if (icon->images[i].width == size && icon->images[i].height == size) png = ToImage(icon->images[i]);
        if (png.isNull()) {
            Qt::TransformationMode mode =
                size % largest->width == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
            png = ToImage(*largest).scaled(size, size, Qt::IgnoreAspectRatio, mode);
        }
        QString path = QString("%1/plaudo-%2.png").arg(argv[1]).arg(size);
        if (!png.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}

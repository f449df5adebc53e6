// Renders the program's icon from its one drawing, resources/plaudo.svg.
//
//   icon_render png SVG OUT_DIR SIZE...
//       writes OUT_DIR/plaudo-SIZE.png for each size (the desktop's icon theme)
//   icon_render source SVG OUT_FILE SIZE...
//       writes the images as C++ pixel data (resources/icon_images.inc, which
//       the window icon and the Windows icon are built from)
//
// The drawing is rendered by the toolkit's SVG renderer onto a transparent
// image; the same input gives the same pixels on every run.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The drawing at size × size pixels: 32-bit ARGB, not premultiplied.
QImage Render(QSvgRenderer& drawing, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawing.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    // Undone here in whole numbers rather than by the toolkit's conversion,
    // whose processor-specific variants may round differently.
    QImage plain(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(plain.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const unsigned a = qAlpha(from[x]);
            auto channel = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
            to[x] = qRgba(channel(qRed(from[x])), channel(qGreen(from[x])), channel(qBlue(from[x])), a);
        }
    }
    return plain;
}

std::string SourceOf(QSvgRenderer& drawing, const std::vector<int>& sizes) {
    std::string out =
        "// The program's icon as pixel data: 32-bit ARGB, rows top-down, one\n"
        "// array per size. Made from resources/plaudo.svg by packaging/icon_render.cpp\n"
        "// (cmake --build BUILD --target update_icon_images); do not edit.\n";
    char cell[16];
    for (int size : sizes) {
        QImage image = Render(drawing, size);
        std::snprintf(cell, sizeof cell, "%d", size);
        out += "\nconstexpr std::uint32_t kIcon" + std::string(cell) + "[" + cell + " * " + cell + "] = {\n";
        for (int y = 0; y < size; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size; ++x) {
                out += (x % 8 == 0) ? "    " : " ";
                std::snprintf(cell, sizeof cell, "0x%08Xu,", static_cast<unsigned>(row[x]));
                out += cell;
                if (x % 8 == 7 || x == size - 1) out += "\n";
            }
        }
        out += "};\n";
    }
    return out;
}

int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s png SVG OUT_DIR SIZE...\n       %s source SVG OUT_FILE SIZE...\n", program,
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return Usage(argv[0]);
    const std::string mode = argv[1];
    if (mode != "png" && mode != "source") return Usage(argv[0]);

    std::vector<int> sizes;
    for (int arg = 4; arg < argc; ++arg) {
        char* end = nullptr;
        long size = std::strtol(argv[arg], &end, 10);
        if (*end != '\0' || size <= 0 || size > 1024) {
            std::fprintf(stderr, "bad size %s\n", argv[arg]);
            return 2;
        }
        sizes.push_back(static_cast<int>(size));
    }

    QSvgRenderer drawing(QString::fromLocal8Bit(argv[2]));
    if (!drawing.isValid()) {
        std::fprintf(stderr, "cannot read the drawing %s\n", argv[2]);
        return 1;
    }

    if (mode == "png") {
        for (int size : sizes) {
            QString path = QString("%1/plaudo-%2.png").arg(QString::fromLocal8Bit(argv[3])).arg(size);
            if (!Render(drawing, size).save(path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
                return 1;
            }
        }
        return 0;
    }

    const std::string source = SourceOf(drawing, sizes);
    QFile file(QString::fromLocal8Bit(argv[3]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(source.data(), static_cast<qint64>(source.size())) != static_cast<qint64>(source.size()) ||
        !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

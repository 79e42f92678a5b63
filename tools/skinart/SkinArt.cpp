// Draws the skin's bitmaps and palette at build time: every picture is made here from shapes,
// mapped onto the 216-colour palette "IDP_WHITE" and written as an 8-bit bitmap file, with a
// list of them for the resource compiler.
#include <algorithm>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const int kLevels[6] = {255, 204, 153, 102, 51, 0};

std::vector<QRgb> Palette() {
    std::vector<QRgb> p;
    for (int r : kLevels)
        for (int g : kLevels)
            for (int b : kLevels)
                p.push_back(qRgb(r, g, b));
    return p;
}

// Palette colours by their six levels 0..5 (0 = 255, 5 = 0).
QColor C(int r, int g, int b) {
    return QColor(kLevels[r], kLevels[g], kLevels[b]);
}

const QColor kWhite = C(0, 0, 0), kBlack = C(5, 5, 5), kSky = C(2, 1, 0), kGrass = C(3, 1, 4),
             kWall = C(0, 1, 2), kRoof = C(1, 4, 5), kWood = C(2, 3, 4), kDarkWood = C(3, 4, 5),
             kYellow = C(0, 0, 3), kRed = C(1, 5, 5), kGreen = C(4, 2, 4), kBlue = C(5, 3, 1),
             kGrey = C(2, 2, 2), kDarkGrey = C(3, 3, 3), kLightGrey = C(1, 1, 1), kOrange = C(0, 2, 5),
             kNavy = C(5, 5, 3), kPale = C(0, 0, 1);

std::string g_outDir;
std::vector<std::string> g_list;

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += (char)((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}

// Nearest palette colour; the pictures are drawn in palette colours, so this only settles the
// edges of text.
uint8_t Nearest(QRgb c, const std::vector<QRgb>& pal) {
    int best = 0;
    long bestD = -1;
    for (size_t i = 0; i < pal.size(); ++i) {
        long dr = qRed(pal[i]) - qRed(c), dg = qGreen(pal[i]) - qGreen(c), db = qBlue(pal[i]) - qBlue(c);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = (int)i;
        }
    }
    return (uint8_t)best;
}

void WriteBitmap(int id, const QImage& src) {
    static const std::vector<QRgb> pal = Palette();
    QImage img = src.convertToFormat(QImage::Format_RGB32);
    int w = img.width(), h = img.height();
    int stride = (w + 3) / 4 * 4;
    std::string pixels;
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            pixels += (char)Nearest(line[x], pal);
        pixels.append((size_t)(stride - w), '\0');
    }
    std::string table;
    for (QRgb c : pal) {
        table += (char)qBlue(c);
        table += (char)qGreen(c);
        table += (char)qRed(c);
        table += '\0';
    }
    std::string out = "BM";
    uint32_t off = 14 + 40 + (uint32_t)table.size();
    Put32(out, off + (uint32_t)pixels.size());
    Put32(out, 0);
    Put32(out, off);
    Put32(out, 40);
    Put32(out, (uint32_t)w);
    Put32(out, (uint32_t)h);
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0);
    Put32(out, (uint32_t)pixels.size());
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, (uint32_t)pal.size());
    Put32(out, 0);
    out += table + pixels;
    std::string name = "bmp" + std::to_string(id) + ".bmp";
    std::ofstream(g_outDir + "/" + name, std::ios::binary) << out;
    g_list.push_back("Bitmap #" + std::to_string(id) + " " + name);
}

void WritePalette() {
    std::string out(1, (char)216);
    for (QRgb c : Palette()) {
        out += (char)qRed(c);
        out += (char)qGreen(c);
        out += (char)qBlue(c);
    }
    std::ofstream(g_outDir + "/IDP_WHITE.pal", std::ios::binary) << out;
    g_list.push_back("Palette IDP_WHITE IDP_WHITE.pal");
}

QImage Canvas(int w, int h, QColor fill) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

QFont Font(int px, bool bold = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// ---- message-box pictures, 48 x 48 on white

void Disc(QPainter& p, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRect(2, 2, 44, 44));
}

void Glyph(QPainter& p, const QString& s, QColor c, int px = 30) {
    p.setPen(c);
    p.setFont(Font(px, true));
    p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, s);
}

void MessagePictures() {
    auto make = [](int id, auto draw) {
        QImage img = Canvas(48, 48, kWhite);
        QPainter p(&img);
        draw(p);
        p.end();
        WriteBitmap(id, img);
    };
    make(234, [](QPainter& p) {
        Disc(p, kBlue);
        Glyph(p, "i", kWhite);
    });
    make(227, [](QPainter& p) {
        // A raised hand: stop and think.
        p.setPen(Qt::NoPen);
        p.setBrush(kOrange);
        p.drawRoundedRect(QRect(12, 18, 24, 26), 6, 6);
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRect(12 + i * 6, 4 + (i == 0 || i == 3 ? 4 : 0), 5, 20), 2, 2);
        p.drawRoundedRect(QRect(34, 22, 8, 14), 3, 3);
    });
    make(228, [](QPainter& p) {
        Disc(p, kGreen);
        Glyph(p, "?", kWhite);
    });
    make(233, [](QPainter& p) {
        Disc(p, kGreen);
        p.setPen(QPen(kWhite, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygon({QPoint(13, 25), QPoint(21, 33), QPoint(35, 16)}));
    });
    make(235, [](QPainter& p) {
        // An hourglass.
        p.setPen(QPen(kDarkWood, 3));
        p.drawLine(12, 5, 36, 5);
        p.drawLine(12, 43, 36, 43);
        p.setPen(QPen(kBlack, 2));
        p.setBrush(kPale);
        p.drawPolygon(QPolygon(
            {QPoint(14, 7), QPoint(34, 7), QPoint(25, 24), QPoint(34, 41), QPoint(14, 41), QPoint(23, 24)}));
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        p.drawPolygon(QPolygon({QPoint(18, 12), QPoint(30, 12), QPoint(24, 22)}));
        p.drawPolygon(QPolygon({QPoint(16, 40), QPoint(32, 40), QPoint(24, 32)}));
    });
    make(245, [](QPainter& p) {
        // A contract with a seal.
        p.setPen(QPen(kBlack, 2));
        p.setBrush(kWhite);
        p.drawRect(QRect(9, 4, 30, 40));
        p.setPen(QPen(kGrey, 2));
        for (int y = 12; y <= 28; y += 6)
            p.drawLine(14, y, 34, y);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRect(24, 31, 11, 11));
    });
    make(246, [](QPainter& p) {
        // A moving box.
        p.setPen(QPen(kDarkWood, 2));
        p.setBrush(kWood);
        p.drawRect(QRect(6, 16, 36, 26));
        p.drawPolygon(QPolygon({QPoint(6, 16), QPoint(14, 6), QPoint(34, 6), QPoint(42, 16)}));
        p.drawLine(24, 16, 24, 42);
    });
    make(247, [](QPainter& p) {
        p.setPen(QPen(kBlack, 2));
        p.setBrush(kYellow);
        p.drawPolygon(QPolygon({QPoint(24, 3), QPoint(46, 44), QPoint(2, 44)}));
        p.setPen(kBlack);
        p.setFont(Font(28, true));
        p.drawText(QRect(0, 12, 48, 34), Qt::AlignCenter, "!");
    });
    make(248, [](QPainter& p) {
        Disc(p, kRed);
        p.setPen(QPen(kWhite, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(15, 15, 33, 33);
        p.drawLine(33, 15, 15, 33);
    });
}

// ---- the progress bar: the full bar above the empty one, 195 x 12 each

void ProgressBar() {
    QImage img = Canvas(195, 24, kWhite);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, 195, 12), kBlue);
    p.fillRect(QRect(0, 0, 195, 3), C(4, 2, 0));
    p.setPen(kNavy);
    p.drawRect(QRect(0, 0, 194, 11));
    p.fillRect(QRect(0, 12, 195, 12), kLightGrey);
    p.setPen(kDarkGrey);
    p.drawRect(QRect(0, 12, 194, 11));
    p.end();
    WriteBitmap(200, img);
}

// ---- the splash picture

// The about box writes its three lines from y 146 down (skin points 57362, 57363, 57945), so the
// picture keeps that strip plain grass and puts the title above the house.
void Splash() {
    QImage img = Canvas(320, 200, kSky);
    QPainter p(&img);
    p.fillRect(QRect(0, 142, 320, 58), kGrass);
    p.setPen(Qt::NoPen);
    p.setBrush(kRoof);
    p.drawPolygon(QPolygon({QPoint(90, 90), QPoint(160, 50), QPoint(230, 90)}));
    p.setBrush(kWall);
    p.drawRect(QRect(102, 90, 116, 52));
    p.setPen(kNavy);
    p.setFont(Font(24, true));
    p.drawText(QRect(0, 6, 320, 40), Qt::AlignCenter, "Sirkanto");
    p.end();
    WriteBitmap(102, img);
}

// ---- the house screen: background, and the parts of a flat's window

// The spots of the house picture; the scene answers them by these rectangles.
void HouseBackground() {
    QImage img = Canvas(642, 482, kSky);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrass);
    p.drawRect(QRect(0, 392, 642, 90));
    // Clouds and the sun.
    p.setBrush(kWhite);
    p.drawEllipse(QRect(180, 14, 70, 26));
    p.drawEllipse(QRect(210, 6, 60, 30));
    p.setBrush(kYellow);
    p.drawEllipse(QRect(400, 12, 44, 44));
    // The house.
    p.setBrush(kRoof);
    p.drawPolygon(QPolygon({QPoint(14, 170), QPoint(321, 62), QPoint(628, 170)}));
    p.setBrush(kWall);
    p.drawRect(QRect(30, 170, 582, 222));
    p.setBrush(kDarkWood);
    p.drawRect(QRect(30, 386, 582, 6));
    // The exit door in the upper left corner.
    p.setBrush(kDarkWood);
    p.drawRoundedRect(QRect(14, 14, 50, 96), 8, 8);
    p.setBrush(kWood);
    p.drawRoundedRect(QRect(19, 19, 40, 86), 6, 6);
    p.setBrush(kYellow);
    p.drawEllipse(QRect(50, 60, 6, 6));
    // The zurrog, a bird that carries the mail, beside it.
    p.setBrush(kBlue);
    p.drawEllipse(QRect(80, 40, 44, 30));
    p.drawEllipse(QRect(112, 30, 22, 20));
    p.setBrush(kOrange);
    p.drawPolygon(QPolygon({QPoint(133, 38), QPoint(144, 42), QPoint(133, 45)}));
    p.setBrush(kNavy);
    p.drawPolygon(QPolygon({QPoint(88, 48), QPoint(104, 26), QPoint(110, 50)}));
    p.setBrush(kWhite);
    p.drawRect(QRect(92, 66, 18, 12));
    p.setPen(kGrey);
    p.drawLine(92, 66, 101, 73);
    p.drawLine(110, 66, 101, 73);
    p.setPen(Qt::NoPen);
    // The "HUX" sign and the help figure on the right.
    p.setBrush(kNavy);
    p.drawRoundedRect(QRect(474, 34, 76, 40), 6, 6);
    p.setPen(kYellow);
    p.setFont(Font(24, true));
    p.drawText(QRect(474, 34, 76, 40), Qt::AlignCenter, "HUX");
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRect(572, 24, 44, 44));
    p.drawRoundedRect(QRect(570, 66, 48, 50), 10, 10);
    p.setPen(kWhite);
    p.setFont(Font(30, true));
    p.drawText(QRect(572, 24, 44, 44), Qt::AlignCenter, "?");
    p.setPen(Qt::NoPen);
    // The mailbox on a post, the tips bulb and the cat on the grass.
    p.setBrush(kDarkWood);
    p.drawRect(QRect(318, 432, 6, 40));
    p.setBrush(kRed);
    p.drawRoundedRect(QRect(300, 404, 42, 32), 6, 6);
    p.setBrush(kBlack);
    p.drawRect(QRect(308, 414, 26, 4));
    p.setBrush(kYellow);
    p.drawEllipse(QRect(446, 414, 28, 30));
    p.setBrush(kGrey);
    p.drawRect(QRect(453, 442, 14, 10));
    p.setBrush(kDarkGrey);
    p.drawEllipse(QRect(528, 426, 46, 36));
    p.drawEllipse(QRect(556, 410, 26, 24));
    p.drawPolygon(QPolygon({QPoint(558, 414), QPoint(560, 402), QPoint(566, 411)}));
    p.drawPolygon(QPolygon({QPoint(572, 411), QPoint(578, 402), QPoint(580, 414)}));
    p.setPen(QPen(kDarkGrey, 4));
    p.drawLine(530, 450, 512, 432);
    p.end();
    WriteBitmap(3000, img);

    // The flag of the mailbox, up when letters were posted.
    QImage flag = Canvas(12, 22, kSky);
    QPainter f(&flag);
    f.fillRect(QRect(0, 0, 3, 22), kBlack);
    f.fillRect(QRect(3, 0, 9, 8), kYellow);
    f.end();
    WriteBitmap(3001, flag);
}

// A flat's window, 100 x 160: the lamp at the top, the door, the name plate, the letterbox.
void FlatParts() {
    auto door = [](bool occupied) {
        QImage img = Canvas(100, 160, kWall);
        QPainter p(&img);
        p.setPen(Qt::NoPen);
        p.setBrush(kDarkWood);
        p.drawRect(QRect(18, 34, 64, 124));
        p.setBrush(occupied ? kWood : kLightGrey);
        p.drawRect(QRect(22, 38, 56, 120));
        p.setBrush(kYellow);
        p.drawEllipse(QRect(66, 98, 7, 7));
        if (!occupied) {
            p.setPen(QPen(kDarkGrey, 3));
            p.drawLine(30, 60, 70, 100);
            p.drawLine(70, 60, 30, 100);
        } else {
            // The name plate: a sign across the door's top, wide enough for a name.
            p.setBrush(kPale);
            p.setPen(QPen(kBlack, 1));
            p.drawRect(QRect(6, 40, 88, 18));
        }
        p.end();
        return img;
    };
    WriteBitmap(3010, door(false));
    WriteBitmap(3011, door(true));
    // The lamp, out and lit, one above the other.
    QImage lamp = Canvas(30, 60, kWall);
    QPainter l(&lamp);
    for (int i = 0; i < 2; ++i) {
        l.setPen(Qt::NoPen);
        l.setBrush(kBlack);
        l.drawRect(QRect(13, i * 30, 4, 6));
        l.setBrush(i ? kYellow : kDarkGrey);
        l.drawEllipse(QRect(5, i * 30 + 6, 20, 20));
    }
    l.end();
    WriteBitmap(3012, lamp);
    // The letterbox, empty and holding mail.
    QImage box = Canvas(34, 40, kWall);
    QPainter b(&box);
    for (int i = 0; i < 2; ++i) {
        b.setPen(QPen(kBlack, 1));
        b.setBrush(kGreen);
        b.drawRect(QRect(1, i * 20 + 1, 31, 17));
        b.setBrush(kBlack);
        b.drawRect(QRect(6, i * 20 + 5, 21, 3));
        if (i) {
            b.setBrush(kWhite);
            b.drawRect(QRect(9, 20 + 1, 15, 6));
        }
    }
    b.end();
    WriteBitmap(3013, box);
}

// ---- the transfer screen's pieces

void TransferParts() {
    // Background strips: one heightened at row 100, one widened at column 200.
    QImage vert = Canvas(642, 200, kSky);
    QPainter v(&vert);
    v.fillRect(QRect(0, 0, 642, 40), kNavy);
    v.fillRect(QRect(0, 160, 642, 40), kGrass);
    v.end();
    WriteBitmap(195, vert);
    QImage horz = Canvas(400, 60, kSky);
    QPainter h(&horz);
    h.fillRect(QRect(0, 0, 400, 8), kNavy);
    h.fillRect(QRect(0, 52, 400, 8), kGrass);
    h.end();
    WriteBitmap(196, horz);
    // The lamps: normal, pressed, lit and off, 40 x 40 each, two lamp images side by side.
    QImage lamps = Canvas(80, 160, kSky);
    QPainter l(&lamps);
    QColor lit[2] = {kGreen, kRed};
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r) {
            QRect cell(c * 40 + 4, r * 40 + 4, 32, 32);
            l.setPen(QPen(kBlack, 2));
            l.setBrush(r == 3 ? kGrey : r == 2 ? kYellow : lit[c]);
            if (r == 1)
                cell.translate(1, 1);
            l.drawEllipse(cell);
        }
    l.end();
    WriteBitmap(187, lamps);
    // The self-drawn scroll bars: 3 x 2 cells of 16 pixels. Columns: up arrow, down arrow,
    // thumb; the arrows' lower row is their pressed look, drawn one pixel down and right.
    for (int id : {290, 291}) {
        QImage bar = Canvas(48, 32, kLightGrey);
        QPainter b(&bar);
        QColor arrow = id == 290 ? kNavy : kDarkWood;
        b.setPen(Qt::NoPen);
        for (int pressed = 0; pressed < 2; ++pressed) {
            int d = pressed, y = 16 * pressed;
            b.fillRect(QRect(0, y, 32, 16), pressed ? kGrey : kLightGrey);
            b.setBrush(arrow);
            b.drawPolygon(
                QPolygon({QPoint(3 + d, y + 11 + d), QPoint(8 + d, y + 4 + d), QPoint(13 + d, y + 11 + d)}));
            b.drawPolygon(
                QPolygon({QPoint(19 + d, y + 4 + d), QPoint(24 + d, y + 11 + d), QPoint(29 + d, y + 4 + d)}));
        }
        b.fillRect(QRect(32, 0, 16, 32), kPale);
        b.fillRect(QRect(32, 0, 16, 2), arrow);
        b.fillRect(QRect(32, 30, 16, 2), arrow);
        for (int y = 4; y < 22; y += 3)
            b.fillRect(QRect(36, y, 8, 1), arrow);
        b.end();
        WriteBitmap(id, bar);
    }
}

// The folder screen's button strip, 642 x 72, widened at column 400: the door out, then reading,
// writing, the address book, searching, the information service and the helper.
void FolderStrip() {
    QImage img = Canvas(642, 72, C(1, 2, 3));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 68, 642, 4), kDarkWood);
    const int lefts[7] = {6, 72, 138, 204, 270, 336, 576};
    const char* const labels[7] = {"Kij\u00e1rat", "Olvas", "\u00cdr",       "Notesz",
                                   "Keres",        "Info",  "S\u00fag\u00f3"};
    p.setFont(Font(13, true));
    for (int i = 0; i < 7; ++i) {
        QRect r(lefts[i], 6, 60, 60);
        p.setPen(QPen(kDarkWood, 1));
        p.setBrush(i == 0 ? kDarkWood : C(0, 0, 1));
        p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 4, 4);
        QPointF c(r.center().x() + 0.5, r.top() + 22);
        p.setPen(QPen(i == 0 ? kWhite : kBlack, 2));
        p.setBrush(Qt::NoBrush);
        switch (i) {
        case 0: // a door ajar
            p.setBrush(kWood);
            p.drawRect(QRectF(c.x() - 9, c.y() - 14, 18, 28));
            p.setBrush(kYellow);
            p.drawEllipse(QPointF(c.x() + 5, c.y() + 1), 2, 2);
            break;
        case 1: // glasses
            p.drawEllipse(QPointF(c.x() - 9, c.y()), 7, 6);
            p.drawEllipse(QPointF(c.x() + 9, c.y()), 7, 6);
            p.drawLine(QPointF(c.x() - 2, c.y() - 1), QPointF(c.x() + 2, c.y() - 1));
            break;
        case 2: // a pen on a sheet
            p.setBrush(kWhite);
            p.drawRect(QRectF(c.x() - 10, c.y() - 13, 18, 24));
            p.setPen(QPen(kBlue, 3));
            p.drawLine(QPointF(c.x() - 4, c.y() + 8), QPointF(c.x() + 12, c.y() - 12));
            break;
        case 3: // a notebook with its rings
            p.setBrush(kRed);
            p.drawRect(QRectF(c.x() - 10, c.y() - 13, 20, 26));
            for (int k = -9; k <= 9; k += 6)
                p.drawLine(QPointF(c.x() - 13, c.y() + k), QPointF(c.x() - 7, c.y() + k));
            break;
        case 4: // a magnifying glass
            p.drawEllipse(QPointF(c.x() - 3, c.y() - 3), 8, 8);
            p.setPen(QPen(kDarkWood, 4));
            p.drawLine(QPointF(c.x() + 3, c.y() + 3), QPointF(c.x() + 11, c.y() + 11));
            break;
        case 5: // the information lady: a face with a bun
            p.setBrush(kPale);
            p.drawEllipse(QPointF(c.x(), c.y() + 2), 9, 10);
            p.setBrush(kGrey);
            p.drawEllipse(QPointF(c.x(), c.y() - 11), 5, 4);
            break;
        default: // the helper's question mark
            p.setFont(Font(26, true));
            p.setPen(kBlue);
            p.drawText(QRectF(c.x() - 15, c.y() - 17, 30, 34), Qt::AlignCenter, QStringLiteral("?"));
            p.setFont(Font(13, true));
            break;
        }
        p.setPen(i == 0 ? kWhite : kBlack);
        p.drawText(QRect(r.left(), r.bottom() - 20, r.width(), 18), Qt::AlignCenter,
                   QString::fromUtf8(labels[i]));
    }
    p.end();
    WriteBitmap(193, img);
}

// ---- the folder screen's pieces

void FolderParts() {
    // The paper under the lists and the reading body, tiled downwards. A list wider than the
    // paper centres it between white margins and rules its rows itself, so the sheet is plain
    // white: any edge or stripe of it would run down the middle of a wide list.
    WriteBitmap(194, Canvas(630, 331, kWhite));
    // The kinds of mail, 15 x 12 each: new, read, unfinished, posted, faulty, filed copy, replied.
    const QColor fills[7] = {kWhite, kLightGrey, kYellow, kGreen, kRed, C(2, 2, 0), kLightGrey};
    QImage icons = Canvas(105, 12, kWhite);
    QPainter i(&icons);
    for (int c = 0; c < 7; ++c) {
        QRect r(c * 15, 0, 14, 11);
        i.setPen(kDarkGrey);
        i.setBrush(fills[c]);
        i.drawRect(r);
        i.setPen(kBlack);
        if (c == 0 || c == 1 || c == 6) {
            // An envelope: closed for new mail, its flap open once read.
            i.drawLine(r.left(), r.top(), r.left() + 7, r.top() + (c == 0 ? 6 : 3));
            i.drawLine(r.left() + 7, r.top() + (c == 0 ? 6 : 3), r.right(), r.top());
            if (c == 6)
                i.drawLine(r.left() + 8, r.top() + 8, r.right() - 1, r.top() + 8);
        } else {
            // A sheet with lines of writing.
            for (int y = 3; y < 10; y += 3)
                i.drawLine(r.left() + 3, r.top() + y, r.right() - 3, r.top() + y);
        }
    }
    i.end();
    WriteBitmap(162, icons);
    // The filter rules' marks, 15 x 15: little flags of eight colours on the transparent colour
    // of the top-left pixel, the first row for normal rows, the second on a selected row's blue.
    const QColor flags[8] = {kRed, kGreen, kBlue, kOrange, C(2, 5, 2), C(5, 2, 2), kYellow, kNavy};
    QImage marks = Canvas(8 * 15, 30, C(0, 5, 0));
    QPainter f(&marks);
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 8; ++c) {
            int x = c * 15, y = row * 15;
            f.fillRect(QRect(x + 3, y + 2, 1, 12), row ? kWhite : kBlack);
            f.fillRect(QRect(x + 4, y + 2, 8, 6), flags[c]);
        }
    f.end();
    WriteBitmap(333, marks);
    // The sort mark beside the sorted column's title: a small triangle pointing down.
    QImage mark = Canvas(9, 9, kLightGrey);
    QPainter m(&mark);
    m.setPen(Qt::NoPen);
    m.setBrush(kBlack);
    m.drawPolygon(QPolygon({QPoint(0, 2), QPoint(8, 2), QPoint(4, 7)}));
    m.end();
    WriteBitmap(315, mark);
    FolderStrip();
}

// ---- the folder screen's chest of drawers, 87 pixels high

// Bitmaps 174 (empty) and 191 (holding mail) hold the four fixed drawers side by side, 80 wide
// each, their normal look above and the pulled-out look of the current drawer 87 rows below.
// Bitmap 286 holds the sorting drawers' looks (74 wide, the current one 6 wider by its side
// showing), the piece of the chest right of them with the row buttons at x 400, and the
// disabled row buttons at x 440. The skin's values 57903..57933 say where each one lies.
const int kChestH = 87, kFixedW = 80, kSortW = 74, kSide = 6;
const QColor kChestFront = C(1, 2, 3), kChestOut = C(0, 1, 2), kChestInside = C(4, 5, 5), kBrass = C(0, 1, 4);

// The chest behind a band: the dark edge of the top, a light line on it, the body, the plinth.
void ChestBody(QPainter& p, int x, int y, int w) {
    p.fillRect(QRect(x, y, w, kChestH), kWood);
    p.fillRect(QRect(x, y, w, 3), kDarkWood);
    p.fillRect(QRect(x, y + 1, w, 1), kChestFront);
    p.fillRect(QRect(x, y + kChestH - 4, w, 4), kDarkWood);
    p.fillRect(QRect(x, y + kChestH - 4, w, 1), C(4, 5, 5));
}

// A bevelled drawer front, lighter when pulled out.
void DrawerFront(QPainter& p, const QRect& r, bool out) {
    p.fillRect(r, out ? kChestOut : kChestFront);
    const QColor light = out ? kPale : kChestOut;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kDarkWood);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), kDarkWood);
}

void DrawerHandle(QPainter& p, int cx, int y) {
    p.fillRect(QRect(cx - 11, y + 4, 22, 1), kDarkWood);
    p.fillRect(QRect(cx - 10, y, 20, 4), C(1, 2, 5));
    p.fillRect(QRect(cx - 10, y, 20, 1), kBrass);
    p.fillRect(QRect(cx - 12, y - 1, 3, 6), kDarkWood);
    p.fillRect(QRect(cx + 9, y - 1, 3, 6), kDarkWood);
}

// Letters standing in a drawer, their tops between y0 and y1, across x0..x1.
void LetterTops(QPainter& p, int x0, int x1, int y0, int y1) {
    const int n = std::max(2, (x1 - x0) / 18);
    const int step = (x1 - x0) / n;
    for (int i = 0; i < n; ++i) {
        const int top = y0 + (i % 2 ? 2 : 0) + (i % 3 == 2 ? 1 : 0);
        QRect r(x0 + i * step + (i % 2 ? 3 : 0), top, step + 4, y1 - top + 2);
        p.fillRect(r, i % 3 == 1 ? kPale : kWhite);
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), kGrey);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), kGrey);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), kGrey);
        if (i % 2 == 0)
            p.fillRect(QRect(r.right() - 4, r.top() + 2, 3, 2), kRed); // a stamp
    }
}

// A pale card with a dark edge, where a drawer's name goes.
void NamePlate(QPainter& p, const QRect& r) {
    p.fillRect(r, kPale);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), kDarkWood);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kDarkWood);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), kDarkWood);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), kDarkWood);
}

// The fixed drawers' signs: the trash bin, the wall newspaper, the outbox's post box and the
// mail cabinet's envelope.
void FixedSign(QPainter& p, int which, QPointF c) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlack, 1));
    switch (which) {
    case 0:
        p.setBrush(kGrey);
        p.drawPolygon(QPolygonF({QPointF(c.x() - 8, c.y() - 6), QPointF(c.x() + 8, c.y() - 6),
                                 QPointF(c.x() + 6, c.y() + 10), QPointF(c.x() - 6, c.y() + 10)}));
        p.drawRect(QRectF(c.x() - 10, c.y() - 9, 20, 3));
        p.drawRect(QRectF(c.x() - 3, c.y() - 12, 6, 3));
        p.setPen(QPen(kDarkGrey, 1));
        for (int k = -4; k <= 4; k += 4)
            p.drawLine(QPointF(c.x() + k, c.y() - 3), QPointF(c.x() + k * 0.8, c.y() + 8));
        break;
    case 1:
        p.setBrush(kWhite);
        p.drawRect(QRectF(c.x() - 10, c.y() - 11, 20, 22));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlack);
        p.drawRect(QRectF(c.x() - 7, c.y() - 7, 14, 3));
        p.setBrush(kGrey);
        for (int k = 0; k < 4; ++k)
            p.drawRect(QRectF(c.x() - 7, c.y() - 1 + 3 * k, k == 3 ? 8 : 14, 1));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(c.x(), c.y() - 11), 2.5, 2.5);
        break;
    case 2:
        p.setBrush(kWhite);
        p.drawRect(QRectF(c.x() - 5, c.y() - 13, 10, 8));
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(c.x() - 11, c.y() - 8, 22, 20), 3, 3);
        p.setBrush(kBlack);
        p.drawRect(QRectF(c.x() - 7, c.y() - 4, 14, 2));
        p.setPen(QPen(kYellow, 2));
        p.drawLine(QPointF(c.x() - 5, c.y() + 5), QPointF(c.x() + 5, c.y() + 5));
        break;
    default:
        p.setBrush(kWhite);
        p.drawRect(QRectF(c.x() - 12, c.y() - 8, 24, 16));
        p.drawLine(QPointF(c.x() - 12, c.y() - 8), QPointF(c.x(), c.y() + 1));
        p.drawLine(QPointF(c.x(), c.y() + 1), QPointF(c.x() + 12, c.y() - 8));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(QRectF(c.x() + 6, c.y() - 6, 4, 4));
        break;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// One fixed drawer in its slot at (x, y): closed or pulled out, empty or holding mail.
void FixedDrawer(QPainter& p, int which, int x, int y, bool current, bool mail) {
    static const char* const names[4] = {"Kuka", "Fali\u00fajs\u00e1g", "Postal\u00e1da",
                                         "Lev\u00e9lszekr\u00e9ny"};
    ChestBody(p, x, y, kFixedW);
    if (which == 0)
        p.fillRect(QRect(x, y, 2, kChestH), kDarkWood); // the chest's left side
    // The last two columns stay the chest's body: at the narrowest window the sorting drawers
    // start there.
    QRect front = current ? QRect(x + 2, y + 11, kFixedW - 4, 75) : QRect(x + 3, y + 7, kFixedW - 6, 74);
    if (current) {
        // The opening above the drawer shows its inside.
        p.fillRect(QRect(x + 3, y + 3, kFixedW - 6, 8), kChestInside);
        if (mail)
            LetterTops(p, x + 6, x + kFixedW - 10, y + 4, y + 11);
    } else if (mail) {
        LetterTops(p, x + 7, x + kFixedW - 11, y + 1, y + 7);
    }
    DrawerFront(p, front, current);
    const int d = current ? 4 : 0;
    NamePlate(p, QRect(x + 4, y + 11 + d, kFixedW - 8, 16));
    p.setPen(kBlack);
    p.setFont(Font(11));
    p.drawText(QRect(x + 4, y + 11 + d, kFixedW - 8, 16), Qt::AlignCenter, QString::fromUtf8(names[which]));
    FixedSign(p, which, QPointF(x + kFixedW / 2.0, y + 45 + d));
    DrawerHandle(p, x + kFixedW / 2, y + 65 + d);
}

// A sorting drawer's look at (x, y); the program writes its name on the plate (skin values
// 57904..57906 place the name where the plate is).
void SortingDrawer(QPainter& p, int x, int y, bool current, bool mail, bool side) {
    ChestBody(p, x, y, kSortW + (side ? kSide : 0));
    if (current) {
        p.fillRect(QRect(x + 2, y + 3, kSortW - 4, 9), kChestInside);
        if (mail)
            LetterTops(p, x + 5, x + kSortW - 9, y + 4, y + 12);
        if (side) {
            // The drawer's side as it comes out of the chest, over the next drawer's edge.
            p.setPen(Qt::NoPen);
            p.setBrush(kDarkWood);
            p.drawPolygon(QPolygon({QPoint(x + kSortW - 1, y + 12), QPoint(x + kSortW + kSide - 1, y + 5),
                                    QPoint(x + kSortW + kSide - 1, y + 80), QPoint(x + kSortW - 1, y + 85)}));
            p.fillRect(QRect(x + kSortW - 1, y + 12, 1, 74), kChestInside);
        }
        DrawerFront(p, QRect(x + 1, y + 12, kSortW - 2, 74), true);
    } else {
        if (mail)
            LetterTops(p, x + 6, x + kSortW - 10, y + 1, y + 8);
        DrawerFront(p, QRect(x + 2, y + 8, kSortW - 4, 73), false);
    }
    const int d = current ? 3 : 0;
    NamePlate(p, QRect(x + 4, y + 13 + d, kSortW - 8, 34));
    DrawerHandle(p, x + kSortW / 2, y + 62 + d);
}

// The row buttons, 16 x 17 from y 1: the previous row, a new row, delete the row, the next row.
void RowButtons(QPainter& p, int x, bool enabled) {
    for (int n = 0; n < 4; ++n) {
        QRect b(x, 1 + 17 * n, 16, 17);
        p.fillRect(b, kDarkWood);
        QRect face = b.adjusted(1, 1, -1, -1);
        p.fillRect(face, enabled ? kPale : kChestFront);
        if (enabled) {
            p.fillRect(QRect(face.left(), face.bottom(), face.width(), 1), kGrey);
            p.fillRect(QRect(face.right(), face.top(), 1, face.height()), kGrey);
        }
        const QColor glyph = enabled ? kBlack : kWood;
        const int cx = b.left() + 7, cy = b.top() + 8;
        p.setPen(Qt::NoPen);
        p.setBrush(glyph);
        switch (n) {
        case 0:
            p.drawPolygon(QPolygon({QPoint(cx - 4, cy + 2), QPoint(cx + 4, cy + 2), QPoint(cx, cy - 3)}));
            break;
        case 1:
            p.fillRect(QRect(cx - 4, cy - 1, 9, 2), glyph);
            p.fillRect(QRect(cx - 1, cy - 4, 2, 9), glyph);
            break;
        case 2:
            p.fillRect(QRect(cx - 4, cy - 1, 9, 2), glyph);
            break;
        default:
            p.drawPolygon(QPolygon({QPoint(cx - 4, cy - 2), QPoint(cx + 4, cy - 2), QPoint(cx, cy + 3)}));
            break;
        }
    }
}

void ChestParts() {
    for (int mail = 0; mail < 2; ++mail) {
        QImage img = Canvas(4 * kFixedW, 2 * kChestH, kWood);
        QPainter p(&img);
        for (int cur = 0; cur < 2; ++cur)
            for (int i = 0; i < 4; ++i)
                FixedDrawer(p, i, i * kFixedW, cur * kChestH, cur != 0, mail != 0);
        p.end();
        WriteBitmap(mail ? 191 : 174, img);
    }
    QImage rows = Canvas(460, 2 * kChestH, kWood);
    QPainter p(&rows);
    SortingDrawer(p, 0, 0, false, true, false);         // state 0
    SortingDrawer(p, 90, 0, false, false, false);       // state 1
    SortingDrawer(p, 0, kChestH, true, true, true);     // state 5
    SortingDrawer(p, 90, kChestH, true, false, true);   // state 3
    SortingDrawer(p, 180, kChestH, true, true, false);  // state 4, the last drawer
    SortingDrawer(p, 270, kChestH, true, false, false); // state 2, the last drawer
    // The chest right of the sorting drawers: the body, the row buttons, the chest's right side.
    ChestBody(p, 360, 0, 100);
    RowButtons(p, 400, true);
    p.fillRect(QRect(417, 0, 2, kChestH), kDarkWood);
    RowButtons(p, 440, false);
    p.end();
    WriteBitmap(286, rows);
}

// ---- the reading and writing screens' button strips

// Both screens take their buttons from strips 173 and 305: the reading screen's cells (rows of
// 40) from x 0, the writing screen's (rows of 36) after them, at x 440 and x 280.
QImage g_readingBar, g_readingSecurity, g_writingBar, g_writingSecurity;

void SharedButtonStrips() {
    auto join = [](const QImage& reading, const QImage& writing) {
        QImage both = Canvas(reading.width() + writing.width(), std::max(reading.height(), writing.height()),
                             kLightGrey);
        QPainter p(&both);
        p.drawImage(0, 0, reading);
        p.drawImage(reading.width(), 0, writing);
        p.end();
        return both;
    };
    WriteBitmap(173, join(g_readingBar, g_writingBar));
    WriteBitmap(305, join(g_readingSecurity, g_writingSecurity));
}

// ---- the reading screen's pieces

// A button cell of 40 x 40: its normal look above, its pressed look (one pixel down) below.
// The security buttons' pictures, centred on c: a seal with two ribbons for the digital
// signature, a padlock (open when the letter is not encrypted) for encryption; a faded one
// when the flat cannot do it. The mark in the corner: 0 none, 1 tick, 2 cross, 3 plus, 4 "?".
void SealIcon(QPainter& p, QPointF c, bool faded) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = faded ? kDarkGrey : kBlack, wax = faded ? kLightGrey : kRed;
    p.setPen(QPen(ink, 1));
    p.setBrush(wax);
    p.drawPolygon(QPolygonF({c + QPointF(-5, 3), c + QPointF(-8, 12), c + QPointF(-4, 10),
                             c + QPointF(-2, 13), c + QPointF(0, 4)}));
    p.drawPolygon(QPolygonF(
        {c + QPointF(5, 3), c + QPointF(8, 12), c + QPointF(4, 10), c + QPointF(2, 13), c + QPointF(0, 4)}));
    p.drawEllipse(c + QPointF(0, -2), 8, 8);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c + QPointF(0, -2), 5, 5);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void LockIcon(QPainter& p, QPointF c, bool faded, bool open) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = faded ? kDarkGrey : kBlack, metal = faded ? kLightGrey : kYellow;
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    const QPointF shackle = c + QPointF(open ? 5 : 0, open ? -5 : -2);
    p.drawArc(QRectF(shackle.x() - 5, shackle.y() - 8, 10, 12), 0, 180 * 16);
    p.drawLine(shackle + QPointF(-5, -2), shackle + QPointF(-5, open ? 1 : 3));
    p.drawLine(shackle + QPointF(5, -2), shackle + QPointF(5, 3));
    p.setPen(QPen(ink, 1));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(c.x() - 8, c.y() + 1, 16, 11), 2, 2);
    p.setBrush(ink);
    p.drawEllipse(c + QPointF(0, 6), 1.5, 1.5);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void CornerMark(QPainter& p, QPointF at, int mark) {
    if (mark == 0)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(mark == 2 ? kRed : kGreen, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (mark == 1) {
        p.drawPolyline(QPolygonF({at + QPointF(-4, 0), at + QPointF(-1, 3), at + QPointF(5, -4)}));
    } else if (mark == 2) {
        p.drawLine(at + QPointF(-4, -4), at + QPointF(4, 4));
        p.drawLine(at + QPointF(-4, 4), at + QPointF(4, -4));
    } else if (mark == 3) {
        p.setPen(QPen(kOrange, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at + QPointF(-4, 0), at + QPointF(4, 0));
        p.drawLine(at + QPointF(0, -4), at + QPointF(0, 4));
    } else {
        p.setPen(kRed);
        p.setFont(Font(13, true));
        p.drawText(QRectF(at.x() - 6, at.y() - 8, 12, 16), Qt::AlignCenter, QStringLiteral("?"));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// A security button's look: the picture (0 seal, 1 padlock), faded or open, its mark, the face.
struct SecurityLook {
    int kind;
    bool faded, open;
    int mark;
    QColor face;
};

// One security picture: kind 0 the seal, 1 the padlock.
void SecurityPicture(QPainter& p, QRect cell, int kind, bool faded, bool open, int mark) {
    const QPointF c(cell.center().x() - 2, cell.center().y() - 1);
    if (kind == 0)
        SealIcon(p, c, faded);
    else
        LockIcon(p, c, faded, open);
    CornerMark(p, QPointF(cell.right() - 8, cell.top() + 8), mark);
}

void ButtonCell(QPainter& p, int x, const QString& label, QColor face) {
    for (int pressed = 0; pressed < 2; ++pressed) {
        QRect cell(x + 2 + pressed, 40 * pressed + 2 + pressed, 36, 36);
        p.setPen(QPen(kDarkWood, 1));
        p.setBrush(pressed ? kPale : face);
        p.drawRoundedRect(cell, 5, 5);
        p.setPen(kNavy);
        p.setFont(Font(label.size() > 2 ? 10 : 16, true));
        p.drawText(cell, Qt::AlignCenter, label);
    }
}

void ReadingParts() {
    // The bar: previous, next, copy, print, address book, reply, forward, save, drawer, find,
    // and the view-attachment button.
    const char* labels[] = {"<", ">", "Más", "Nyo", "@", "Vál", "Tov", "Ment", "Fiók", "Ker", "Nyit"};
    QImage bar = Canvas(440, 80, kWood);
    QPainter b(&bar);
    for (int i = 0; i < 11; ++i)
        ButtonCell(b, 40 * i, QString::fromUtf8(labels[i]), kYellow);
    b.end();
    g_readingBar = bar;
    // The security buttons: signature none, invalid, valid; encryption none, failed, decrypted,
    // strongly decrypted.
    const SecurityLook sec[] = {{0, true, false, 0, kLightGrey}, {0, false, false, 2, kPale},
                                {0, false, false, 1, kPale},     {1, true, true, 0, kLightGrey},
                                {1, false, false, 4, kPale},     {1, false, false, 1, kPale},
                                {1, false, false, 3, kPale}};
    QImage secImg = Canvas(280, 80, kWood);
    QPainter s(&secImg);
    for (int i = 0; i < 7; ++i) {
        ButtonCell(s, 40 * i, QString(), sec[i].face);
        for (int pressed = 0; pressed < 2; ++pressed)
            SecurityPicture(s, QRect(40 * i + 2 + pressed, 40 * pressed + 2 + pressed, 36, 36), sec[i].kind,
                            sec[i].faded, sec[i].open, sec[i].mark);
    }
    s.end();
    g_readingSecurity = secImg;
    // The paper (194) is the folder screen's.
    // The attachment strip, 32 high (its selected look below): the active page arrows, the
    // inactive ones (also the filler), the body, a text attachment, any other attachment.
    QImage strip = Canvas(128, 64, kWhite);
    QPainter a(&strip);
    for (int sel = 0; sel < 2; ++sel) {
        int y = 32 * sel;
        QColor back = sel ? kYellow : kWhite;
        a.fillRect(QRect(32, y, 96, 32), back);
        for (int k = 0; k < 2; ++k) {
            QColor arrow = k == 0 ? kNavy : kLightGrey;
            a.setPen(Qt::NoPen);
            a.setBrush(arrow);
            a.drawPolygon(QPolygon(
                {QPoint(16 * k + 3, y + 13), QPoint(16 * k + 8, y + 3), QPoint(16 * k + 13, y + 13)}));
            a.drawPolygon(QPolygon(
                {QPoint(16 * k + 3, y + 19), QPoint(16 * k + 8, y + 29), QPoint(16 * k + 13, y + 19)}));
        }
        a.setPen(QPen(kDarkGrey, 1));
        a.setBrush(kWhite);
        a.drawRect(QRect(38, y + 3, 20, 26)); // the letter
        a.drawLine(41, y + 9, 55, y + 9);
        a.drawLine(41, y + 14, 55, y + 14);
        a.drawRect(QRect(70, y + 3, 20, 26)); // a text attachment
        a.setPen(kNavy);
        a.setFont(Font(9, true));
        a.drawText(QRect(70, y + 3, 20, 26), Qt::AlignCenter, QStringLiteral("TXT"));
        a.setPen(QPen(kDarkGrey, 1));
        a.setBrush(kGrey);
        a.drawRect(QRect(102, y + 3, 20, 26)); // any other
        a.setPen(kWhite);
        a.drawText(QRect(102, y + 3, 20, 26), Qt::AlignCenter, QStringLiteral("01"));
    }
    a.end();
    WriteBitmap(238, strip);
}

// ---- the writing screen's pieces

// One strip cell: a pressed cell is drawn one pixel down and right, a focused one framed.
void StripCell(QPainter& p, int x, int row, const QString& label, QColor face) {
    const int w = 40, h = 36, y = row * h, d = row == 1 ? 1 : 0;
    p.fillRect(QRect(x, y, w, h), kLightGrey);
    p.setPen(QPen(kBlack, 1));
    p.setBrush(face);
    p.drawRoundedRect(QRect(x + 2 + d, y + 2 + d, w - 5, h - 5), 5, 5);
    if (row == 2) {
        p.setPen(QPen(kBlue, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRect(x + 1, y + 1, w - 3, h - 3), 5, 5);
    }
    p.setPen(kBlack);
    p.setFont(Font(label.size() > 3 ? 10 : 13, true));
    p.drawText(QRect(x + d, y + d, w, h), Qt::AlignCenter, label);
}

void WritingParts() {
    // The command buttons: post, unfinished, copy, paste, print, address book, signature,
    // attachments, find and replace, language; three rows of 36 (normal, pressed, focused).
    const char* labels[] = {"Be",     "Félbe", "Máz",  "Illeszt", "Nyomt",
                            "Notesz", "Aláír", "Mell", "Keres",   "Nyelv"};
    QImage strip = Canvas(400, 108, kLightGrey);
    QPainter s(&strip);
    for (int i = 0; i < 10; ++i)
        for (int row = 0; row < 3; ++row)
            StripCell(s, i * 40, row, QString::fromUtf8(labels[i]), i == 0 ? kYellow : kPale);
    s.end();
    g_writingBar = strip;
    // Sign: cannot, off, on; encrypt: cannot, off, will, strongly.
    const SecurityLook states[] = {{0, true, false, 0, kLightGrey}, {0, false, false, 0, kPale},
                                   {0, false, false, 1, kPale},     {1, true, true, 0, kLightGrey},
                                   {1, false, true, 0, kPale},      {1, false, false, 1, kPale},
                                   {1, false, false, 3, kPale}};
    QImage security = Canvas(280, 108, kLightGrey);
    QPainter q(&security);
    for (int i = 0; i < 7; ++i)
        for (int row = 0; row < 3; ++row) {
            StripCell(q, i * 40, row, QString(), states[i].face);
            const int d = row == 1 ? 1 : 0;
            SecurityPicture(q, QRect(i * 40 + 2 + d, row * 36 + 2 + d, 35, 31), states[i].kind,
                            states[i].faded, states[i].open, states[i].mark);
        }
    q.end();
    g_writingSecurity = security;
    // The cc and bcc toggles, 22 x 12 each: empty fields pale, fields with text yellow; the
    // lower row is the pressed look of a shown field.
    QImage toggles = Canvas(88, 24, kPale);
    QPainter t(&toggles);
    const char* names[] = {"cc", "bcc", "cc", "bcc"};
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i) {
            QRect cell(i * 22, row * 12, 22, 12);
            t.fillRect(cell, row ? kDarkGrey : i < 2 ? kPale : kYellow);
            t.setPen(row ? (i < 2 ? kWhite : kYellow) : kBlack);
            t.drawRect(cell.adjusted(0, 0, -1, -1));
            t.setFont(Font(9, true));
            t.drawText(cell, Qt::AlignCenter, QString::fromUtf8(names[i]));
        }
    t.end();
    WriteBitmap(1235, toggles);
    // The paperclip, 8 x 14 on white.
    QImage clip = Canvas(8, 14, kWhite);
    QPainter c(&clip);
    c.setPen(QPen(kDarkGrey, 1));
    c.setBrush(Qt::NoBrush);
    c.drawRoundedRect(QRect(1, 0, 5, 13), 2, 2);
    c.drawLine(3, 3, 3, 10);
    c.end();
    WriteBitmap(241, clip);
}

// ---- the moving-in pages' and the questionnaire's buttons

// Strip 279: cells of 76 x 24, "Tovább" at x 0, "Mégse" at 76 (the moving-in pages) and "Vissza"
// at 152 (the questionnaire); the normal look in the top row, pressed in the next, focused in the
// third. The buttons stand in the bottom band of bitmap 196, on its sky.
void PageButtons() {
    QImage strip = Canvas(228, 72, kSky);
    QPainter p(&strip);
    const QString labels[3] = {QString::fromUtf8("Tovább -->"), QString::fromUtf8("Mégse"),
                               QString::fromUtf8("<-- Vissza")};
    for (int cell = 0; cell < 3; ++cell)
        for (int row = 0; row < 3; ++row) {
            const int x = cell * 76, y = row * 24, d = row == 1 ? 1 : 0;
            p.setPen(QPen(kDarkWood, 1));
            p.setBrush(row == 1 ? kPale : kWall);
            p.drawRoundedRect(QRect(x + 1 + d, y + 1 + d, 73, 21), 4, 4);
            if (row == 2) {
                p.setPen(QPen(kBlue, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRect(x + 1, y + 1, 73, 21), 4, 4);
            }
            p.setPen(kNavy);
            p.setFont(Font(11, true));
            p.drawText(QRect(x + d, y + d, 76, 24), Qt::AlignCenter, labels[cell]);
        }
    p.end();
    WriteBitmap(279, strip);
}

// ---- the address-book screen's pieces

// The address book's six button cells (new, change, delete, save, load, into the letter) from
// x0 of a strip; three rows of 36: normal, pressed, focused.
void NoteszButtonCells(QPainter& p, int x0) {
    const char* labels[] = {"Új", "Módosít", "Töröl", "Ment", "Betölt", "Levélbe"};
    for (int i = 0; i < 6; ++i)
        for (int row = 0; row < 3; ++row) {
            const int x = x0 + i * 40, y = row * 36, d = row == 1 ? 1 : 0;
            p.fillRect(QRect(x, y, 40, 36), kLightGrey);
            p.setPen(QPen(row == 2 ? kBlue : kBlack, row == 2 ? 2 : 1));
            p.setBrush(i == 5 ? kYellow : kPale);
            p.drawRoundedRect(QRect(x + 2 + d, y + 2 + d, 35, 31), 5, 5);
            p.setPen(kBlack);
            p.setFont(Font(9, true));
            p.drawText(QRect(x + d, y + d, 40, 36), Qt::AlignCenter, QString::fromUtf8(labels[i]));
        }
}

void NoteszParts() {
    QImage strip = Canvas(240, 108, kLightGrey);
    QPainter s(&strip);
    NoteszButtonCells(s, 0);
    s.end();
    WriteBitmap(3140, strip);
    // The list's paper (194) and the sort arrow (315) are the folder screen's.
    // Certificate icons, 8 x 16: weak, weak selected, strong, strong selected.
    QImage icons = Canvas(32, 16, kWhite);
    QPainter c(&icons);
    for (int i = 0; i < 4; ++i) {
        c.fillRect(QRect(i * 8, 0, 8, 16), i & 1 ? kNavy : kWhite);
        c.setPen(Qt::NoPen);
        c.setBrush(i >= 2 ? kGreen : kOrange);
        c.drawRect(QRect(i * 8 + 1, 7, 6, 6));
        c.setPen(QPen(i >= 2 ? kGreen : kOrange, 1));
        c.setBrush(Qt::NoBrush);
        c.drawArc(QRect(i * 8 + 2, 3, 4, 7), 0, 180 * 16);
    }
    c.end();
    WriteBitmap(1091, icons);
    // The screen's head strip and picture.
    QImage head = Canvas(642, 72, kNavy);
    QPainter h(&head);
    h.fillRect(QRect(3, 3, 56, 62), kWood);
    h.setPen(kWhite);
    h.setFont(Font(20, true));
    h.drawText(QRect(70, 0, 450, 72), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8("Notesz"));
    h.fillRect(QRect(526, 2, 111, 67), kPale);
    h.setPen(kBlack);
    h.setFont(Font(12, true));
    h.drawText(QRect(526, 2, 111, 67), Qt::AlignCenter, QString::fromUtf8("Segéd"));
    h.setPen(kYellow);
    h.drawText(QRect(3, 3, 56, 62), Qt::AlignCenter, QString::fromUtf8("Ki"));
    h.end();
    WriteBitmap(276, head);
    QImage picture = Canvas(48, 48, kPale);
    WriteBitmap(197, picture);
}

// ---- the advert banner's arrows: next above row 34, previous below, 32 x 64

void BannerArrows() {
    QImage img = Canvas(32, 64, kNavy);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.fillRect(QRect(0, 33, 32, 2), kPale);
    p.setBrush(kYellow);
    p.drawPolygon(QPolygon({QPoint(6, 24), QPoint(16, 8), QPoint(26, 24)}));
    p.drawPolygon(QPolygon({QPoint(6, 42), QPoint(16, 58), QPoint(26, 42)}));
    p.end();
    WriteBitmap(215, img);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: skinart <output folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    g_outDir = argv[1];
    WritePalette();
    MessagePictures();
    ProgressBar();
    Splash();
    HouseBackground();
    FlatParts();
    TransferParts();
    FolderParts();
    ChestParts();
    ReadingParts();
    WritingParts();
    SharedButtonStrips();
    PageButtons();
    NoteszParts();
    BannerArrows();
    std::ofstream list(g_outDir + "/skin.blobs");
    for (const std::string& line : g_list)
        list << line << "\n";
    return 0;
}

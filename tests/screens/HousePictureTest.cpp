/*
 * Paints the house scene and its five flats into images through a Qt canvas, then checks the
 * geometry, the pixels, the hit areas and the tooltip texts. DrawHouse paints the house first and
 * then each flat at its own offset, and the screenshots are saved from that image. The tooltip
 * test chains the pieces: a point becomes a spot number, the spot becomes a text, and the text
 * becomes a bubble over a copy of the picture. The resource modules must be registered before a
 * tip is loaded, and the application object must exist before fonts are used.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QPolygonF>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/gui/QtBridge.h"
#include "res/ProgramResources.h"
#include "ui/BubbleLayout.h"
#include "screens/HouseRules.h"
#include "screens/HousePicture.h"

namespace {

// COLORREF keeps red in its lowest byte, the reverse of Qt's packed RGB, so the parts are taken
// out one by one.
QColor Color(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The scenes' canvas over an image, as a screenshot of the view shows it.
class ImageCanvas : public PictureCanvas {
public:
    // The painter stays open on the image for as long as the canvas lives, so the image must
    // outlive the canvas.
    explicit ImageCanvas(QImage& image) : m_painter(&image) {
        m_painter.setRenderHint(QPainter::Antialiasing);
    }
    // Resets first, so that each offset counts from the image's corner and does not add to the one
    // before.
    void Offset(int x, int y) {
        m_painter.resetTransform();
        m_painter.translate(x, y);
    }
    void FillRect(const RECT& r, COLORREF color) override {
        m_painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Color(color));
    }
    void FrameRect(const RECT& r, COLORREF color, int width) override {
        m_painter.setPen(QPen(Color(color), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        m_painter.setBrush(Qt::NoBrush);
        // Qt centres the pen on the path, so the path is moved in by half the width to keep the
        // frame inside the rectangle. For 0 to 10 with width 2 the path runs from 1 to 9 and the
        // stroke covers 0 to 10.
        int half = width / 2;
        m_painter.drawRect(
            QRectF(r.left + half, r.top + half, r.right - r.left - width, r.bottom - r.top - width));
    }
    void Polygon(const POINT* points, int count, COLORREF fill, COLORREF outline) override {
        QPolygon polygon;
        for (int i = 0; i < count; ++i)
            polygon << QPoint(points[i].x, points[i].y);
        m_painter.setPen(Color(outline));
        m_painter.setBrush(Color(fill));
        m_painter.drawPolygon(polygon);
    }
    void Ellipse(const RECT& r, COLORREF fill, COLORREF outline) override {
        m_painter.setPen(Color(outline));
        m_painter.setBrush(Color(fill));
        // An outline one pixel wide makes a Qt shape one pixel larger than the size given. Passing
        // 9 for a rectangle 10 wide keeps it within the exclusive right and bottom edges.
        m_painter.drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    }
    void Line(POINT from, POINT to, COLORREF color, int width) override {
        m_painter.setPen(QPen(Color(color), width, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawLine(from.x, from.y, to.x, to.y);
    }
    void Text(const RECT& r, const char* text, COLORREF color, int pixelHeight, bool bold) override {
        QFont font("Liberation Sans");
        font.setPixelSize(pixelHeight);
        font.setBold(bold);
        m_painter.setFont(font);
        m_painter.setPen(Color(color));
        QRect box(r.left, r.top, r.right - r.left, r.bottom - r.top);
        QString s = QString::fromStdString(cp1250::ToUtf8(text));
        // Measured with the same font that draws it, so a name too long for its plate ends in an
        // ellipsis and does not run over the sides.
        s = QFontMetrics(font).elidedText(s, Qt::ElideRight, box.width());
        m_painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, s);
    }

private:
    QPainter m_painter;
};

// A flat's state bits and the user name on its door; the name is null where nobody lives.
struct FlatLook {
    unsigned state;
    const char* namePlate;
};

// The house screen with its five flats, at a client size.
QImage DrawHouse(int width, int height, const FlatLook (&flats)[5], int posted) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    const int extraW = width - house::kDesignWidth, extraH = height - house::kDesignHeight;
    ImageCanvas canvas(image);
    house::PaintHouse(canvas, extraW, extraH, posted);
    for (int n = 1; n <= 5; ++n) {
        // The flats stay centred across and keep to the bottom: they move by half the extra width
        // but by all the extra height. An extra 382 by 286 shifts them 191 right and 286 down.
        POINT corner{house::kFirstFlat.x + extraW / 2, house::kFirstFlat.y + extraH};
        POINT at = FlatWindowOrigin(corner, house::kFlatStep, n);
        // Flats are painted in their own coordinates, so the canvas is moved to the window's
        // corner before each one.
        canvas.Offset(at.x, at.y);
        house::PaintFlat(canvas, flats[n - 1].state, flats[n - 1].namePlate);
    }
    return image;
}

class HousePictureTest : public ::testing::Test {
protected:
    // The layer's own application object: the window half expects a widget application.
    static void SetUpTestSuite() { EnsureApplication(); }
    static std::string ShotPath(const std::string& name) {
        std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
        std::filesystem::create_directories(dir);
        return dir + "/" + name;
    }
};

// Empty, occupied with the lamp out, lamp lit, mail waiting, and a moving in waiting.
const FlatLook kFiveFlats[5] = {
    {house::kLampLit, nullptr},
    {house::kOccupied, "Kiss Anna"},
    {house::kOccupied | house::kLampLit, "Nagy P\xe9ter"},
    {house::kOccupied | house::kLampLit | house::kHasMail, "Kov\xe1"
                                                           "cs \xc9va"},
    {house::kLampLit | house::kPendingMoveIn, nullptr},
};

TEST_F(HousePictureTest, HouseWithFiveFlatsAtBothSizes) {
    for (auto size : {std::pair{640, 480}, std::pair{1024, 768}}) {
        QImage shot = DrawHouse(size.first, size.second, kFiveFlats, 3);
        std::string path =
            ShotPath("house_" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".png");
        ASSERT_TRUE(shot.save(QString::fromStdString(path))) << path;

        // The flat windows lie inside the house front at both sizes.
        const int extraW = size.first - house::kDesignWidth, extraH = size.second - house::kDesignHeight;
        // Repeats the corner formula of DrawHouse, so a change to one needs the same change in the
        // other. Only the fifth flat's right and bottom edges are checked.
        POINT last = FlatWindowOrigin(POINT{house::kFirstFlat.x + extraW / 2, house::kFirstFlat.y + extraH},
                                      house::kFlatStep, 5);
        EXPECT_LE(last.x + house::kFlatSize.cx, size.first);
        EXPECT_LE(last.y + house::kFlatSize.cy, size.second);
    }
}

TEST_F(HousePictureTest, DoorsShowTheirFlatsState) {
    // Lamp lit or out, letter in the letterbox or not: the pixels of the door differ.
    auto flat = [](unsigned state) {
        QImage image(house::kFlatSize.cx, house::kFlatSize.cy, QImage::Format_RGB32);
        ImageCanvas canvas(image);
        house::PaintFlat(canvas, state, "Kiss Anna");
        return image;
    };
    QImage out = flat(house::kOccupied), lit = flat(house::kOccupied | house::kLampLit),
           mail = flat(house::kOccupied | house::kHasMail);
    QColor lampOut = out.pixelColor(50, 13), lampLit = lit.pixelColor(50, 13);
    // Red plus green minus twice blue is 0 for pure grey and 510 for full yellow, so 200 tells a
    // lit lamp from one that is out without fixing the exact shade.
    EXPECT_GT(lampLit.red() + lampLit.green() - 2 * lampLit.blue(), 200); // yellow
    EXPECT_LT(std::abs(lampOut.red() - lampOut.blue()), 20);              // grey
    // The area cut out surrounds the letterbox, the same place that the hit test below probes at
    // (50, 112).
    EXPECT_NE(out.copy(30, 96, 40, 28), mail.copy(30, 96, 40, 28));
    EXPECT_EQ(out.copy(0, 50, 100, 40), lit.copy(0, 50, 100, 40)); // only the lamp changed
}

TEST_F(HousePictureTest, SpotsOfTheHouseAndItsFlats) {
    // At 642 by 482 there is no extra size. At 1024 by 768 the exit is still hit at (30, 40), help
    // follows the right edge, and the middle of the scene shifts by 191 and 286. The old point
    // (300, 110) must then hit nothing.
    struct {
        int w, h, x, y, spot;
    } house[] = {
        {642, 482, 30, 40, kSpotExit},
        {642, 482, 100, 40, kSpotZurrog},
        {642, 482, 610, 50, kSpotHelp},
        {642, 482, 300, 110, kSpotAbout},
        {642, 482, 615, 360, kSpotMailbox},
        {642, 482, 40, 460, kSpotTipsCat},
        {642, 482, 300, 300, 0},
        {1024, 768, 30, 40, kSpotExit},
        {1024, 768, 990, 50, kSpotHelp},
        {1024, 768, 300 + 191, 110 + 286, kSpotAbout},
        {1024, 768, 300, 110, 0},
    };
    for (const auto& c : house)
        EXPECT_EQ(house::HouseHitTest(c.x, c.y, c.w - 642, c.h - 482), c.spot)
            << c.x << "," << c.y << " " << c.w;

    // Mode 0 answers the plain spot and mode 1 the tooltip number, whose last digit is the flat:
    // the lamp of flat 3 gives 1423. A point beside the door answers 0 and so has no spot.
    struct {
        int x, y, mode, spot;
    } flat[] = {
        {50, 12, 0, kSpotLamp}, {50, 12, 1, 1423},       {50, 112, 0, kSpotLetterbox},
        {50, 112, 1, 1443},     {50, 150, 0, kSpotDoor}, {50, 30, 1, 1433},
        {5, 150, 0, 0},
    };
    for (const auto& c : flat)
        EXPECT_EQ(house::FlatHitTest(c.x, c.y, c.mode, 3), c.spot) << c.x << "," << c.y << " mode " << c.mode;
}

// The tooltip of a spot as the bubble shows it: the spot's text, with the flat's user name for
// the tips that carry a flat number.
CString TipText(int spot, const char* const (&names)[5]) {
    CString text;
    // Tested from the highest range down, because each comparison has only a lower bound. Spot
    // 1423 picks pattern 1301, and its last digit 3 picks names[2].
    int base = spot >= 1441 ? 1318 : spot >= 1431 ? 1302 : spot >= 1421 ? 1301 : 0;
    // The digit check keeps the index within the five names; a number outside 1 to 5 falls back to
    // the text stored under the spot itself.
    if (base && spot % 10 >= 1 && spot % 10 <= 5) {
        CString pattern;
        LoadStringAnyModule(pattern, (UINT)base);
        text.Format(pattern, names[spot % 10 - 1]);
    } else {
        LoadStringAnyModule(text, (UINT)spot);
    }
    return text;
}

// Draws the bubble as the tooltip window paints itself, pointing at (x, y).
void DrawBubble(QImage& image, const CString& text, int x, int y) {
    QFont font("Liberation Sans");
    font.setPixelSize(14);
    QFontMetrics metrics(font);
    std::string body = text.str();
    // A leading equals sign asks for centred lines and is a mark, not text, so it is removed
    // before measuring.
    bool centred = !body.empty() && body[0] == '=';
    if (centred)
        body.erase(0, 1);
    std::vector<QString> lines;
    std::vector<int> widths, heights;
    // Splits at line feeds. On the last line the length runs past the end, which substr cuts to
    // what is left. An empty text still yields one empty line, so the shape is computed from at
    // least one width and height.
    for (size_t at = 0;;) {
        size_t lf = body.find('\n', at);
        lines.push_back(QString::fromStdString(cp1250::ToUtf8(body.substr(at, lf - at))));
        widths.push_back(metrics.horizontalAdvance(lines.back()));
        heights.push_back(metrics.height());
        if (lf == std::string::npos)
            break;
        at = lf + 1;
    }
    BubbleShape s = ComputeBubbleShape(widths, heights, centred, x, y, image.width(), image.height());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The box, the pointer and the line positions are relative to the bubble's window, so the
    // painter moves to that window's corner first.
    p.translate(s.window.left, s.window.top);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(s.box.left, s.box.top, s.box.right - s.box.left, s.box.bottom - s.box.top), 5,
                         5);
    QPolygonF pointer;
    for (const POINT& pt : s.pointer)
        pointer << QPointF(pt.x, pt.y);
    QPainterPath tip;
    tip.addPolygon(pointer);
    // Box and pointer are joined into one outline; as two subpaths in a single path, their overlap
    // could be left unfilled by the odd-even rule.
    p.fillPath(shape.united(tip), QColor(0, 127, 0));
    p.setFont(font);
    p.setPen(Qt::white);
    // Qt places text by its baseline, while the layout gives the top of the first line, hence the
    // added ascent.
    for (size_t i = 0; i < lines.size(); ++i)
        p.drawText(s.lineX[i], s.textOrigin.y + (int)i * s.lineHeight + metrics.ascent(), lines[i]);
}

TEST_F(HousePictureTest, TooltipBubblesOverTheHotAreas) {
    // The tips are string resources, so the module holding them is registered before the first one
    // is loaded.
    SetResourceModules({&ProgramResources()});
    // The names match the plates in kFiveFlats, with empty strings for the two flats without a
    // user.
    const char* const names[5] = {"", "Kiss Anna", "Nagy P\xe9ter",
                                  "Kov\xe1"
                                  "cs \xc9va",
                                  ""};
    const int extraW = 1024 - house::kDesignWidth, extraH = 768 - house::kDesignHeight;
    QImage shot = DrawHouse(1024, 768, kFiveFlats, 3);
    const POINT corner{house::kFirstFlat.x + extraW / 2, house::kFirstFlat.y + extraH};
    struct {
        int x, y;
        const char* expected;
    } points[] = {
        {30, 40, "Kij\xe1rat: kil\xe9p\na programb\xf3l"},
        {100, 40, "Postazurrog: levelek\nk\xfcld\xe9se \xe9s v\xe9tele (Ctrl+F, Ctrl+S)"},
        {1000, 50,
         "Seg\xe9"
         "d: kattintson ide, ha\nseg\xedts\xe9gre van sz\xfcks\xe9ge (F1)"},
        {FlatWindowOrigin(corner, house::kFlatStep, 3).x + 50, corner.y + 12,
         "Nagy P\xe9ter l\xe1mp\xe1ja:\nha \xe9g, k\xe9zbes\xedt a zurrog"},
        {FlatWindowOrigin(corner, house::kFlatStep, 4).x + 50, corner.y + 112,
         "Kov\xe1"
         "cs \xc9va lev\xe9lszekr\xe9nye:\nmutatja, ha levele j\xf6tt"},
        {FlatWindowOrigin(corner, house::kFlatStep, 2).x + 50, corner.y + 150,
         "Kiss Anna lak\xe1sa:\nkattintson ide, ha be akar l\xe9pni"},
    };
    for (const auto& pt : points) {
        int spot = house::HouseHitTest(pt.x, pt.y, extraW, extraH);
        // The house is asked first, and a flat only when the house has no spot there. The point is
        // turned into the flat's own coordinates: 50 right and 12 down from the third flat's
        // corner becomes (50, 12), spot 1423, and the tip names Nagy P\xe9ter.
        for (int n = 1; n <= 5 && !spot; ++n) {
            POINT at = FlatWindowOrigin(corner, house::kFlatStep, n);
            if (pt.x >= at.x && pt.x < at.x + house::kFlatSize.cx && pt.y >= at.y &&
                pt.y < at.y + house::kFlatSize.cy)
                spot = house::FlatHitTest(pt.x - at.x, pt.y - at.y, 1, n);
        }
        CString text = TipText(spot, names);
        EXPECT_EQ(text, CString(pt.expected)) << pt.x << "," << pt.y;
        // Each bubble gets a fresh copy, so earlier ones do not pile up in the saved pictures.
        QImage one = shot.copy();
        DrawBubble(one, text, pt.x, pt.y);
        // Every bubble is drawn, but just the help and lamp pictures are saved, named by their
        // spot, such as bubble_1423.png.
        if (pt.x == 1000 || pt.y == corner.y + 12) {
            ASSERT_TRUE(
                one.save(QString::fromStdString(ShotPath("bubble_" + std::to_string(spot) + ".png"))));
        }
    }
}

} // namespace

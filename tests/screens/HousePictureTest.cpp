#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/Cp1250.h"
#include "screens/HouseRules.h"
#include "skin/HouseScene.h"

namespace {

QColor Color(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The scenes' canvas over an image, as a screenshot of the view shows it.
class ImageCanvas : public HouseCanvas {
public:
    explicit ImageCanvas(QImage& image) : m_painter(&image) {
        m_painter.setRenderHint(QPainter::Antialiasing);
    }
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
        s = QFontMetrics(font).elidedText(s, Qt::ElideRight, box.width());
        m_painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, s);
    }

private:
    QPainter m_painter;
};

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
        POINT corner{house::kFirstFlat.x + extraW / 2, house::kFirstFlat.y + extraH};
        POINT at = FlatWindowOrigin(corner, house::kFlatStep, n);
        canvas.Offset(at.x, at.y);
        house::PaintFlat(canvas, flats[n - 1].state, flats[n - 1].namePlate);
    }
    return image;
}

class HousePictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "screens_tests";
            static char* argv[] = {name, nullptr};
            s_app = std::make_unique<QGuiApplication>(argc, argv);
        }
    }
    static std::string ShotPath(const std::string& name) {
        std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
        std::filesystem::create_directories(dir);
        return dir + "/" + name;
    }
    static inline std::unique_ptr<QGuiApplication> s_app;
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
    EXPECT_GT(lampLit.red() + lampLit.green() - 2 * lampLit.blue(), 200); // yellow
    EXPECT_LT(std::abs(lampOut.red() - lampOut.blue()), 20);              // grey
    EXPECT_NE(out.copy(30, 96, 40, 28), mail.copy(30, 96, 40, 28));
    EXPECT_EQ(out.copy(0, 50, 100, 40), lit.copy(0, 50, 100, 40)); // only the lamp changed
}

TEST_F(HousePictureTest, SpotsOfTheHouseAndItsFlats) {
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

} // namespace

/*
 * Carries out GDI-style drawing with Qt. Pens, brushes and fonts are plain values that become Qt
 * objects when something is drawn, while bitmaps and regions wrap a QImage or a QRegion. A CDC
 * keeps its selections in a DcState, which also decides the target: a window's image, a selected
 * bitmap or a painter attached from elsewhere. Drawing calls other than SetPixel run through a
 * short-lived Painter that applies the clip, the origin and the raster mode. Coordinates are moved
 * by the origin, whereas the clip is kept in the target's own pixels.
 */
#include "platform/gui/Gdi.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/gui/QtBridge.h"

// ---- text at the toolkit's edge

QString ToQString(const char* text, int count) {
    QString out;
    out.reserve(count);
    // One character comes out for each byte, so positions in both strings agree. The cast to
    // uint8_t keeps bytes from 0x80 up from becoming negative table indexes.
    for (int i = 0; i < count; ++i)
        out.append(QChar(cp1250::kToUnicode[(uint8_t)text[i]]));
    return out;
}

QString ToQString(const CString& text) {
    return ToQString(text.c_str(), text.GetLength());
}

CString FromQString(const QString& text) {
    return CString(cp1250::FromUtf8(text.toUtf8().toStdString()));
}

// ---- pens, brushes, palettes

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    m_created = true;
    m_style = style;
    m_width = width;
    m_color = color;
    return TRUE;
}
BOOL CPen::DeleteObject() {
    // Only the flag changes. MakePen draws nothing for such a pen, but a context that selected it
    // earlier goes on with its own copy.
    m_created = false;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    m_created = true;
    m_null = false;
    m_color = color;
    return TRUE;
}
BOOL CBrush::CreateStockObject(int index) {
    // Copies the stock values into this brush, so deleting it later leaves the shared stock brush
    // as it was.
    CBrush* stock = GetStockBrush(index);
    if (!stock)
        return FALSE;
    m_created = true;
    m_null = stock->m_null;
    m_color = stock->m_color;
    return TRUE;
}
BOOL CBrush::DeleteObject() {
    m_created = false;
    return TRUE;
}

CBrush* GetStockBrush(int index) {
    static CBrush brushes[6] = {CBrush(RGB(255, 255, 255)), CBrush(RGB(192, 192, 192)),
                                CBrush(RGB(128, 128, 128)), CBrush(RGB(64, 64, 64)),
                                CBrush(RGB(0, 0, 0)),       CBrush()};
    // Runs once, on the first call, to turn the last entry into the null brush: created, but
    // painting nothing.
    static bool once = [] {
        brushes[5].m_created = true;
        brushes[5].m_null = true;
        return true;
    }();
    (void)once;
    // Null for any other index is what lets SelectStockObject go on to try the pens.
    return index >= 0 && index <= 5 ? &brushes[index] : nullptr;
}

CPen* GetStockPen(int index) {
    static CPen pens[3] = {CPen(PS_SOLID, 1, RGB(255, 255, 255)), CPen(PS_SOLID, 1, RGB(0, 0, 0)),
                           CPen(PS_NULL, 1, 0)};
    return index >= WHITE_PEN && index <= NULL_PEN ? &pens[index - WHITE_PEN] : nullptr;
}

COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
        return RGB(128, 128, 128);
    default:
        return RGB(240, 240, 240);
    }
}

CBrush* GetSysColorBrush(int index) {
    // Brushes are made on first use. A std::map does not move its elements, so pointers handed out
    // stay valid as more are added.
    static std::map<int, CBrush> brushes;
    auto it = brushes.find(index);
    if (it == brushes.end())
        it = brushes.emplace(index, CBrush(GetSysColor(index))).first;
    return &it->second;
}

BOOL CPalette::CreatePalette(const LOGPALETTE* lp) {
    if (!lp)
        return FALSE;
    m_entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return TRUE;
}
// Copies at most count entries and returns how many it wrote; a start beyond the end gives 0.
UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* out) const {
    UINT n = 0;
    for (UINT i = start; i < m_entries.size() && n < count; ++i)
        out[n++] = m_entries[i];
    return n;
}
// Takes the smallest squared distance in RGB. For grey 128 against black and grey 200 the
// distances are 49152 and 15552, so the second entry wins. A tie keeps the lower index, and an
// empty palette gives 0.
UINT CPalette::GetNearestPaletteIndex(COLORREF c) const {
    UINT best = 0;
    long bestD = -1;
    for (UINT i = 0; i < m_entries.size(); ++i) {
        long dr = (long)m_entries[i].peRed - GetRValue(c);
        long dg = (long)m_entries[i].peGreen - GetGValue(c);
        long db = (long)m_entries[i].peBlue - GetBValue(c);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}
BOOL CPalette::DeleteObject() {
    m_entries.clear();
    return TRUE;
}

// ---- fonts

CFont::~CFont() = default;

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCTSTR face) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    // The structure starts zeroed and the copy stops one byte short, so a long face name is cut
    // but still terminated.
    if (face)
        strncpy(lf.lfFaceName, face, sizeof(lf.lfFaceName) - 1);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
    m_lf = *lf;
    m_pointSize = 0;
    m_created = true;
    return TRUE;
}

BOOL CFont::CreatePointFont(int pointSize10, LPCTSTR face, CDC*) {
    LOGFONT lf{};
    // The size comes in tenths of a point and is turned into pixels at 96 dpi: 120 is 12 points,
    // 12 * 96 / 72 = 16, stored as -16 because a negative height means the character height.
    lf.lfHeight = -(LONG)std::lround(pointSize10 / 10.0 * 96.0 / 72.0);
    lf.lfWeight = FW_NORMAL;
    if (face)
        strncpy(lf.lfFaceName, face, sizeof(lf.lfFaceName) - 1);
    CreateFontIndirect(&lf);
    // Must follow CreateFontIndirect, which resets the point size to 0.
    m_pointSize = pointSize10 / 10.0;
    return TRUE;
}

int CFont::GetLogFont(LOGFONT* lf) const {
    if (!m_created)
        return 0;
    *lf = m_lf;
    return (int)sizeof(LOGFONT);
}

BOOL CFont::DeleteObject() {
    m_created = false;
    return TRUE;
}

CString CFont::GetResolvedFamily() const {
    EnsureApplication();
    // QFontInfo tells which family the system really uses, which may differ from the face that was
    // asked for.
    return FromQString(QFontInfo(ToQFont(this)).family());
}

QFont DefaultGuiFont() {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    return f;
}

// A positive height is the cell height (ascent + descent) and a negative one the character
// height, as the program's font table gives them.
QFont ToQFont(const CFont* font) {
    EnsureApplication();
    // A null or deleted font falls back to the default font, so callers can pass on whatever is
    // selected.
    if (!font || !font->m_created)
        return DefaultGuiFont();
    const LOGFONT& lf = font->m_lf;
    QFont f(lf.lfFaceName[0] ? QString::fromLatin1(lf.lfFaceName) : QStringLiteral("Liberation Sans"));
    f.setStyleHint((lf.lfPitchAndFamily & 0xF0) == FF_MODERN ? QFont::TypeWriter : QFont::SansSerif);
    // Weight 0 means "don't care" in a LOGFONT and becomes normal.
    int weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 900);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    // Used when the height is 0.
    double em = 12;
    if (lf.lfHeight < 0) {
        em = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // Qt wants the character size, not the cell height, so the font's ratio of the two is
        // measured at 1000 pixels, where rounding hardly matters. If ascent and descent come to
        // 1100 there, a cell of 22 needs 22 / 1.1 = 20 pixels.
        QFont probe = f;
        probe.setPixelSize(1000);
        QFontMetricsF m(probe);
        double cell = (m.ascent() + m.descent()) / 1000.0;
        em = cell > 0 ? lf.lfHeight / cell : lf.lfHeight;
    }
    f.setPixelSize(std::max(1, (int)std::lround(em)));
    // Without kerning a letter's width does not depend on its neighbour.
    f.setKerning(false);
    return f;
}

int MeasureTextWidth(CFont* font, const CString& text) {
    return QFontMetrics(ToQFont(font)).horizontalAdvance(ToQString(text));
}

// ---- regions

CRgn::CRgn() : m_data(std::make_unique<RegionData>()) {}
CRgn::~CRgn() = default;

static int RegionKind(const QRegion& r) {
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) {
    // Right and bottom are exclusive, and QRect takes a width and a height. Reversed edges give an
    // empty region instead of a negative size.
    m_data->region = QRegion(QRect(l, t, std::max(0, r - l), std::max(0, b - t)));
    return TRUE;
}
BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) {
    m_data->region = QRegion(QRect(l, t, r - l, b - t), QRegion::Ellipse);
    return TRUE;
}
BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    QPainterPath path;
    // The arguments w and h are the full width and height of the corner ellipse, while Qt takes
    // its radii, hence the halves.
    path.addRoundedRect(QRectF(l, t, r - l, b - t), w / 2.0, h / 2.0);
    m_data->region = QRegion(path.toFillPolygon().toPolygon());
    return TRUE;
}
BOOL CRgn::CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(pts[i].x, pts[i].y);
    m_data->region = QRegion(poly, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return TRUE;
}
void CRgn::SetRectRgn(int l, int t, int r, int b) {
    CreateRectRgn(l, t, r, b);
}
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    // Both sources are copied before the result is stored, so this region may itself be one of
    // them. A null source counts as empty, and an unknown mode leaves the region unchanged.
    QRegion ra = a ? a->m_data->region : QRegion();
    QRegion rb = b ? b->m_data->region : QRegion();
    switch (mode) {
    case RGN_AND:
        m_data->region = ra.intersected(rb);
        break;
    case RGN_OR:
        m_data->region = ra.united(rb);
        break;
    case RGN_XOR:
        m_data->region = ra.xored(rb);
        break;
    case RGN_DIFF:
        m_data->region = ra.subtracted(rb);
        break;
    case RGN_COPY:
        m_data->region = ra;
        break;
    default:
        return RGN_ERROR;
    }
    return RegionKind(m_data->region);
}
BOOL CRgn::PtInRegion(int x, int y) const {
    return m_data->region.contains(QPoint(x, y));
}
int CRgn::GetRgnBox(LPRECT r) const {
    *r = FromQRect(m_data->region.boundingRect());
    return RegionKind(m_data->region);
}
int CRgn::OffsetRgn(int dx, int dy) {
    m_data->region.translate(dx, dy);
    return RegionKind(m_data->region);
}
BOOL CRgn::EqualRgn(const CRgn* other) const {
    return other && m_data->region == other->m_data->region;
}
BOOL CRgn::DeleteObject() {
    m_data->region = QRegion();
    return TRUE;
}

// ---- bitmaps

CBitmap::CBitmap() : m_data(std::make_unique<BitmapData>()) {}
CBitmap::~CBitmap() = default;

bool CBitmap::IsEmpty() const {
    return m_data->image.isNull();
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
    if (width <= 0 || height <= 0)
        return FALSE;
    m_data->image = QImage(width, height, QImage::Format_RGB32);
    // The pixels of a new QImage are undefined until they are filled.
    m_data->image.fill(Qt::black);
    m_data->mono = false;
    return TRUE;
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0)
        return FALSE;
    m_data->image = QImage(width, height, QImage::Format_RGB32);
    m_data->image.fill(Qt::black);
    // A monochrome bitmap is stored as black and white true-colour pixels; this flag alone marks
    // it, and SourcePixels converts colours by it.
    m_data->mono = bitsPerPixel == 1;
    if (bits && m_data->mono) {
        // Rows of whole words, set bits white.
        const BYTE* b = static_cast<const BYTE*>(bits);
        // Rows are padded to 16 bits: a width of 17 takes two words, 4 bytes. The highest bit of a
        // byte is its leftmost pixel.
        int stride = ((width + 15) / 16) * 2;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (b[y * stride + x / 8] & (0x80 >> (x % 8)))
                    m_data->image.setPixel(x, y, 0xFFFFFFFFu);
    }
    return TRUE;
}

static uint32_t Le32(const BYTE* p) {
    // The top byte is widened to unsigned before the shift, as 0x80 or more would otherwise run
    // into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint16_t Le16(const BYTE* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Reads either a whole BMP file, known by its "BM" mark and 14-byte file header, or the bare
// bitmap that resources hold. The new image is built aside and stored only at the end, so data
// that is refused leaves the present image as it was.
BOOL CBitmap::CreateFromDib(const void* data, size_t length) {
    const BYTE* p = static_cast<const BYTE*>(data);
    const BYTE* end = p + length;
    const BYTE* pixels = nullptr;
    if (length >= 14 && p[0] == 'B' && p[1] == 'M') {
        // The offset counts from the start of the file, so it is applied before p moves past the
        // file header.
        uint32_t off = Le32(p + 10);
        if (off < 14 || off > length)
            return FALSE;
        pixels = p + off;
        p += 14;
    }
    if (end - p < 40)
        return FALSE;
    uint32_t headerSize = Le32(p);
    // The header may be longer than 40 bytes; its own size says where the colour table starts, so
    // it has to fit in the data.
    if (headerSize < 40 || headerSize > (uint32_t)(end - p))
        return FALSE;
    int32_t w = (int32_t)Le32(p + 4);
    int32_t h = (int32_t)Le32(p + 8);
    int bits = Le16(p + 14);
    uint32_t compression = Le32(p + 16);
    uint32_t used = Le32(p + 32);
    // A negative height means that the rows run from top to bottom. Otherwise the first stored row
    // is the bottom one, and the loops below read row h - 1 - y.
    bool topDown = h < 0;
    if (h < 0)
        h = -h;
    // Only uncompressed data is read. The limit also bounds the size sums: 16384 pixels at 32 bits
    // make 65536 bytes a row and 1 GiB in all.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || compression != 0)
        return FALSE;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return FALSE;
    const BYTE* table = p + headerSize;
    int colors = 0;
    if (bits <= 8) {
        // The used-colour count, capped by the bit depth and by the bytes that are there.
        colors = used ? (int)std::min<uint32_t>(used, 1u << bits) : (1 << bits);
        colors = std::min<int>(colors, (int)((end - table) / 4));
    }
    // A bare bitmap has no offset field, so its pixels are taken to follow the colour table
    // directly.
    if (!pixels)
        pixels = table + colors * 4;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 15 bytes, and (120 + 31) / 32 * 4 gives
    // 16.
    size_t stride = ((size_t)w * bits + 31) / 32 * 4;
    // Makes sure that all rows are present, so the loops below need no bounds checks of their own.
    if (pixels < p || (size_t)(end - pixels) < stride * (size_t)h)
        return FALSE;
    QImage img;
    if (bits <= 8) {
        img = QImage(w, h, QImage::Format_Indexed8);
        QList<QRgb> ct;
        // Table entries are stored as blue, green, red and an unused byte.
        for (int i = 0; i < colors; ++i)
            ct.append(qRgb(table[i * 4 + 2], table[i * 4 + 1], table[i * 4]));
        // Index 0 must exist, because it also replaces indexes that are out of range.
        if (ct.isEmpty())
            ct.append(qRgb(0, 0, 0));
        img.setColorTable(ct);
        for (int y = 0; y < h; ++y) {
            const BYTE* row = pixels + stride * (size_t)(topDown ? y : h - 1 - y);
            uchar* out = img.scanLine(y);
            for (int x = 0; x < w; ++x) {
                int v;
                // The leftmost pixel is in the highest bits: a 4-bit byte 0x3A holds 3 and then
                // 10.
                if (bits == 8)
                    v = row[x];
                else if (bits == 4)
                    v = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
                else
                    v = (row[x / 8] >> (7 - (x & 7))) & 1;
                // An index beyond the table, which may be shorter than the bit depth allows, falls
                // back to entry 0.
                out[x] = (uchar)(v < ct.size() ? v : 0);
            }
        }
    } else {
        img = QImage(w, h, QImage::Format_RGB32);
        int bpp = bits / 8;
        for (int y = 0; y < h; ++y) {
            const BYTE* row = pixels + stride * (size_t)(topDown ? y : h - 1 - y);
            QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = qRgb(row[x * bpp + 2], row[x * bpp + 1], row[x * bpp]);
        }
    }
    m_data->image = img;
    m_data->mono = false;
    return TRUE;
}

// Copies the pixels and the table, so the caller may free both. The stride is the distance between
// rows in bytes, and a pixel outside the table becomes index 0.
BOOL CBitmap::CreateIndexed(int width, int height, const BYTE* pixels, int stride, const COLORREF* table,
                            int tableSize) {
    if (width <= 0 || height <= 0 || tableSize <= 0 || tableSize > 256)
        return FALSE;
    QImage img(width, height, QImage::Format_Indexed8);
    QList<QRgb> ct;
    for (int i = 0; i < tableSize; ++i)
        ct.append(qRgb(GetRValue(table[i]), GetGValue(table[i]), GetBValue(table[i])));
    img.setColorTable(ct);
    for (int y = 0; y < height; ++y) {
        uchar* out = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            BYTE v = pixels[(size_t)y * stride + x];
            out[x] = v < tableSize ? v : 0;
        }
    }
    m_data->image = img;
    m_data->mono = false;
    return TRUE;
}

BOOL CBitmap::LoadBitmap(UINT id) {
    std::string data;
    if (!FindNumberedResource("Bitmap", id, data))
        return FALSE;
    return CreateFromDib(data.data(), data.size());
}

int CBitmap::GetBitmap(BITMAP* out) const {
    if (m_data->image.isNull())
        return 0;
    memset(out, 0, sizeof(*out));
    out->bmWidth = m_data->image.width();
    out->bmHeight = m_data->image.height();
    out->bmPlanes = 1;
    // The depth reported is the logical one: 1 for a monochrome bitmap, although its pixels are
    // held in 32 bits.
    out->bmBitsPixel = m_data->mono ? 1 : m_data->image.format() == QImage::Format_Indexed8 ? 8 : 32;
    // Rows are counted in 16-bit words, as in CreateBitmap: 5 pixels at 8 bits are 40 bits, which
    // round up to 6 bytes.
    out->bmWidthBytes = (out->bmWidth * out->bmBitsPixel + 15) / 16 * 2;
    return (int)sizeof(BITMAP);
}

CSize CBitmap::GetBitmapDimension() const {
    return CSize(m_data->image.width(), m_data->image.height());
}

int CBitmap::GetColorTable(std::vector<COLORREF>& out) const {
    // A true-colour image has no table, so the list then stays empty and the result is 0.
    out.clear();
    for (QRgb c : m_data->image.colorTable())
        out.push_back(RGB(qRed(c), qGreen(c), qBlue(c)));
    return (int)out.size();
}

COLORREF CBitmap::GetPixel(int x, int y) const {
    if (!m_data->image.valid(x, y))
        return 0xFFFFFFFFu;
    return FromQColor(QColor(m_data->image.pixel(x, y)));
}

BYTE CBitmap::GetPixelIndex(int x, int y) const {
    // Only indexed images have indexes; any other format, or a point outside, gives 0.
    if (m_data->image.format() != QImage::Format_Indexed8 || !m_data->image.valid(x, y))
        return 0;
    return (BYTE)m_data->image.pixelIndex(x, y);
}

BOOL CBitmap::SaveAsPng(const char* path) const {
    return !m_data->image.isNull() && m_data->image.save(QString::fromUtf8(path), "PNG");
}

BOOL CBitmap::DeleteObject() {
    m_data->image = QImage();
    return TRUE;
}

// ---- device contexts

struct DcSaved {
    // Pens and brushes are saved both as pointer and as value, the same pair that DcState keeps,
    // so a restore brings back the colours that were in use even if the object has changed since.
    CPen* pen;
    CPen penValue;
    CBrush* brush;
    CBrush brushValue;
    CFont* font;
    CPalette* palette;
    COLORREF text, bk;
    int bkMode, stretchMode, rop2;
    UINT align;
    QPoint origin;
    bool hasClip;
    QRegion clip;
};

struct DcState {
    CWnd* wnd = nullptr; // a window's context draws on its backing image
    bool whole = false;  // a window context: on the image that holds the non-client strip
    CBitmap* bitmap = nullptr;
    CBitmap stockBitmap;
    // The pointer is what the next SelectObject returns, while drawing uses the value copied at
    // selection, so changing or deleting the pen afterwards has no effect here. The brush works
    // the same way.
    CPen* pen = nullptr;
    CPen penValue{PS_SOLID, 1, RGB(0, 0, 0)};
    CBrush* brush = nullptr;
    CBrush brushValue{RGB(255, 255, 255)};
    // Fonts are not copied: the pointer is read at each text call, so the font must live as long
    // as it is selected. Null means the default font.
    CFont* font = nullptr;
    CPalette* palette = nullptr;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    UINT align = 0;
    QPoint origin;
    bool hasClip = false;
    // In pixels of the target, not moved by the origin; it counts only while hasClip is set.
    QRegion clip;
    CPoint current;
    std::vector<DcSaved> saved;
    // A context on another painter (a printer's page, an edit being painted) draws with it, in
    // that device's own pixels.
    QPainter* device = nullptr;
    QSize deviceSize;
    int deviceDpiX = 0, deviceDpiY = 0;

    // A new context starts with a monochrome bitmap of one pixel, as a memory context does on
    // Windows.
    DcState() { stockBitmap.CreateBitmap(1, 1, 1, 1, nullptr); }
    BitmapData* Bits() { return bitmap ? bitmap->Data() : stockBitmap.Data(); }
    bool Mono() { return !wnd && Bits()->mono; }
    QImage& Image() {
        if (wnd) {
            WndImpl* impl = WndImpl::Of(wnd);
            // A window that has no implementation gives a null image, on which Painter does not
            // start, so drawing calls fail quietly.
            static QImage none;
            if (!impl)
                return none;
            if (whole)
                return impl->FrameImage();
            // CClientDC and CWindowDC read this flag in their destructors to decide whether the
            // widget needs an update.
            impl->drawnOutsidePaint = true;
            return impl->Backing();
        }
        return Bits()->image;
    }
    // Painting needs a true-colour image; an indexed one becomes one when first drawn on.
    QImage& PaintImage() {
        QImage& img = Image();
        // The conversion replaces the stored image itself, so after the first drawing the bitmap
        // has no colour table or pixel indexes any more.
        if (!img.isNull() && img.format() != QImage::Format_RGB32)
            img = img.convertToFormat(QImage::Format_RGB32);
        return img;
    }
};

namespace {

QPen MakePen(const CPen& p) {
    if (!p.m_created || p.m_style == PS_NULL)
        return QPen(Qt::NoPen);
    QPen pen(ToQColor(p.m_color));
    // A width of 0 still gives a line of one pixel, as in GDI.
    pen.setWidth(std::max(1, p.m_width));
    pen.setStyle(p.m_style == PS_DASH ? Qt::DashLine : p.m_style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QBrush MakeBrush(const CBrush& b) {
    if (!b.m_created || b.m_null)
        return QBrush(Qt::NoBrush);
    return QBrush(ToQColor(b.m_color));
}

// The image of every raster operation keeps its alpha byte opaque.
void FixAlpha(QImage& img, const QRect& r) {
    // Limits the work to rows and columns that exist; when nothing overlaps, the rectangle is
    // empty and the loops do not run.
    QRect a = r.intersected(img.rect());
    for (int y = a.top(); y <= a.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = a.left(); x <= a.right(); ++x)
            line[x] |= 0xFF000000u;
    }
}

// Lives for one drawing call. It paints on the target image, or on the attached painter, whose
// state it saves and restores. An image takes one active painter at a time, so code must finish
// with one Painter before it calls another drawing method on the same target.
class Painter {
public:
    Painter(DcState* s) : m_state(s), m_image(s->PaintImage()), m_device(s->device) {
        if (m_device) {
            m_device->save();
            // Set before the translation, because the clip is already in target pixels; afterwards
            // Qt would shift it by the origin.
            if (s->hasClip)
                m_device->setClipRegion(s->clip);
            m_device->translate(s->origin);
            return;
        }
        if (m_image.isNull())
            return;
        m_painter.begin(&m_image);
        if (s->hasClip)
            m_painter.setClipRegion(s->clip);
        m_painter.translate(s->origin);
        // Only these two modes change how pixels are combined; with any other mode the drawing
        // simply covers what is there.
        if (s->rop2 == R2_XORPEN)
            m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        else if (s->rop2 == R2_NOT)
            m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    }
    ~Painter() {
        // The attached painter belongs to the caller, so it is put back as it was and not ended.
        if (m_device) {
            m_device->restore();
            return;
        }
        if (m_painter.isActive()) {
            // Painting must be over before FixAlpha writes to the image's rows directly.
            m_painter.end();
            if (m_dirty.isValid())
                FixAlpha(m_image, m_dirty);
        }
    }
    bool Ok() const { return m_device ? m_device->isActive() : m_painter.isActive(); }
    QPainter& P() { return m_device ? *m_device : m_painter; }
    QImage& Image() { return m_image; }
    // Takes the same coordinates as the drawing call and moves them by the origin, as FixAlpha
    // works on image pixels. Only areas reported here get their alpha repaired.
    void Dirty(const QRect& r) { m_dirty = m_dirty.united(r.translated(m_state->origin)); }

private:
    DcState* m_state;
    QImage& m_image;
    QPainter* m_device;
    QPainter m_painter;
    QRect m_dirty;
};

// Text is measured on the device it is drawn on.
QFontMetrics DcMetrics(const DcState* s, const QFont& f) {
    return s->device && s->device->device() ? QFontMetrics(f, s->device->device()) : QFontMetrics(f);
}

// Maps the raster operations that combine source and target. For any other code ok becomes false
// and Blit gives up.
QPainter::CompositionMode ModeOf(DWORD rop, bool* ok) {
    *ok = true;
    switch (rop) {
    case SRCCOPY:
        return QPainter::CompositionMode_Source;
    case SRCPAINT:
        return QPainter::RasterOp_SourceOrDestination;
    case SRCAND:
        return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT:
        return QPainter::RasterOp_SourceXorDestination;
    case SRCERASE:
        return QPainter::RasterOp_SourceAndNotDestination;
    case NOTSRCCOPY:
        return QPainter::RasterOp_NotSource;
    case MERGEPAINT:
        return QPainter::RasterOp_NotSourceOrDestination;
    default:
        *ok = false;
        return QPainter::CompositionMode_Source;
    }
}

// Removes the "&" marks and reports where the first marked letter lands in the result, or -1.
// "Save && E&xit" becomes "Save & Exit" with 8, the place of the x. A single "&" at the very end
// stays.
QString StripPrefix(const QString& s, int* underline) {
    QString out;
    *underline = -1;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
            ++i;
            if (s[i] != QLatin1Char('&') && *underline < 0)
                *underline = (int)out.size();
        }
        out.append(s[i]);
    }
    return out;
}

} // namespace

CDC::CDC() : m_state(std::make_unique<DcState>()) {}
CDC::~CDC() = default;

BOOL CDC::CreateCompatibleDC(CDC*) {
    // Starts from a new state, so earlier selections, colours, clip and saved levels are all gone.
    m_state = std::make_unique<DcState>();
    return TRUE;
}
BOOL CDC::DeleteDC() {
    m_state = std::make_unique<DcState>();
    return TRUE;
}

CPen* CDC::SelectObject(CPen* pen) {
    // With nothing selected yet the stock pen is returned, so callers can always select the old
    // pen back. The brush version does the same with the white brush.
    CPen* old = m_state->pen ? m_state->pen : GetStockPen(BLACK_PEN);
    m_state->pen = pen;
    if (pen)
        m_state->penValue = *pen;
    return old;
}
CBrush* CDC::SelectObject(CBrush* brush) {
    CBrush* old = m_state->brush ? m_state->brush : GetStockBrush(WHITE_BRUSH);
    m_state->brush = brush;
    if (brush)
        m_state->brushValue = *brush;
    return old;
}
CFont* CDC::SelectObject(CFont* font) {
    // May be null, which stands for the default font; selecting null back restores it.
    CFont* old = m_state->font;
    m_state->font = font;
    return old;
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    // A window's context draws on the window's image, so it takes no bitmap.
    if (m_state->wnd)
        return nullptr;
    CBitmap* old = m_state->bitmap ? m_state->bitmap : &m_state->stockBitmap;
    // The built-in bitmap is handed out as the old one, and selecting it back is stored as null,
    // the state without a bitmap.
    m_state->bitmap = bitmap == &m_state->stockBitmap ? nullptr : bitmap;
    return old;
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
    if (auto* p = dynamic_cast<CPen*>(object))
        return SelectObject(p);
    if (auto* b = dynamic_cast<CBrush*>(object))
        return SelectObject(b);
    if (auto* f = dynamic_cast<CFont*>(object))
        return SelectObject(f);
    if (auto* bm = dynamic_cast<CBitmap*>(object))
        return SelectObject(bm);
    return nullptr;
}
CGdiObject* CDC::SelectStockObject(int index) {
    // Brushes are tried first, then pens, then fonts. The three fonts all stand for the default
    // one, so a null result there may simply be the font selected before.
    if (CBrush* b = GetStockBrush(index))
        return SelectObject(b);
    if (CPen* p = GetStockPen(index))
        return SelectObject(p);
    if (index == SYSTEM_FONT || index == DEFAULT_GUI_FONT || index == ANSI_VAR_FONT)
        return SelectObject(static_cast<CFont*>(nullptr));
    return nullptr;
}
CPalette* CDC::SelectPalette(CPalette* palette, BOOL) {
    CPalette* old = m_state->palette;
    m_state->palette = palette;
    return old;
}
CFont* CDC::GetCurrentFont() const {
    return m_state->font;
}
CBitmap* CDC::GetCurrentBitmap() const {
    return m_state->bitmap;
}

COLORREF CDC::SetTextColor(COLORREF c) {
    // After the swap the parameter holds the old value, which is returned; the setters below use
    // the same pattern.
    std::swap(c, m_state->text);
    return c;
}
COLORREF CDC::GetTextColor() const {
    return m_state->text;
}
COLORREF CDC::SetBkColor(COLORREF c) {
    std::swap(c, m_state->bk);
    return c;
}
COLORREF CDC::GetBkColor() const {
    return m_state->bk;
}
int CDC::SetBkMode(int mode) {
    std::swap(mode, m_state->bkMode);
    return mode;
}
int CDC::GetBkMode() const {
    return m_state->bkMode;
}
int CDC::SetStretchBltMode(int mode) {
    std::swap(mode, m_state->stretchMode);
    return mode;
}
int CDC::SetROP2(int mode) {
    std::swap(mode, m_state->rop2);
    return mode;
}
UINT CDC::SetTextAlign(UINT align) {
    std::swap(align, m_state->align);
    return align;
}
CPoint CDC::SetViewportOrg(int x, int y) {
    CPoint old(m_state->origin.x(), m_state->origin.y());
    m_state->origin = QPoint(x, y);
    return old;
}
CPoint CDC::GetViewportOrg() const {
    return CPoint(m_state->origin.x(), m_state->origin.y());
}

int CDC::SaveDC() {
    DcState& s = *m_state;
    s.saved.push_back({s.pen, s.penValue, s.brush, s.brushValue, s.font, s.palette, s.text, s.bk, s.bkMode,
                       s.stretchMode, s.rop2, s.align, s.origin, s.hasClip, s.clip});
    // The level number starts at 1 and is what RestoreDC takes.
    return (int)s.saved.size();
}
BOOL CDC::RestoreDC(int saved) {
    DcState& s = *m_state;
    // A negative number counts back from the newest level: with three saved, -1 gives index 2, and
    // 1 gives index 0. Zero, or a count beyond the oldest, wraps to a huge index and is refused.
    size_t index = saved < 0 ? s.saved.size() + saved : (size_t)saved - 1;
    if (index >= s.saved.size())
        return FALSE;
    // Copied out first, because the resize removes this level along with the newer ones.
    DcSaved v = s.saved[index];
    s.saved.resize(index);
    s.pen = v.pen;
    s.penValue = v.penValue;
    s.brush = v.brush;
    s.brushValue = v.brushValue;
    s.font = v.font;
    s.palette = v.palette;
    s.text = v.text;
    s.bk = v.bk;
    s.bkMode = v.bkMode;
    s.stretchMode = v.stretchMode;
    s.rop2 = v.rop2;
    s.align = v.align;
    s.origin = v.origin;
    s.hasClip = v.hasClip;
    s.clip = v.clip;
    return TRUE;
}

QImage& TargetImageOf(CDC* dc) {
    return dc->State()->Image();
}

// The source pixels of a blit, converted as the two contexts' kinds ask: a colour source going
// into a monochrome bitmap becomes white where it has the source's background colour; a
// monochrome source going into colour takes the destination's text and background colours.
static QImage SourcePixels(DcState* dst, DcState* src, const QRect& r) {
    // The copy has the size of the rectangle even where that reaches outside the image. It also
    // keeps a blit within one image from reading pixels it has just written.
    QImage img = src->Image().copy(r);
    if (img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    bool srcMono = src->Mono();
    bool dstMono = dst->Mono();
    if (!srcMono && dstMono) {
        // With a white background colour, white source pixels become white and all others black,
        // which is how a mask is made.
        QRgb key = ToQColor(src->bk).rgb() | 0xFF000000u;
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = ((line[x] | 0xFF000000u) == key) ? 0xFFFFFFFFu : 0xFF000000u;
        }
    } else if (srcMono && !dstMono) {
        // Black pixels take the text colour and the others the background colour, so a
        // black-on-white mask drawn with red text comes out red.
        QRgb fore = ToQColor(dst->text).rgb() | 0xFF000000u;
        QRgb back = ToQColor(dst->bk).rgb() | 0xFF000000u;
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = (line[x] & 0xFFFFFF) ? back : fore;
        }
    }
    return img;
}

// The common path of BitBlt and StretchBlt: fetch the source pixels, mirror and scale them to the
// target size, then draw them with the mode of the raster operation.
static BOOL Blit(CDC* self, int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
    DcState* s = self->State();
    if (w == 0 || h == 0)
        return TRUE;
    // These operations read no source, so they work with a null src.
    if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT || rop == PATCOPY || rop == PATINVERT)
        return self->PatBlt(x, y, w, h, rop);
    bool ok;
    QPainter::CompositionMode mode = ModeOf(rop, &ok);
    if (!ok || !src)
        return FALSE;
    QImage pixels = SourcePixels(s, src->State(), QRect(sx, sy, sw, sh));
    // A negative size mirrors the picture and extends from x or y backwards: x = 100 with w = -30
    // covers 70 to 99.
    bool mirrorX = w < 0, mirrorY = h < 0;
    w = std::abs(w);
    h = std::abs(h);
    if (mirrorX)
        x -= w;
    if (mirrorY)
        y -= h;
    if (pixels.width() != w || pixels.height() != h || mirrorX || mirrorY) {
        pixels = pixels.mirrored(mirrorX, mirrorY);
        // Only HALFTONE blends pixels; the other modes pick the nearest one and so keep hard edges
        // and exact colours.
        Qt::TransformationMode tm =
            s->stretchMode == HALFTONE ? Qt::SmoothTransformation : Qt::FastTransformation;
        pixels = pixels.scaled(w, h, Qt::IgnoreAspectRatio, tm);
    }
    // Created only after the source has been read, as both contexts may share one image.
    Painter p(s);
    if (!p.Ok())
        return FALSE;
    // Replaces the mode that Painter took from SetROP2, which does not apply to blits.
    p.P().setCompositionMode(mode);
    p.P().drawImage(x, y, pixels);
    p.Dirty(QRect(x, y, w, h));
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
    return Blit(this, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
    return Blit(this, x, y, w, h, src, sx, sy, sw, sh, rop);
}

BOOL CDC::PatBlt(int x, int y, int w, int h, DWORD rop) {
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    QRect r(x, y, w, h);
    // A negative width or height is turned into the same area with a positive size.
    r = r.normalized();
    QColor fill = rop == BLACKNESS   ? QColor(Qt::black)
                  : rop == WHITENESS ? QColor(Qt::white)
                                     : ToQColor(m_state->brushValue.m_color);
    if (rop == DSTINVERT) {
        // This mode flips the target and ignores the fill colour.
        p.P().setCompositionMode(QPainter::RasterOp_NotDestination);
        fill = Qt::black;
    } else if (rop == PATINVERT) {
        // Combines the brush colour with the target, so the same call made twice restores the
        // picture.
        p.P().setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    } else {
        p.P().setCompositionMode(QPainter::CompositionMode_Source);
    }
    p.P().fillRect(r, fill);
    p.Dirty(r);
    return TRUE;
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
    if (!rect || !brush || brush->m_null)
        return;
    FillSolidRect(rect, brush->m_color);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF color) {
    if (w <= 0 || h <= 0)
        return;
    Painter p(m_state.get());
    if (!p.Ok())
        return;
    // Makes the fill cover the target even when SetROP2 has chosen another mode.
    p.P().setCompositionMode(QPainter::CompositionMode_Source);
    p.P().fillRect(QRect(x, y, w, h), ToQColor(color));
    // The colour also becomes the background colour, as the fill uses it.
    m_state->bk = color;
}

void CDC::FrameRect(LPCRECT r, CBrush* brush) {
    if (!r || !brush || brush->m_null)
        return;
    int w = r->right - r->left, h = r->bottom - r->top;
    // FillSolidRect changes the background colour, so it is kept here and put back after the four
    // edges.
    COLORREF bk = m_state->bk;
    FillSolidRect(r->left, r->top, w, 1, brush->m_color);
    FillSolidRect(r->left, r->bottom - 1, w, 1, brush->m_color);
    FillSolidRect(r->left, r->top, 1, h, brush->m_color);
    FillSolidRect(r->right - 1, r->top, 1, h, brush->m_color);
    m_state->bk = bk;
}

void CDC::Draw3dRect(LPCRECT r, COLORREF tl, COLORREF br) {
    int w = r->right - r->left, h = r->bottom - r->top;
    COLORREF bk = m_state->bk;
    // The top and left edges stop one pixel short, which leaves the top right and bottom left
    // corners to the br colour.
    FillSolidRect(r->left, r->top, w - 1, 1, tl);
    FillSolidRect(r->left, r->top, 1, h - 1, tl);
    FillSolidRect(r->right - 1, r->top, 1, h, br);
    FillSolidRect(r->left, r->bottom - 1, w, 1, br);
    m_state->bk = bk;
}

void CDC::InvertRect(LPCRECT r) {
    PatBlt(r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

// Filled shapes cover left..right-1 and top..bottom-1, the outline included.
BOOL CDC::Rectangle(int l, int t, int r, int b) {
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    QPen pen = MakePen(m_state->penValue);
    QBrush brush = MakeBrush(m_state->brushValue);
    // The fill comes first, as the outline covers its border. The four outline strips lie inside
    // the rectangle and are plain fills, so their pixels are exact.
    if (brush.style() != Qt::NoBrush)
        p.P().fillRect(QRect(l, t, r - l, b - t), brush);
    if (pen.style() != Qt::NoPen) {
        int pw = pen.width();
        QColor c = pen.color();
        p.P().fillRect(QRect(l, t, r - l, pw), c);
        p.P().fillRect(QRect(l, b - pw, r - l, pw), c);
        p.P().fillRect(QRect(l, t, pw, b - t), c);
        p.P().fillRect(QRect(r - pw, t, pw, b - t), c);
    }
    p.Dirty(QRect(l, t, r - l, b - t));
    return TRUE;
}

BOOL CDC::Ellipse(int l, int t, int r, int b) {
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    p.P().setRenderHint(QPainter::Antialiasing, true);
    p.P().setPen(MakePen(m_state->penValue));
    p.P().setBrush(MakeBrush(m_state->brushValue));
    // Shapes are drawn along the middle of the line: for 0 to 10 it runs from 0.5 to 9.5, so a pen
    // of one pixel stays within the 10 pixels.
    p.P().drawEllipse(QRectF(l + 0.5, t + 0.5, r - l - 1, b - t - 1));
    p.Dirty(QRect(l, t, r - l, b - t));
    return TRUE;
}

BOOL CDC::RoundRect(int l, int t, int r, int b, int w, int h) {
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    p.P().setRenderHint(QPainter::Antialiasing, true);
    p.P().setPen(MakePen(m_state->penValue));
    p.P().setBrush(MakeBrush(m_state->brushValue));
    p.P().drawRoundedRect(QRectF(l + 0.5, t + 0.5, r - l - 1, b - t - 1), w / 2.0, h / 2.0);
    p.Dirty(QRect(l, t, r - l, b - t));
    return TRUE;
}

BOOL CDC::Polygon(const POINT* pts, int count) {
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(pts[i].x, pts[i].y);
    p.P().setRenderHint(QPainter::Antialiasing, true);
    p.P().setPen(MakePen(m_state->penValue));
    p.P().setBrush(MakeBrush(m_state->brushValue));
    p.P().drawPolygon(poly);
    // The stroke reaches past the corner points, so the area is widened before its alpha is
    // repaired.
    p.Dirty(poly.boundingRect().adjusted(-2, -2, 2, 2));
    return TRUE;
}

BOOL CDC::Polyline(const POINT* pts, int count) {
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(pts[i].x, pts[i].y);
    p.P().setPen(MakePen(m_state->penValue));
    p.P().drawPolyline(poly);
    p.Dirty(poly.boundingRect().adjusted(-2, -2, 2, 2));
    return TRUE;
}

CPoint CDC::MoveTo(int x, int y) {
    CPoint old = m_state->current;
    m_state->current = CPoint(x, y);
    return old;
}

// The end point itself is not drawn.
BOOL CDC::LineTo(int x, int y) {
    CPoint from = m_state->current;
    // Moved before any exit, so the next line starts here even if this one draws nothing.
    m_state->current = CPoint(x, y);
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    QPen pen = MakePen(m_state->penValue);
    if (pen.style() == Qt::NoPen)
        return TRUE;
    if (from.x == x || from.y == y) {
        // Straight lines as filled runs, so their pixels are exact.
        int pw = pen.width();
        // The run includes the start and leaves out the end in both directions: from x = 2 to 6 it
        // covers 2 to 5, and from 6 to 2 it covers 3 to 6. Equal points give an empty run.
        QRect r = from.x == x
                      ? QRect(x, std::min(from.y, y) + (y < from.y ? 1 : 0), pw, std::abs(y - from.y))
                      : QRect(std::min(from.x, x) + (x < from.x ? 1 : 0), y, std::abs(x - from.x), pw);
        p.P().fillRect(r, pen.color());
        p.Dirty(r);
    } else {
        p.P().setPen(pen);
        p.P().drawLine(QPoint(from.x, from.y), QPoint(x, y));
        p.Dirty(QRect(QPoint(from.x, from.y), QPoint(x, y)).normalized().adjusted(-2, -2, 2, 2));
    }
    return TRUE;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
    QImage& img = m_state->PaintImage();
    // No Painter is used here, so the origin and the clip have to be applied by hand. A point
    // outside either the image or the clip changes nothing.
    QPoint pt = QPoint(x, y) + m_state->origin;
    if (!img.valid(pt))
        return 0xFFFFFFFFu;
    if (m_state->hasClip && !m_state->clip.contains(pt))
        return 0xFFFFFFFFu;
    img.setPixel(pt, ToQColor(c).rgb() | 0xFF000000u);
    return c;
}

COLORREF CDC::GetPixel(int x, int y) const {
    // Reads through Image and not PaintImage, so looking at an indexed bitmap does not convert it.
    QImage& img = m_state->Image();
    QPoint pt = QPoint(x, y) + m_state->origin;
    if (!img.valid(pt))
        return 0xFFFFFFFFu;
    return FromQColor(QColor(img.pixel(pt)));
}

BOOL CDC::FillRgn(CRgn* region, CBrush* brush) {
    if (!region || !brush || brush->m_null)
        return FALSE;
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    for (const QRect& r : region->Data()->region)
        p.P().fillRect(r, ToQColor(brush->m_color));
    p.Dirty(region->Data()->region.boundingRect());
    return TRUE;
}

BOOL CDC::FrameRgn(CRgn* region, CBrush* brush, int w, int h) {
    if (!region || !brush)
        return FALSE;
    QRegion inner = region->Data()->region;
    // A pixel is inside when the region also holds the pixels w to its left and right and h above
    // and below it. For columns 0 to 9 and w = 1 that leaves 1 to 8, so the frame is columns 0 and
    // 9.
    QRegion shrunk = inner.translated(w, 0).intersected(inner.translated(-w, 0));
    shrunk = shrunk.intersected(inner.translated(0, h)).intersected(inner.translated(0, -h));
    CRgn frame;
    frame.Data()->region = inner.subtracted(shrunk);
    return FillRgn(&frame, brush);
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
    QFont f = ToQFont(m_state->font);
    QFontMetrics m = DcMetrics(m_state.get(), f);
    memset(tm, 0, sizeof(*tm));
    LONG cell = m.ascent() + m.descent();
    // A font made by cell height reports exactly that height, as the rounded pixel size in ToQFont
    // could miss it by a little.
    if (m_state->font && m_state->font->m_created && m_state->font->m_lf.lfHeight > 0)
        cell = m_state->font->m_lf.lfHeight;
    tm->tmHeight = cell;
    // The ascent is capped by the cell so that the descent cannot become negative; the two add up
    // to the height.
    tm->tmAscent = std::min<LONG>(m.ascent(), cell);
    tm->tmDescent = cell - tm->tmAscent;
    tm->tmInternalLeading = std::max<LONG>(0, cell - f.pixelSize());
    tm->tmExternalLeading = std::max(0, m.leading());
    tm->tmAveCharWidth = m.averageCharWidth();
    tm->tmMaxCharWidth = m.maxWidth();
    tm->tmWeight = m_state->font && m_state->font->m_created ? m_state->font->m_lf.lfWeight : FW_NORMAL;
    return TRUE;
}

CSize CDC::GetTextExtent(const char* text, int count) const {
    TEXTMETRIC tm;
    GetTextMetrics(&tm);
    QFontMetrics m = DcMetrics(m_state.get(), ToQFont(m_state->font));
    // The height is that of the font's cell, not of the letters, and equals the line step in
    // DrawText.
    return CSize(m.horizontalAdvance(ToQString(text, count)), tm.tmHeight);
}

CSize CDC::GetTextExtent(const CString& text) const {
    return GetTextExtent(text.c_str(), text.GetLength());
}

BOOL CDC::TextOut(int x, int y, const CString& text) {
    return TextOut(x, y, text.c_str(), text.GetLength());
}

BOOL CDC::TextOut(int x, int y, const char* text, int count) {
    QString s = ToQString(text, count);
    QFont f = ToQFont(m_state->font);
    TEXTMETRIC tm;
    GetTextMetrics(&tm);
    QFontMetrics m = DcMetrics(m_state.get(), f);
    int w = m.horizontalAdvance(s);
    // The mask takes out the horizontal bits. They must be compared as a whole, because TA_CENTER
    // contains the bit of TA_RIGHT; the vertical bits below are alike, with TA_BASELINE containing
    // TA_BOTTOM.
    UINT h = m_state->align & 6;
    if (h == TA_CENTER)
        x -= w / 2;
    else if (h == TA_RIGHT)
        x -= w;
    UINT v = m_state->align & 24;
    if (v == TA_BOTTOM)
        y -= tm.tmHeight;
    else if (v == TA_BASELINE)
        y -= tm.tmAscent;
    Painter p(m_state.get());
    if (!p.Ok())
        return FALSE;
    QRect box(x, y, w, tm.tmHeight);
    if (m_state->bkMode == OPAQUE)
        p.P().fillRect(box, ToQColor(m_state->bk));
    p.P().setFont(f);
    p.P().setPen(ToQColor(m_state->text));
    // Qt places text by its baseline, so the ascent is added to the top of the box.
    p.P().drawText(QPoint(x, y + tm.tmAscent), s);
    p.Dirty(box);
    return TRUE;
}

// Removes the prefix marks, breaks the text into lines and measures them, then either reports the
// size or paints. The result is the height of all lines, even when painting fails.
int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
    QFont f = ToQFont(m_state->font);
    QFontMetrics m = DcMetrics(m_state.get(), f);
    TEXTMETRIC tm;
    GetTextMetrics(&tm);
    QString all = ToQString(text);
    int underline = -1;
    if (!(format & DT_NOPREFIX))
        all = StripPrefix(all, &underline);
    int width = rect->right - rect->left;
    QStringList lines;
    if (format & DT_SINGLELINE) {
        // A single line has no breaks: each newline becomes a space and carriage returns are
        // dropped.
        QString line = QString(all).replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
        if ((format & DT_END_ELLIPSIS) && width > 0)
            line = m.elidedText(line, Qt::ElideRight, width);
        lines << line;
    } else {
        for (const QString& para : all.split(QLatin1Char('\n'))) {
            QString line = QString(para).remove(QLatin1Char('\r'));
            if (!(format & DT_WORDBREAK) || width <= 0) {
                lines << line;
                continue;
            }
            QString cur;
            for (const QString& word : line.split(QLatin1Char(' '))) {
                QString cand = cur.isEmpty() ? word : cur + QLatin1Char(' ') + word;
                // Words are added while they fit. With a width of 100, words of 60 and 30 and a
                // space of 5 share a line, and the next word opens a new one. A word wider than
                // the rectangle gets its own line and is not split.
                if (!cur.isEmpty() && m.horizontalAdvance(cand) > width) {
                    lines << cur;
                    cur = word;
                } else {
                    cur = cand;
                }
            }
            lines << cur;
        }
    }
    int textW = 0;
    for (const QString& l : lines)
        textW = std::max(textW, m.horizontalAdvance(l));
    int textH = (int)lines.size() * tm.tmHeight;
    // Only measures: the rectangle keeps its left and top corner and takes the size of the text,
    // and nothing is painted.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + (format & DT_WORDBREAK ? std::max(textW, 0) : textW);
        rect->bottom = rect->top + textH;
        return textH;
    }
    int y = rect->top;
    // Vertical placement applies to single lines only; wrapped text starts at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - tm.tmHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - tm.tmHeight;
    }
    Painter p(m_state.get());
    if (!p.Ok())
        return textH;
    // Narrows a clip the context already has instead of replacing it, so text cannot appear
    // outside the caller's region.
    if (!(format & DT_NOCLIP))
        p.P().setClipRect(ToQRect(*rect), p.P().hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.P().setFont(f);
    p.P().setPen(ToQColor(m_state->text));
    for (const QString& l : lines) {
        int lw = m.horizontalAdvance(l);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (width - lw) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - lw;
        if (m_state->bkMode == OPAQUE)
            p.P().fillRect(QRect(x, y, lw, tm.tmHeight), ToQColor(m_state->bk));
        p.P().drawText(QPoint(x, y + tm.tmAscent), l);
        // The position counts in the whole text, so it fits a line only when there is just one.
        // The second test drops the mark if an ellipsis has cut that letter off.
        if (underline >= 0 && lines.size() == 1 && underline < l.size()) {
            // The mark starts after the width of the letters before it: for position 2 in "Save",
            // after "Sa". It is one pixel high and lies just below the baseline.
            int ux = x + m.horizontalAdvance(l.left(underline));
            int uw = m.horizontalAdvance(l.mid(underline, 1));
            p.P().fillRect(QRect(ux, y + tm.tmAscent + 1, uw, 1), ToQColor(m_state->text));
        }
        y += tm.tmHeight;
    }
    p.Dirty(ToQRect(*rect));
    return textH;
}

int CDC::SelectClipRgn(CRgn* region) {
    if (!region) {
        m_state->hasClip = false;
        m_state->clip = QRegion();
        return SIMPLEREGION;
    }
    m_state->hasClip = true;
    // The region is copied, so the caller may change or delete its own at once.
    m_state->clip = region->Data()->region;
    return RegionKind(m_state->clip);
}

int CDC::ExcludeClipRect(int l, int t, int r, int b) {
    QImage& img = m_state->Image();
    if (!m_state->hasClip) {
        // Without a clip the whole image is visible, so that becomes the region to cut from. The
        // rectangle is moved by the origin because the clip is in target pixels.
        m_state->clip = QRegion(img.rect());
        m_state->hasClip = true;
    }
    m_state->clip = m_state->clip.subtracted(QRegion(QRect(l, t, r - l, b - t).translated(m_state->origin)));
    return RegionKind(m_state->clip);
}

int CDC::IntersectClipRect(int l, int t, int r, int b) {
    QImage& img = m_state->Image();
    if (!m_state->hasClip) {
        m_state->clip = QRegion(img.rect());
        m_state->hasClip = true;
    }
    m_state->clip = m_state->clip.intersected(QRegion(QRect(l, t, r - l, b - t).translated(m_state->origin)));
    return RegionKind(m_state->clip);
}

int CDC::GetClipBox(LPRECT r) const {
    QImage& img = m_state->Image();
    QRegion reg = m_state->hasClip ? m_state->clip : QRegion(img.rect());
    *r = FromQRect(reg.boundingRect().translated(-m_state->origin));
    return RegionKind(reg);
}

BOOL CDC::PtVisible(int x, int y) const {
    QPoint pt = QPoint(x, y) + m_state->origin;
    QImage& img = m_state->Image();
    if (!img.valid(pt))
        return FALSE;
    return !m_state->hasClip || m_state->clip.contains(pt);
}

// Sends the context's drawing to another painter. The caller keeps ownership, so the painter must
// outlive its use here. The size and resolution only serve GetDeviceCaps, and a null painter
// returns the context to its image.
void AttachPainter(CDC* dc, QPainter* painter, QSize page, int dpiX, int dpiY) {
    DcState* s = dc->State();
    s->device = painter;
    s->deviceSize = page;
    s->deviceDpiX = dpiX;
    s->deviceDpiY = dpiY;
}

int CDC::GetDeviceCaps(int index) const {
    if (m_state->device) {
        switch (index) {
        case HORZRES:
            return m_state->deviceSize.width();
        case VERTRES:
            return m_state->deviceSize.height();
        case LOGPIXELSX:
            return m_state->deviceDpiX;
        case LOGPIXELSY:
            return m_state->deviceDpiY;
        // Other questions get the same answers as for the screen.
        default:
            break;
        }
    }
    switch (index) {
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        // The same resolution that CreatePointFont assumes.
        return 96;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return 0;
    case SIZEPALETTE:
        return 0;
    default:
        return 0;
    }
}

CWnd* CDC::GetWindow() const {
    return m_state->wnd;
}

// ---- window contexts

CPaintDC::CPaintDC(CWnd* wnd) : m_wnd(wnd) {
    m_state->wnd = wnd;
    PAINTSTRUCT ps{};
    ps.hdc = this;
    WndImpl* impl = WndImpl::Of(wnd);
    if (impl) {
        impl->Backing();
        impl->paintedThisCycle = true;
        // Painting without an invalid area covers the whole client area.
        QRegion region = impl->invalid.isEmpty() ? QRegion(impl->ClientQRect()) : impl->invalid;
        ps.rcPaint = FromQRect(region.boundingRect());
        bool erase = impl->erase;
        // Cleared before the erase message is sent, so an area invalidated by its handler is kept
        // for the next round.
        impl->invalid = QRegion();
        impl->erase = false;
        // Set before the erase as well, so the background is only painted where the window needs
        // it.
        m_state->hasClip = true;
        m_state->clip = region;
        ps.fErase = TRUE;
        // A nonzero answer means that the window has painted its background; fErase then tells the
        // caller that nothing is left to erase.
        if (erase)
            ps.fErase = wnd->SendMessage(WM_ERASEBKGND, (WPARAM)this, 0) ? FALSE : TRUE;
    }
    m_ps = ps;
}

CPaintDC::~CPaintDC() {
    if (WndImpl* impl = WndImpl::Of(m_wnd))
        if (impl->widget && !impl->inPaintEvent)
            impl->widget->update();
}

CClientDC::CClientDC(CWnd* wnd) : m_wnd(wnd) {
    m_state->wnd = wnd;
}

CClientDC::~CClientDC() {
    if (WndImpl* impl = WndImpl::Of(m_wnd))
        if (impl->widget && impl->drawnOutsidePaint && !impl->inPaintEvent)
            impl->widget->update();
}

CWindowDC::CWindowDC(CWnd* wnd) : m_wnd(wnd) {
    m_state->wnd = wnd;
    // Without a non-client strip the whole window is the client area.
    WndImpl* impl = WndImpl::Of(wnd);
    m_state->whole = impl && impl->frameRight > 0;
}

CWindowDC::~CWindowDC() {
    WndImpl* impl = WndImpl::Of(m_wnd);
    if (!impl || !impl->widget)
        return;
    if (m_state->whole) {
        // With a non-client strip the drawing went to the frame's image, so the frame widget is
        // the one to refresh, unless it is painting just now.
        if (impl->frame && !impl->framePainting)
            impl->frame->update();
    } else if (impl->drawnOutsidePaint && !impl->inPaintEvent) {
        impl->widget->update();
    }
}

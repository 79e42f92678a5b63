// FTR pictures: a GIF stream under its own signature, read with an unmodified giflib through a
// read callback that shows giflib the signature it expects.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adverts/PictureDecode.h"

namespace {

char g_ftrError[100];

void SetFtrError(const char* text) {
    snprintf(g_ftrError, sizeof g_ftrError, "%s", text);
}

struct FtrSource {
    FILE* file = nullptr;
    LONGLONG remaining = -1; // -1: to the end of the file
    LONGLONG position = 0;
};

int ReadFtr(GifFileType* gif, GifByteType* buffer, int count) {
    auto* src = static_cast<FtrSource*>(gif->UserData);
    if (count <= 0)
        return 0;
    if (src->remaining >= 0 && count > src->remaining)
        count = (int)src->remaining;
    int n = (int)fread(buffer, 1, (size_t)count, src->file);
    // The first three bytes read "FTR"; a stream that says anything else, a plain GIF among
    // them, is refused by giflib's own signature check.
    static const char kOurs[] = "FTR";
    for (int i = 0; i < n && src->position + i < 3; ++i) {
        LONGLONG at = src->position + i;
        buffer[i] = buffer[i] == (GifByteType)kOurs[at] ? (GifByteType) "GIF"[at] : (GifByteType)'?';
    }
    src->position += n;
    if (src->remaining >= 0)
        src->remaining -= n;
    return n;
}

// Opens the file, seeks and hands it to giflib; the file is closed by giflib's close call, or
// here when giflib refuses the stream.
class FtrStream {
public:
    FtrStream(const char* path, LONGLONG offset, LONGLONG limit) {
        m_src.file = fopen(path, "rb");
        if (!m_src.file) {
            SetFtrError(FtrCodeText(D_GIF_ERR_OPEN_FAILED));
            return;
        }
        setvbuf(m_src.file, nullptr, _IOFBF, 16384);
        if (offset != 0 && fseeko(m_src.file, (off_t)offset, SEEK_SET) != 0) {
            SetFtrError(FtrCodeText(D_GIF_ERR_READ_FAILED));
            return;
        }
        m_src.remaining = limit;
        int error = 0;
        m_gif = DGifOpen(&m_src, ReadFtr, &error);
        if (!m_gif)
            SetFtrError(FtrCodeText(error));
    }
    ~FtrStream() { Close(); }
    FtrStream(const FtrStream&) = delete;
    FtrStream& operator=(const FtrStream&) = delete;

    GifFileType* gif() const { return m_gif; }
    BOOL Fail() {
        SetFtrError(FtrCodeText(m_gif ? m_gif->Error : 0));
        return FALSE;
    }
    BOOL Close() {
        BOOL ok = TRUE;
        if (m_gif) {
            int error = 0;
            if (DGifCloseFile(m_gif, &error) == GIF_ERROR) {
                SetFtrError(FtrCodeText(error));
                ok = FALSE;
            }
            m_gif = nullptr;
        }
        if (m_src.file)
            fclose(m_src.file);
        m_src.file = nullptr;
        return ok;
    }

private:
    FtrSource m_src;
    GifFileType* m_gif = nullptr;
};

// The colour of every index of a map; indexes beyond it are black.
void MapColours(const ColorMapObject* map, std::array<COLORREF, 256>& colours) {
    colours.fill(0);
    if (!map || !map->Colors)
        return;
    int n = map->ColorCount;
    if (n > 256)
        n = 256;
    for (int i = 0; i < n; ++i)
        colours[(size_t)i] = RGB(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
}

// Frames are composed in colours, so that a frame with a colour map of its own never shows the
// pixels it keeps from earlier frames in its colours; each frame then gets the palette of the
// colours it holds (the fixed cube's nearest colours in the rare frame that holds more than 256).
void ToIndexed(const std::vector<COLORREF>& canvas, int w, int h, IndexedPicture& out) {
    out.width = w;
    out.height = h;
    out.pixels.resize(canvas.size());
    out.palette.fill(0);
    // Colours to indexes in an open-addressed table: every banner frame passes through here.
    constexpr size_t kSlots = 1024;
    COLORREF keys[kSlots];
    int16_t values[kSlots];
    std::fill_n(values, kSlots, (int16_t)-1);
    int used = 0;
    bool tooMany = false;
    COLORREF last = 0;
    BYTE lastIndex = 0;
    bool haveLast = false;
    for (size_t i = 0; i < canvas.size(); ++i) {
        const COLORREF c = canvas[i];
        if (haveLast && c == last) {
            out.pixels[i] = lastIndex;
            continue;
        }
        size_t slot = ((c * 2654435761u) >> 22) & (kSlots - 1);
        while (values[slot] >= 0 && keys[slot] != c)
            slot = (slot + 1) & (kSlots - 1);
        if (values[slot] < 0) {
            if (used == 256) {
                tooMany = true;
                break;
            }
            keys[slot] = c;
            values[slot] = (int16_t)used;
            out.palette[(size_t)used++] = c;
        }
        last = c;
        lastIndex = (BYTE)values[slot];
        haveLast = true;
        out.pixels[i] = lastIndex;
    }
    if (!tooMany)
        return;
    auto nearest = [](int v) {
        return v < 28 ? 0 : v < 83 ? 1 : v < 135 ? 2 : v < 183 ? 3 : v < 228 ? 4 : 5;
    };
    out.palette = JpegPalette();
    for (size_t i = 0; i < canvas.size(); ++i) {
        COLORREF c = canvas[i];
        out.pixels[i] =
            (BYTE)((nearest(GetRValue(c)) * 6 + nearest(GetGValue(c))) * 6 + nearest(GetBValue(c)));
    }
}

void NotConfined(int image) {
    char text[100];
    snprintf(text, sizeof text, "Image %d is not confined to screen dimension, aborted.\n", image);
    SetFtrError(text);
}

// The row of the picture that the i-th line of an image of height h goes to.
int ImageRow(int i, int h, bool interlaced) {
    if (!interlaced)
        return i;
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        int lines = start[pass] < h ? (h - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (i < lines)
            return start[pass] + i * step[pass];
        i -= lines;
    }
    return -1;
}

// Reads the image's lines onto the canvas at its place, as indexes or as the colours of its map;
// with a transparent index the pixels of that colour keep what the canvas held.
template <class Pixel, class Map>
BOOL ReadImageLines(FtrStream& s, std::vector<Pixel>& canvas, int screenW, Map map, int transparent) {
    const GifImageDesc& d = s.gif()->Image;
    std::vector<GifPixelType> line((size_t)d.Width > 0 ? (size_t)d.Width : 1);
    for (int i = 0; i < d.Height; ++i) {
        if (DGifGetLine(s.gif(), line.data(), d.Width) == GIF_ERROR)
            return s.Fail();
        int row = d.Top + ImageRow(i, d.Height, d.Interlace);
        Pixel* out = canvas.data() + (size_t)row * (size_t)screenW + (size_t)d.Left;
        for (int x = 0; x < d.Width; ++x)
            if (transparent < 0 || line[(size_t)x] != transparent)
                out[x] = map(line[(size_t)x]);
    }
    return TRUE;
}

COLORREF BackgroundColour(GifFileType* gif) {
    std::array<COLORREF, 256> global;
    MapColours(gif->SColorMap, global);
    return global[(BYTE)gif->SBackGroundColor];
}

// The screen size, bounded before any canvas exists.
BOOL ScreenSize(FtrStream& s, int& w, int& h) {
    w = s.gif()->SWidth;
    h = s.gif()->SHeight;
    if (w < 0 || h < 0 || w > kMaxFtrScreen || h > kMaxFtrScreen) {
        SetFtrError("Failed to allocate memory required, aborted.");
        return FALSE;
    }
    return TRUE;
}

BOOL Confined(const GifImageDesc& d, int w, int h, int image) {
    if (d.Left < 0 || d.Top < 0 || d.Width < 0 || d.Height < 0 || (LONGLONG)d.Left + d.Width > w ||
        (LONGLONG)d.Top + d.Height > h) {
        NotConfined(image);
        return FALSE;
    }
    return TRUE;
}

// Skips the rest of an extension's blocks, handing each to the visitor.
template <class F> BOOL ExtensionBlocks(FtrStream& s, GifByteType* block, F visit) {
    while (block) {
        visit(block);
        if (DGifGetExtensionNext(s.gif(), &block) == GIF_ERROR)
            return s.Fail();
    }
    return TRUE;
}

} // namespace

const char* FtrErrorText() {
    return g_ftrError;
}

void SetFtrErrorText(const char* text) {
    SetFtrError(text);
}

const char* FtrCodeText(int code) {
    switch (code) {
    case 1:
    case 101:
        return "Failed to open given file";
    case 2:
        return "Failed to Write to given file";
    case 3:
        return "Screen Descriptor already been set";
    case 4:
        return "Image Descriptor is still active";
    case 5:
    case 106:
        return "Neither Global Nor Local color map";
    case 6:
    case 108:
        return "#Pixels bigger than Width * Height";
    case 7:
    case 109:
        return "Fail to allocate required memory";
    case 8:
        return "Write failed (disk full?)";
    case 9:
    case 110:
        return "Failed to close given file";
    case 10:
        return "Given file was not opened for write";
    case 102:
        return "Failed to Read from given file";
    case 103:
        return "Given file is NOT FTR file";
    case 104:
        return "No Screen Descriptor detected";
    case 105:
        return "No Image Descriptor detected";
    case 107:
        return "Wrong record type detected";
    case 111:
        return "Given file was not opened for read";
    case 112:
        return "Image is defective, decoding aborted";
    case 113:
        return "Image EOF detected, before image complete";
    default:
        return "";
    }
}

BOOL DecodeFtrFrames(const char* path, LONGLONG offset, LONGLONG limit, FtrFrames& out) {
    out = FtrFrames();
    g_ftrError[0] = 0;
    FtrStream s(path, offset, limit);
    if (!s.gif())
        return FALSE;
    int w, h;
    if (!ScreenSize(s, w, h))
        return FALSE;
    const size_t screenPixels = (size_t)w * (size_t)h;
    const BYTE backgroundIndex = (BYTE)s.gif()->SBackGroundColor;
    const COLORREF background = BackgroundColour(s.gif());
    std::array<COLORREF, 256> global;
    MapColours(s.gif()->SColorMap, global);
    // What the next frame is built on: the last frame that was not disposal 3, with the area of a
    // disposal-2 frame given back to the background. While every image uses the global map the
    // frames are composed as its indexes; the first image with a map of its own turns the
    // composing to colours for the rest of the stream.
    bool indexed = true;
    std::vector<BYTE> baseIndexes(screenPixels, backgroundIndex);
    std::vector<COLORREF> base;
    std::vector<COLORREF> canvas;
    int delay = 0, disposal = 0, transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(s.gif(), &type) == GIF_ERROR)
            return s.Fail();
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(s.gif(), &code, &block) == GIF_ERROR)
                return s.Fail();
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                transparent = (block[1] & 1) ? block[4] : -1;
                delay = block[2] + 256 * block[3];
                disposal = (block[1] >> 2) & 7;
            }
            bool comment = code == COMMENT_EXT_FUNC_CODE;
            if (!ExtensionBlocks(s, block, [&](const GifByteType* b) {
                    if (comment)
                        out.comment.Append(reinterpret_cast<const char*>(b + 1), b[0]);
                }))
                return FALSE;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(s.gif()) == GIF_ERROR)
            return s.Fail();
        const GifImageDesc& d = s.gif()->Image;
        if (!Confined(d, w, h, (int)out.frames.size() + 1))
            return FALSE;
        if ((int)out.frames.size() >= kMaxFtrFrames ||
            (ULONGLONG)(out.frames.size() + 1) * screenPixels > kMaxFtrBytes) {
            SetFtrError("Failed to allocate memory required, aborted.");
            return FALSE;
        }
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : s.gif()->SColorMap;
        if (!map) {
            SetFtrError(FtrCodeText(D_GIF_ERR_NO_COLOR_MAP));
            return FALSE;
        }
        if (indexed && d.ColorMap) {
            indexed = false;
            base.resize(screenPixels);
            for (size_t i = 0; i < screenPixels; ++i)
                base[i] = global[baseIndexes[i]];
            baseIndexes = std::vector<BYTE>();
        }
        FtrFrame frame;
        frame.delay = delay;
        frame.disposal = disposal;
        frame.transparent = transparent;
        if (indexed) {
            frame.picture.width = w;
            frame.picture.height = h;
            frame.picture.pixels = baseIndexes;
            frame.picture.palette = global;
            if (!ReadImageLines(
                    s, frame.picture.pixels, w, [](GifPixelType p) { return (BYTE)p; }, transparent))
                return FALSE;
            if (disposal != 3) {
                baseIndexes = frame.picture.pixels;
                if (disposal == 2)
                    for (int y = d.Top; y < d.Top + d.Height; ++y)
                        memset(baseIndexes.data() + (size_t)y * (size_t)w + (size_t)d.Left, backgroundIndex,
                               (size_t)d.Width);
            }
        } else {
            std::array<COLORREF, 256> colours;
            MapColours(map, colours);
            canvas = base;
            if (!ReadImageLines(
                    s, canvas, w, [&](GifPixelType p) { return colours[p]; }, transparent))
                return FALSE;
            ToIndexed(canvas, w, h, frame.picture);
            if (disposal != 3) {
                base = canvas;
                if (disposal == 2)
                    for (int y = d.Top; y < d.Top + d.Height; ++y)
                        std::fill_n(base.begin() + (ptrdiff_t)((size_t)y * (size_t)w + (size_t)d.Left),
                                    d.Width, background);
            }
        }
        out.frames.push_back(std::move(frame));
        delay = 0, disposal = 0, transparent = -1;
    }
    if (out.frames.empty()) {
        SetFtrError(FtrCodeText(D_GIF_ERR_NO_IMAG_DSCR));
        return FALSE;
    }
    out.width = w;
    out.height = h;
    if (!s.Close()) {
        out = FtrFrames();
        return FALSE;
    }
    return TRUE;
}

BOOL DecodeFtrStill(const char* path, LONGLONG offset, LONGLONG limit, IndexedPicture& out) {
    out.Clear();
    g_ftrError[0] = 0;
    FtrStream s(path, offset, limit);
    if (!s.gif())
        return FALSE;
    int w, h;
    if (!ScreenSize(s, w, h))
        return FALSE;
    // Every image covers what is under it; transparency and extensions play no part.
    std::vector<COLORREF> canvas((size_t)w * (size_t)h, BackgroundColour(s.gif()));
    int images = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(s.gif(), &type) == GIF_ERROR)
            return s.Fail();
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(s.gif(), &code, &block) == GIF_ERROR)
                return s.Fail();
            if (!ExtensionBlocks(s, block, [](const GifByteType*) {}))
                return FALSE;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(s.gif()) == GIF_ERROR)
            return s.Fail();
        const GifImageDesc& d = s.gif()->Image;
        if (!Confined(d, w, h, ++images))
            return FALSE;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : s.gif()->SColorMap;
        if (!map) {
            SetFtrError(FtrCodeText(D_GIF_ERR_NO_COLOR_MAP));
            return FALSE;
        }
        std::array<COLORREF, 256> colours;
        MapColours(map, colours);
        if (!ReadImageLines(
                s, canvas, w, [&](GifPixelType p) { return colours[p]; }, -1))
            return FALSE;
    }
    if (images == 0) {
        SetFtrError(FtrCodeText(D_GIF_ERR_NO_IMAG_DSCR));
        return FALSE;
    }
    IndexedPicture pic;
    ToIndexed(canvas, w, h, pic);
    if (!s.Close())
        return FALSE;
    out = std::move(pic);
    return TRUE;
}

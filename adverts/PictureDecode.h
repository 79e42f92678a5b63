#pragma once
// Advert pictures decoded into 8-bit pixels and their colour table, without any window: FTR (a
// GIF stream whose signature reads "FTR") through giflib, JPEG through libjpeg onto the fixed
// 216-colour cube. The screen's bitmaps are made from these by the window half.
#include <array>
#include <memory>
#include <vector>

#include "platform/base/CFile.h"
#include "platform/base/CString.h"

// Pictures come from the server: their sizes are bounded before anything is allocated.
inline constexpr int kMaxFtrScreen = 2048;
inline constexpr int kMaxJpegSide = 4096;
inline constexpr int kMaxFtrFrames = 100;
inline constexpr ULONGLONG kMaxFtrBytes = 64ull << 20; // all frames of one picture together

// 8-bit pixels, rows top-down without padding, with 256 colour-table entries (RGB).
struct IndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;
    std::array<COLORREF, 256> palette{};
    void Clear() {
        width = height = 0;
        pixels.clear();
        palette.fill(0);
    }
};

struct FtrFrame {
    IndexedPicture picture; // the whole logical screen, composed
    int delay = 0;          // hundredths of a second
    int disposal = 0;
    int transparent = -1;
};

struct FtrFrames {
    int width = 0;
    int height = 0;
    CString comment;
    std::vector<FtrFrame> frames;
};

// The text of the last FTR failure, which log lines quote (at most 99 characters).
const char* FtrErrorText();
void SetFtrErrorText(const char* text);
// The text for a giflib error code.
const char* FtrCodeText(int code);

// The stream lies in the file at the offset; limit bounds it (-1: to the end of the file).
BOOL DecodeFtrFrames(const char* path, LONGLONG offset, LONGLONG limit, FtrFrames& out);
// One still picture: every image drawn in turn onto one canvas.
BOOL DecodeFtrStill(const char* path, LONGLONG offset, LONGLONG limit, IndexedPicture& out);

// The fixed palette of every JPEG picture: (r x 6 + g) x 6 + b, levels 0 55 110 160 205 250.
const std::array<COLORREF, 256>& JpegPalette();

// A JPEG stream from the file's current position, at most limit bytes (-1: to the end). The
// library's warnings, when asked for, are collected into one text.
BOOL DecodeJpeg(CFile& file, LONGLONG limit, IndexedPicture& out, CString* warnings = nullptr);

// The same decoding in slices of 51 rows. Each decoding owns its decompressor, so one that fails
// or is dropped halfway leaves nothing behind for the next.
class JpegDecoding {
public:
    JpegDecoding();
    ~JpegDecoding();
    JpegDecoding(const JpegDecoding&) = delete;
    JpegDecoding& operator=(const JpegDecoding&) = delete;

    // Reads the header and sizes the picture (its pixels start black); FALSE on failure.
    BOOL Begin(CFile& file, LONGLONG limit, IndexedPicture& out, CString* warnings = nullptr);
    // Decodes the next slice: TRUE while rows remain. A failure ends the decoding: Failed()
    // tells it, and the rows decoded so far stay.
    BOOL Continue();
    BOOL Failed() const { return m_failed; }
    int RowsDone() const { return m_rowsDone; }
    static constexpr int kSliceRows = 51;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    IndexedPicture* m_out = nullptr; // not owned
    int m_rowsDone = 0;
    BOOL m_failed = FALSE;
};

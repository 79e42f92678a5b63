#pragma once
// Advert pictures as 8-bit bitmaps for the screen: the frames of an animated banner, one still
// FTR picture, and JPEG pictures on the fixed palette, whole or in slices.
#include <memory>
#include <vector>

#include "adverts/PictureDecode.h"
#include "ui/DibBitmap.h"

class CAnimImage final {
public:
    // The banner picture area the frames are drawn into.
    static constexpr int kDrawWidth = 438;
    static constexpr int kDrawHeight = 64;

    CAnimImage() = default;
    CAnimImage(const CAnimImage&) = delete;
    CAnimImage& operator=(const CAnimImage&) = delete;

    // All frames of the FTR stream at the offset (limit bounds it; -1 runs to the file's end).
    BOOL LoadFtr(const char* path, LONGLONG offset, LONGLONG limit = -1);
    // One frame of the picture, shown 10 s (used for JPEG banners).
    void SetSingleBitmap(std::unique_ptr<CDibBitmap> bitmap);
    void Free();
    void Draw(CDC* dc, int x, int y) const;
    void NextFrame();
    // -1 when failed, else the current frame's delay in hundredths of a second.
    int GetDelay() const;

    int GetFrameCount() const { return m_frameCount; }
    BOOL IsFailed() const { return m_failed; }
    int GetCurrentFrame() const { return m_currentFrame; }
    const CDibBitmap* GetFrame(int i) const { return m_frames[(size_t)i].get(); }
    int GetDisposal(int i) const { return m_disposals[(size_t)i]; }
    int GetTransparent(int i) const { return m_transparent[(size_t)i]; }
    int GetFrameDelay(int i) const { return m_delays[(size_t)i]; }
    const CString& GetComment() const { return m_comment; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    int m_frameCount = 0;
    CString m_comment;
    std::vector<std::unique_ptr<CDibBitmap>> m_frames;
    int m_width = 0;
    int m_height = 0;
    std::vector<int> m_delays;
    std::vector<int> m_disposals;
    std::vector<int> m_transparent;
    BOOL m_failed = TRUE;
    int m_currentFrame = 0;
};

// Makes the bitmap from 8-bit pixels; FALSE (and the bitmap empty) when it cannot be made.
BOOL MakeIndexedBitmap(const IndexedPicture& picture, CBitmap& bitmap);

BOOL LoadFtrBitmap(const char* path, CBitmap& bitmap, LONGLONG offset, LONGLONG limit = -1);
// A JPEG from the file's current position into the bitmap (replacing what it held).
BOOL LoadJpegDib(CFile& file, CBitmap& bitmap, LONGLONG limit = -1, CString* warnings = nullptr);

// The step-by-step JPEG decoding: the bitmap shows the rows decoded so far after each step.
struct JpegIncrementalState {
    JpegDecoding decoding;
    IndexedPicture picture;
    CBitmap* bitmap = nullptr; // not owned
};
BOOL JpegBeginIncremental(JpegIncrementalState& state, CFile& file, CBitmap& bitmap, LONGLONG limit = -1);
// TRUE while rows remain.
BOOL JpegContinueIncremental(JpegIncrementalState& state);

/*
 * Turns decoded advert pictures into 8-bit bitmaps and plays them as a frame sequence. The loaders
 * decode into an IndexedPicture and pass it through MakeIndexedBitmap. CAnimImage keeps bitmaps,
 * delays, disposals and transparent indexes in parallel vectors under one frame number, so they
 * must grow and clear together. Loading starts from Free, which marks the image failed, and only a
 * complete load clears that mark.
 */
#include "adverts/gui/AnimImage.h"

namespace {

const int kSingleDelay = 1000;

} // namespace

// The old bitmap goes first, so a refused picture leaves it empty. The pixel count must be exactly
// width times height, because rows are read with the width as their stride: 438 by 64 needs 28032
// bytes.
BOOL MakeIndexedBitmap(const IndexedPicture& picture, CBitmap& bitmap) {
    bitmap.DeleteObject();
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != (size_t)picture.width * (size_t)picture.height)
        return FALSE;
    return bitmap.CreateIndexed(picture.width, picture.height, picture.pixels.data(), picture.width,
                                picture.palette.data(), 256);
}

BOOL CAnimImage::LoadFtr(const char* path, LONGLONG offset, LONGLONG limit) {
    Free();
    FtrFrames decoded;
    if (!DecodeFtrFrames(path, offset, limit, decoded))
        return FALSE;
    for (FtrFrame& f : decoded.frames) {
        auto bitmap = std::make_unique<CDibBitmap>();
        if (!MakeIndexedBitmap(f.picture, *bitmap)) {
            // One bad frame drops the frames already built, so a partial animation is never
            // played.
            Free();
            return FALSE;
        }
        // The bitmap now holds this frame, so its pixels are released before the next one is
        // built.
        f.picture.pixels.clear();
        f.picture.pixels.shrink_to_fit();
        m_frames.push_back(std::move(bitmap));
        m_delays.push_back(f.delay);
        m_disposals.push_back(f.disposal);
        m_transparent.push_back(f.transparent);
    }
    m_frameCount = (int)m_frames.size();
    m_comment = decoded.comment;
    m_width = decoded.width;
    m_height = decoded.height;
    m_currentFrame = 0;
    m_failed = FALSE;
    return TRUE;
}

void CAnimImage::SetSingleBitmap(std::unique_ptr<CDibBitmap> bitmap) {
    Free();
    if (!bitmap || bitmap->IsEmpty())
        return;
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
    m_frames.push_back(std::move(bitmap));
    m_delays.push_back(kSingleDelay);
    m_disposals.push_back(0);
    m_transparent.push_back(-1);
    m_frameCount = 1;
    m_failed = FALSE;
}

void CAnimImage::Free() {
    m_frames.clear();
    m_delays.clear();
    m_disposals.clear();
    m_transparent.clear();
    m_comment.Empty();
    m_frameCount = 0;
    m_width = m_height = 0;
    m_currentFrame = 0;
    m_failed = TRUE;
}

void CAnimImage::Draw(CDC* dc, int x, int y) const {
    if (m_failed || m_currentFrame < 0 || m_currentFrame >= m_frameCount)
        return;
    m_frames[(size_t)m_currentFrame]->Draw(dc, x, y, kDrawWidth, kDrawHeight, 0, 0);
}

// Wraps to the start after the last frame: with 3 frames the index runs 0, 1, 2, 0.
void CAnimImage::NextFrame() {
    if (m_failed || m_frameCount <= 0)
        return;
    if (++m_currentFrame >= m_frameCount)
        m_currentFrame = 0;
}

int CAnimImage::GetDelay() const {
    if (m_failed || m_currentFrame >= m_frameCount)
        return -1;
    return m_delays[(size_t)m_currentFrame];
}

BOOL LoadFtrBitmap(const char* path, CBitmap& bitmap, LONGLONG offset, LONGLONG limit) {
    bitmap.DeleteObject();
    IndexedPicture picture;
    if (!DecodeFtrStill(path, offset, limit, picture))
        return FALSE;
    if (!MakeIndexedBitmap(picture, bitmap)) {
        SetFtrErrorText("Failed to create Bitmap");
        return FALSE;
    }
    return TRUE;
}

BOOL LoadJpegDib(CFile& file, CBitmap& bitmap, LONGLONG limit, CString* warnings) {
    bitmap.DeleteObject();
    IndexedPicture picture;
    if (!DecodeJpeg(file, limit, picture, warnings))
        return FALSE;
    return MakeIndexedBitmap(picture, bitmap);
}

// The state keeps a plain pointer to the bitmap, which must therefore outlive the decoding.
BOOL JpegBeginIncremental(JpegIncrementalState& state, CFile& file, CBitmap& bitmap, LONGLONG limit) {
    state.bitmap = &bitmap;
    bitmap.DeleteObject();
    if (!state.decoding.Begin(file, limit, state.picture))
        return FALSE;
    return MakeIndexedBitmap(state.picture, bitmap);
}

BOOL JpegContinueIncremental(JpegIncrementalState& state) {
    BOOL more = state.decoding.Continue();
    // The whole bitmap is rebuilt at each step, also after the last or a failed one, so the rows
    // reached stay visible.
    if (state.bitmap && state.picture.width > 0)
        MakeIndexedBitmap(state.picture, *state.bitmap);
    return more;
}

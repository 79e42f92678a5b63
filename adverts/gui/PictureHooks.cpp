/*
 * Decodes an advert's banner and large picture on behalf of the record and keeps the results
 * attached to it. The record reaches these functions through g_reklamPictureHooks, and they store
 * into a ReklamScreenPictures object that PicturesOf creates on first use. A large JPEG is decoded
 * in steps: a begin call, then step calls until one returns FALSE. Screens fetch the results with
 * the two getters at the end.
 */
#include "adverts/gui/PictureHooks.h"

#include "adverts/ReklamRecord.h"
#include "core/HuxApp.h"

namespace {

class ReklamScreenPictures final : public ReklamPictures {
public:
    CAnimImage m_banner;
    CDibBitmap m_large;
    // Points into m_large, so it is declared after it and is destroyed first.
    std::unique_ptr<JpegIncrementalState> m_jpeg; // while a step-by-step decoding runs
};

// Creates the pictures when the record has none, and replaces an object of another type, which is
// destroyed.
ReklamScreenPictures& PicturesOf(ReklamRecord& advert) {
    auto* p = dynamic_cast<ReklamScreenPictures*>(advert.m_pictures.get());
    if (!p) {
        advert.m_pictures = std::make_unique<ReklamScreenPictures>();
        p = static_cast<ReklamScreenPictures*>(advert.m_pictures.get());
    }
    return *p;
}

void Log(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

// Type 2 is a JPEG read from the open file at its current position; other types are taken as FTR,
// read by path from offset 13. In both, length bounds the data.
BOOL LoadBanner(ReklamRecord& advert, CFile& file, BYTE type, DWORD length) {
    ReklamScreenPictures& p = PicturesOf(advert);
    if (type == 2) {
        auto bitmap = std::make_unique<CDibBitmap>();
        CString warnings;
        if (!LoadJpegDib(file, *bitmap, length, &warnings)) {
            Log("ERROR while decompressing JPEG file:" + advert.m_fileName + "!\r\n");
            return FALSE;
        }
        if (!warnings.IsEmpty())
            Log("Warnings while decompressing JPEG file :" + warnings + "\r\n");
        p.m_banner.SetSingleBitmap(std::move(bitmap));
        // SetSingleBitmap returns nothing and refuses an empty bitmap, so the failed mark is the
        // only sign of it.
        if (p.m_banner.IsFailed()) {
            Log("ERROR while decompressing JPEG file:" + advert.m_fileName + "!\r\n");
            return FALSE;
        }
        return TRUE;
    }
    if (!p.m_banner.LoadFtr(advert.GetPath(), 13, length)) {
        Log(CString("ERROR while decompressing FTR file:") + FtrErrorText() + " in " + advert.m_fileName +
            "!\r\n");
        return FALSE;
    }
    return TRUE;
}

BOOL LoadLargeFtr(ReklamRecord& advert) {
    ReklamScreenPictures& p = PicturesOf(advert);
    return LoadFtrBitmap(advert.GetPath(), p.m_large, advert.m_largeOffset, advert.m_largeLength);
}

BOOL BeginLargeJpeg(ReklamRecord& advert, CFile& file, DWORD length, int& linesTotal) {
    ReklamScreenPictures& p = PicturesOf(advert);
    // A decoding still running is dropped here, and linesTotal is set only on success.
    p.m_jpeg = std::make_unique<JpegIncrementalState>();
    if (!JpegBeginIncremental(*p.m_jpeg, file, p.m_large, length)) {
        p.m_jpeg.reset();
        return FALSE;
    }
    linesTotal = p.m_jpeg->picture.height;
    return TRUE;
}

BOOL StepLargeJpeg(ReklamRecord& advert, int& linesDone) {
    ReklamScreenPictures& p = PicturesOf(advert);
    if (!p.m_jpeg)
        return FALSE;
    BOOL more = JpegContinueIncremental(*p.m_jpeg);
    // The row count must be read before the state is released below.
    linesDone = p.m_jpeg->decoding.RowsDone();
    if (!more)
        p.m_jpeg.reset(); // finished or failed: the rows decoded so far stay in the bitmap
    return more;
}

void UseFallbackLarge(ReklamRecord& advert) {
    ReklamScreenPictures& p = PicturesOf(advert);
    // A decoding left running would draw over the fallback at its next step.
    p.m_jpeg.reset();
    if (!p.m_large.LoadFromResource(201))
        p.m_large.DeleteObject();
}

// Only the large picture goes; the banner stays loaded.
void FreeLarge(ReklamRecord& advert) {
    ReklamScreenPictures& p = PicturesOf(advert);
    p.m_jpeg.reset();
    p.m_large.DeleteObject();
}

} // namespace

void InstallReklamPictureHooks() {
    g_reklamPictureHooks.loadBanner = LoadBanner;
    g_reklamPictureHooks.loadLargeFtr = LoadLargeFtr;
    g_reklamPictureHooks.beginLargeJpeg = BeginLargeJpeg;
    g_reklamPictureHooks.stepLargeJpeg = StepLargeJpeg;
    g_reklamPictureHooks.useFallbackLarge = UseFallbackLarge;
    g_reklamPictureHooks.freeLarge = FreeLarge;
}

// Unlike PicturesOf this creates nothing, so asking leaves the record unchanged.
CAnimImage* ReklamBannerImage(ReklamRecord& advert) {
    auto* p = dynamic_cast<ReklamScreenPictures*>(advert.m_pictures.get());
    return p ? &p->m_banner : nullptr;
}

// The record owns the bitmap, which may exist but be empty.
CDibBitmap* ReklamLargePicture(ReklamRecord& advert) {
    auto* p = dynamic_cast<ReklamScreenPictures*>(advert.m_pictures.get());
    return p ? &p->m_large : nullptr;
}

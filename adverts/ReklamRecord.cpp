/*
 * Reads and checks one advert file and keeps the outcome in the record's flags word. Load walks
 * the length fields, notes where the large picture and the reply form begin, and passes the banner
 * to the installed picture hook. DecodeJpeg and LoadReplyForm work from those offsets and lengths,
 * so Load has to come first. DecodeJpeg leaves the file open for DecodeStep, which is called until
 * it returns FALSE; FreeImages ends a decoding that was not finished.
 */
#include "adverts/ReklamRecord.h"

#include "adverts/ReklamList.h"
#include "core/HuxApp.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Resource.h"

ReklamPictureHooks g_reklamPictureHooks;

namespace {

void Log(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

// A little-endian word; FALSE when the file ends first.
BOOL ReadLong(CFile& file, DWORD& value) {
    BYTE b[4] = {};
    if (file.Read(b, 4) != 4)
        return FALSE;
    // Each byte is widened before the shift, so a high top byte cannot run into the sign of an
    // int. The bytes 97 00 AD 00 give 0x00AD0097.
    value = (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
    return TRUE;
}

BOOL ReadByte(CFile& file, BYTE& value) {
    return file.Read(&value, 1) == 1;
}

} // namespace

CString ReklamFileName(DWORD fileNumber) {
    CString name;
    // The remainder keeps the number to four digits, so 12345 and 2345 name the same file,
    // huxa2345.dat.
    name.Format("huxa%04ld.dat", (long)(fileNumber % 10000));
    return name;
}

ReklamRecord::ReklamRecord(DWORD fileNumber, CReklamList* list)
    : m_fileName(ReklamFileName(fileNumber)), m_fileNumber(fileNumber), m_list(list) {}

// Runs while the members still exist, so the freeLarge hook gets a whole record with its pictures.
ReklamRecord::~ReklamRecord() {
    FreeImages();
}

CString ReklamRecord::GetPath() const {
    CHuxApp* app = HuxApp();
    return app ? app->MakePath(m_fileName) : m_fileName;
}

void ReklamRecord::Load() {
    Unload();
    // Failure is assumed until the banner has passed, so each early way out leaves the banner
    // marked as failed. m_loaded is set even then: it says that a load was tried, not that it
    // succeeded.
    m_bannerFailed = TRUE;
    m_loaded = TRUE;
    CFile file;
    if (!file.Open(GetPath(), CFile::modeRead)) {
        Log("ERROR: unable to open 'reklam' file:" + m_fileName + "!\r\n");
        SetStatus(kReklamNoFile);
        return;
    }
    int status = kReklamLoaded;
    try {
        DWORD version = 0, id = 0;
        if (!ReadLong(file, version) || version != kReklamFileVersion) {
            Log("ERROR: version info mismatch in 'reklam' file:" + m_fileName + "!\r\n");
            status = kReklamBadVersion;
        } else if (!ReadLong(file, id) || id != m_advertId) {
            Log("ERROR: reklam id mismatch in 'reklam' file:" + m_fileName + "!\r\n");
            status = kReklamIdMismatch;
        } else if (!ReadLong(file, m_bannerLength) || !ReadByte(file, m_bannerType)) {
            status = kReklamBadBanner;
        } else {
            // Version, id, banner length and banner type take 13 bytes, and the banner follows.
            // The large picture's length and type take 5 more, the form's length 4. With a banner
            // of 100 bytes and a large picture of 1000, the large picture starts at 118, the form
            // length at 1118 and the form at 1122.
            m_largeOffset = m_bannerLength + 18;
            file.Seek(13 + (LONGLONG)m_bannerLength, CFile::begin);
            if (!ReadLong(file, m_largeLength) || !ReadByte(file, m_largeType)) {
                status = kReklamBadLarge;
            } else {
                m_formOffset = m_bannerLength + m_largeLength + 22;
                file.Seek(18 + (LONGLONG)m_bannerLength + m_largeLength, CFile::begin);
                if (!ReadLong(file, m_formLength))
                    status = kReklamBadForm;
            }
        }
        if (status == kReklamLoaded) {
            // The checks above have moved the position, so it goes back to the banner's first byte
            // for the hook. Without a hook, a banner of type 2 or 3 counts as good although
            // nothing was decoded.
            file.Seek(13, CFile::begin);
            if (m_bannerType != 2 && m_bannerType != 3) {
                status = kReklamBannerUndecoded;
            } else if (g_reklamPictureHooks.loadBanner &&
                       !g_reklamPictureHooks.loadBanner(*this, file, m_bannerType, m_bannerLength)) {
                status = kReklamBannerUndecoded;
            } else {
                m_bannerFailed = FALSE;
            }
        }
    } catch (const CFileException&) {
        // A file exception at any point, the banner hook included, replaces the status found so
        // far.
        status = kReklamNoFile;
    }
    file.Abort();
    SetStatus(status);
}

BOOL ReklamRecord::LoadReplyForm() {
    m_replyForm.clear();
    m_replyFormFromResource = FALSE;
    // The length is also zero in a record that was never loaded, which therefore gets the resource
    // form too.
    if (m_formLength == 0) {
        std::string form;
        if (!FindNamedResource("KERDOIV", "ID_DEFAULT_REKLAM_KERDOIV", form)) {
            Log("ERROR: unable to read r-form from resource!\r\n");
            return FALSE;
        }
        m_replyForm.assign(form.begin(), form.end());
        m_replyFormFromResource = TRUE;
        return TRUE;
    }
    CFile file;
    if (!file.Open(GetPath(), CFile::modeRead)) {
        Log("ERROR: unable to open 'reklam' file:" + m_fileName + "!\r\n");
        return FALSE;
    }
    BOOL ok = FALSE;
    try {
        // The length comes from the file: no more is taken than the file holds.
        ULONGLONG size = file.GetLength();
        // The sum is made in 64 bits, so a huge form length cannot wrap round and pass the test.
        if ((ULONGLONG)m_formOffset + m_formLength <= size) {
            m_replyForm.resize(m_formLength);
            file.Seek(m_formOffset, CFile::begin);
            ok = file.Read(m_replyForm.data(), m_formLength) == m_formLength;
        }
    } catch (const CFileException&) {
        ok = FALSE;
    }
    file.Abort();
    if (!ok) {
        m_replyForm.clear();
        Log("ERROR while reading adv-form!");
    }
    return ok;
}

// TRUE means that a decoding is under way and DecodeStep has to follow. FALSE means there is
// nothing to step: the file or the decoder could not be started, or the picture is of type 3,
// which the hook handles in one call and whose result is not passed on.
BOOL ReklamRecord::DecodeJpeg() {
    if (m_largeType == 3) {
        if (g_reklamPictureHooks.loadLargeFtr)
            g_reklamPictureHooks.loadLargeFtr(*this);
        return FALSE;
    }
    auto file = std::make_unique<CFile>();
    if (!file->Open(GetPath(), CFile::modeRead)) {
        Log("ERROR: unable to open 'reklam' file:" + m_fileName + "!\r\n");
        return FALSE;
    }
    BOOL started = FALSE;
    m_linesTotal = m_linesDone = 0;
    try {
        file->Seek(m_largeOffset, CFile::begin);
        started = g_reklamPictureHooks.beginLargeJpeg &&
                  g_reklamPictureHooks.beginLargeJpeg(*this, *file, m_largeLength, m_linesTotal);
    } catch (const CFileException&) {
        started = FALSE;
    }
    if (!started) {
        file->Abort();
        Log("ERROR while decompressing JPEG file!");
        if (g_reklamPictureHooks.useFallbackLarge)
            g_reklamPictureHooks.useFallbackLarge(*this);
        return FALSE;
    }
    // The move leaves the CFile at its address, so a reference kept by the decoder stays valid
    // during the steps. A set m_openFile thus means that a decoding is in progress.
    m_openFile = std::move(file);
    return TRUE;
}

BOOL ReklamRecord::DecodeStep() {
    // Without an open file this is FALSE at once, so a call after the end does nothing.
    BOOL more = m_openFile && g_reklamPictureHooks.stepLargeJpeg &&
                g_reklamPictureHooks.stepLargeJpeg(*this, m_linesDone);
    if (!more && m_openFile) {
        // Every end of the decoding, finished or failed, gives the file back.
        m_openFile->Abort();
        m_openFile.reset();
    }
    return more;
}

void ReklamRecord::FreeImages() {
    if (m_openFile) {
        m_openFile->Abort();
        m_openFile.reset();
    }
    if (g_reklamPictureHooks.freeLarge && m_pictures)
        g_reklamPictureHooks.freeLarge(*this);
}

// Flags, lengths and offsets stay as they were, so the status can still be asked for.
void ReklamRecord::Unload() {
    m_pictures.reset();
    m_loaded = FALSE;
}

// The bytes are written unchecked; a wrong version or id shows only when Load reads the file.
BOOL ReklamRecord::Save(const BYTE* data, DWORD length) {
    if (!WriteFileAtomically(GetPath(), data, length)) {
        Log("ERROR: unable to open 'reklam' file for writing!\r\n");
        return FALSE;
    }
    return TRUE;
}

void ReklamRecord::RemoveFile() {
    DeleteFile(GetPath());
}

void ReklamRecord::SetStatus(int code) {
    // Keeps the audience bits and replaces the old code. Code 7 for flats 0 and 2 (0x05) gives
    // 0x0745.
    m_flags = (m_flags & ReklamFlags::kAudience) | ReklamFlags::kStatusKnown | ((DWORD)(code & 0xFF) << 8);
    if (m_list)
        m_list->Save();
}

// A stored code of 0 means loaded, so it is reported as 99 to keep it apart from an unknown
// status: 0x05 gives 0, 0x45 gives 99 and 0x0745 gives 7.
int ReklamRecord::GetStatus() const {
    if (!(m_flags & ReklamFlags::kStatusKnown))
        return 0;
    int code = (int)((m_flags >> 8) & 0xFF);
    return code == 0 ? 99 : code;
}

#pragma once
// One advert: its plain file "huxa%04ld.dat" (a banner picture, a large picture and an optional
// reply form), its id, who it is meant for and how its last load went.
#include <memory>
#include <vector>

#include "platform/base/CFile.h"
#include "platform/base/CString.h"

class CReklamList;
class ReklamRecord;

constexpr DWORD kReklamFileVersion = 0x00AD0097;

// Flags word: bits 0 to 4 the flats, bit 5 the house screen, bit 6 the load status is known,
// bits 8 to 15 the status code.
namespace ReklamFlags {
constexpr DWORD kFlatMask = 0x1F;
constexpr DWORD kHouse = 0x20;
constexpr DWORD kAudience = 0x3F;
constexpr DWORD kStatusKnown = 0x40;
} // namespace ReklamFlags

// Load status codes.
enum ReklamStatus {
    kReklamLoaded = 0,
    kReklamNoFile = 1,
    kReklamBadVersion = 2,
    kReklamBadBanner = 3,
    kReklamBadLarge = 4,
    kReklamBadForm = 5,
    kReklamBannerUndecoded = 6,
    kReklamIdMismatch = 7,
};

// What the picture code keeps for a record: the banner's frames, the large picture and the
// step-by-step decoder. The record owns it.
class ReklamPictures {
public:
    virtual ~ReklamPictures() = default;
};

// The picture code installs these; without them the pictures stay in the file undecoded.
struct ReklamPictureHooks {
    // The banner of the given type and length from the open file, positioned at its start.
    BOOL (*loadBanner)(ReklamRecord& advert, CFile& file, BYTE type, DWORD length) = nullptr;
    // An FTR large picture, decoded at once.
    BOOL (*loadLargeFtr)(ReklamRecord& advert) = nullptr;
    // Starts the step-by-step decoding of a JPEG large picture from the open file, positioned at
    // its start; sets the lines in total.
    BOOL (*beginLargeJpeg)(ReklamRecord& advert, CFile& file, DWORD length, int& linesTotal) = nullptr;
    // The next lines; sets the lines done; FALSE when the picture is complete or failed.
    BOOL (*stepLargeJpeg)(ReklamRecord& advert, int& linesDone) = nullptr;
    // The fallback picture when a JPEG decoding cannot start.
    void (*useFallbackLarge)(ReklamRecord& advert) = nullptr;
    void (*freeLarge)(ReklamRecord& advert) = nullptr;
};
extern ReklamPictureHooks g_reklamPictureHooks;

class ReklamRecord final {
public:
    ReklamRecord(DWORD fileNumber, CReklamList* list);
    ~ReklamRecord();
    ReklamRecord(const ReklamRecord&) = delete;
    ReklamRecord& operator=(const ReklamRecord&) = delete;

    // Reads and checks the file and decodes the banner; the outcome becomes the status.
    void Load();
    BOOL LoadReplyForm();
    BOOL DecodeJpeg();
    BOOL DecodeStep();
    void FreeImages();
    void Unload();
    BOOL Save(const BYTE* data, DWORD length);
    void RemoveFile();
    void SetStatus(int code);
    int GetStatus() const;
    // The file's path in the data folder.
    CString GetPath() const;
    BOOL IsLoaded() const { return m_loaded; }

    std::unique_ptr<CFile> m_openFile;
    DWORD m_largeOffset = 0;
    DWORD m_formOffset = 0;
    BYTE m_bannerType = 0;
    BYTE m_largeType = 0;
    DWORD m_bannerLength = 0;
    DWORD m_largeLength = 0;
    CString m_fileName;
    int m_linesTotal = 0;
    int m_linesDone = 0;
    DWORD m_advertId = 0;
    DWORD m_flags = 0;
    // The reply form's bytes while loaded; from the program's resource when the advert has none.
    std::vector<BYTE> m_replyForm;
    BOOL m_replyFormFromResource = FALSE;
    DWORD m_formLength = 0;
    DWORD m_fileNumber = 0;
    CReklamList* m_list = nullptr; // not owned
    std::unique_ptr<ReklamPictures> m_pictures;
    // The banner shows nothing for an advert whose load failed.
    BOOL m_bannerFailed = FALSE;

private:
    BOOL m_loaded = FALSE;
};

// "huxa%04ld.dat".
CString ReklamFileName(DWORD fileNumber);

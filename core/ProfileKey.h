#pragma once
// The key space of the profile store. A key is a group in its high half and an item in its
// low half; a flat's keys carry the flat number + 100 as their group. Every key has one type
// and a value that readers assume when its record is missing; the table below holds both.
#include <span>

#include "platform/base/CString.h"

class CProfileStore;

namespace ProfileKey {

enum class Type : WORD { Int = 2, String = 3, Blob = 4 };

// House.
inline constexpr DWORD InstallationNumber = 0x20001;
inline constexpr DWORD InstallationPassword = 0x20002;
inline constexpr DWORD SessionCounter = 0x20004;
inline constexpr DWORD IntroductionFlags = 0x20006;
inline constexpr DWORD InfoChannels = 0x2000a;
inline constexpr DWORD QuestionnaireForm = 0x2000b;
inline constexpr DWORD RemoveUserList = 0x2000c;
inline constexpr DWORD ForgotKeyList = 0x2000d;
inline constexpr DWORD AdvertStatistics = 0x2000e;
inline constexpr DWORD AdvertList = 0x2000f;
inline constexpr DWORD DomainList = 0x20014;
inline constexpr DWORD PendingDialNumbers = 0x20015;
inline constexpr DWORD PendingServerAddress = 0x20016;
inline constexpr DWORD HouseTrustedIssuers = 0x20017;
inline constexpr DWORD AddressMap = 0x2001e;
inline constexpr DWORD WindowPlacement = 0x2001f;

// Connection.
inline constexpr DWORD ServerPort = 0x30001;
inline constexpr DWORD ServerAddress = 0x30002;
inline constexpr DWORD DialNumbers = 0x30003;
inline constexpr DWORD DialPrefix = 0x30004;
inline constexpr DWORD DialUp = 0x30005;
inline constexpr DWORD AccessNumber = 0x30006;
inline constexpr DWORD LastConnection = 0x30007;

// Program update.
inline constexpr DWORD UpdateBytesReceived = 0x40001;
inline constexpr DWORD UpdateVersion = 0x40002;
inline constexpr DWORD UpdateState = 0x40003;
inline constexpr DWORD UpdateRetries = 0x40004;
inline constexpr DWORD UpdateComplete = 0x40005;
inline constexpr DWORD UpdateBegunBy = 0x40006;
inline constexpr DWORD ProgramVersion = 0x40007;

// Tips.
inline constexpr DWORD TipsPosition = 0x130001;
inline constexpr DWORD TipsFileStamp = 0x130002;
inline constexpr DWORD TipsOff = 0x130003;

inline constexpr WORD kFlatGroupBase = 100;
inline constexpr WORD kRegistrationGroup = 0xC8;

// Field `field` of flat `flat` (1 to 5).
constexpr DWORD Flat(int flat, WORD field) {
    return ((DWORD)(WORD)(flat + kFlatGroupBase) << 16) | field;
}
// The pending registration record of flat `flat` (1 to 5).
constexpr DWORD Registration(int flat) {
    return ((DWORD)kRegistrationGroup << 16) | (WORD)flat;
}

} // namespace ProfileKey

// The low halves of a flat's keys.
namespace FlatField {
enum : WORD {
    Lamp = 1,
    InboxCount = 2,
    PostedCount = 3,
    SignatureOn = 5,
    UserName = 6,
    NamePlate = 7,
    FlatKey = 8,
    UserId = 9,
    MailAddress = 10,
    Signature = 11,
    CurrentAdvert = 12,
    LargeFonts = 13,
    DrawerRows = 14,
    DefaultDrawer = 15, // the number of field 15
    DrawerLetters = 15, // the blob of field 15
    ReplyTo = 21,
    ExternalAccounts = 22,
    OwnKey = 23,
    RequestSubject = 24,
    OwnCertificate = 25,
    OwnChain = 26,
    KeyEntries = 27,
    TrustedIssuers = 29,
    ReceivedCertificate = 30,
    PendingKey = 31,
    CertificateTag = 32,
    SpellLanguage = 33,
    FilterList = 34,
    MailColumns = 35,
    AddressColumns = 36,
    MailSort = 37,
    AddressSort = 38,
    SearchSettings = 39,
    FolderCounts = 40,
    ImportantColumns = 41,
    ForwardAttachments = 42,
    // The address book's id counter has a field of its own: in field 3 the flat's settings
    // would reset it to the posted-letter count.
    AddressBookLastId = 43,
    DrawerNameFirst = 50,
};
// The name of sorting drawer `index` (0 to rows x 4 - 1).
constexpr WORD DrawerName(int index) {
    return (WORD)(DrawerNameFirst + index);
}
} // namespace FlatField

namespace ProfileKey {

// What a reader assumes when a record is missing.
enum class Missing : BYTE {
    Number,      // the number `number`
    Setting,     // the installation setting named `text`, else the number `number`
    Text,        // the text `text`
    TextId,      // string `number`, formatted with the drawer number (index + 1)
    Nothing,     // no value at all
    Empty,       // an empty list, map or text
    BuiltIn,     // a value that the owner builds (built-in form, rules, installation settings)
    Words,       // the listed 32-bit words
    AllZero,     // as many zero bytes as the owner needs
    AllMinusOne, // as many -1 words as the owner needs
    NeverRead,   // written only
};

enum class Scope : BYTE { House, Flat, Registration };

struct KeyInfo {
    const char* name;
    Scope scope;
    DWORD id; // the whole key for the house, the field for a flat, 0 for registrations
    Type type;
    Missing missing;
    DWORD number;
    const char* text;
    std::span<const LONG> words;
};

std::span<const KeyInfo> AllKeys();
// By the name of the key's constant (the field's name for a flat's keys).
const KeyInfo* FindKey(const char* name);
// By a whole key; a flat's drawer names are found for every drawer. Without a type the first
// of the key's records is answered (field 15 has a number and a blob).
const KeyInfo* FindKey(DWORD key);
const KeyInfo* FindKey(DWORD key, Type type);

// The missing value of a number or text key; 0 or "" for keys that have none of that kind.
DWORD MissingNumber(DWORD key);
// The missing words of a list key; empty for keys without.
std::span<const LONG> MissingWords(DWORD key);
CString MissingText(DWORD key);
// The record under the key, or its missing value.
DWORD ReadInt(CProfileStore& store, DWORD key);
CString ReadString(CProfileStore& store, DWORD key);

} // namespace ProfileKey

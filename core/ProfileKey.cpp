/*
 * Tells which record a key of the profile store names and what value stands in when that record is
 * missing. One constant table holds a row for each key or family of keys; the lookups walk it from
 * the top and return a pointer to the first row that fits, or null. The Missing functions narrow
 * the lookup by type and turn the row into a number, words or a text. ReadInt and ReadString hand
 * that value to the store as its fallback. The table is constant, so the calls need no order among
 * themselves.
 */
#include "core/ProfileKey.h"

#include <cstring>

#include "core/CProfileStore.h"
#include "core/InstallSettings.h"

namespace ProfileKey {
namespace {

// The table's rows hold spans over these arrays, not copies, so the arrays must last as long as
// the table; at namespace scope both live for the whole run.
constexpr LONG kMailColumns[] = {60, 169, 274, 127};
constexpr LONG kAddressColumns[] = {104, 169, 197, 160};
constexpr LONG kImportantColumns[] = {80, 180, -1};
constexpr UINT kDrawerNameText = 1007;

// Takes the whole key, group included, because Matches compares house keys in full.
constexpr KeyInfo House(const char* name, DWORD key, Type type, Missing missing, DWORD number = 0,
                        const char* text = nullptr) {
    return {name, Scope::House, key, type, missing, number, text, {}};
}
// Takes only the low half of the key, so one row serves all five flats. A Missing::Text row has to
// pass a text, even "", since the default is a null pointer that MissingText would hand to
// CString.
constexpr KeyInfo Field(const char* name, WORD field, Type type, Missing missing, DWORD number = 0,
                        const char* text = nullptr, std::span<const LONG> words = {}) {
    return {name, Scope::Flat, field, type, missing, number, text, words};
}

constexpr Type I = Type::Int, S = Type::String, B = Type::Blob;

// The first matching row wins, so order counts where two rows share a key: DefaultDrawer stands
// before DrawerLetters, and an untyped lookup of field 15 therefore gives the number. Field
// numbers from 50 up belong to the DrawerName row; a new field with such a number would match that
// row as well.
const KeyInfo kKeys[] = {
    House("InstallationNumber", InstallationNumber, I, Missing::Number, 0),
    House("InstallationPassword", InstallationPassword, S, Missing::Text, 0, ""),
    House("SessionCounter", SessionCounter, I, Missing::Number, 0),
    House("IntroductionFlags", IntroductionFlags, I, Missing::Number, 0xFFF),
    House("InfoChannels", InfoChannels, B, Missing::Nothing),
    House("QuestionnaireForm", QuestionnaireForm, B, Missing::BuiltIn),
    House("RemoveUserList", RemoveUserList, B, Missing::Empty),
    House("ForgotKeyList", ForgotKeyList, B, Missing::Empty),
    House("AdvertStatistics", AdvertStatistics, B, Missing::Nothing),
    House("AdvertList", AdvertList, B, Missing::Nothing),
    House("DomainList", DomainList, B, Missing::BuiltIn),
    House("PendingDialNumbers", PendingDialNumbers, B, Missing::Nothing),
    House("PendingServerAddress", PendingServerAddress, B, Missing::Nothing),
    House("HouseTrustedIssuers", HouseTrustedIssuers, B, Missing::Nothing),
    House("AddressMap", AddressMap, B, Missing::Empty),
    House("WindowPlacement", WindowPlacement, B, Missing::BuiltIn),

    // The port the installation names, else the delivered one.
    House("ServerPort", ServerPort, I, Missing::Setting, 24, InstallKey::kServicePort),
    House("ServerAddress", ServerAddress, S, Missing::BuiltIn),
    House("DialNumbers", DialNumbers, S, Missing::BuiltIn),
    House("DialPrefix", DialPrefix, S, Missing::Text, 0, ""),
    House("DialUp", DialUp, I, Missing::Number, 1),
    House("AccessNumber", AccessNumber, S, Missing::Text, 0, ""),
    House("LastConnection", LastConnection, I, Missing::Number, 0xFFFFFFFF),

    House("UpdateBytesReceived", UpdateBytesReceived, I, Missing::Number, 0),
    House("UpdateVersion", UpdateVersion, I, Missing::Number, 0),
    House("UpdateState", UpdateState, I, Missing::Number, 0),
    House("UpdateRetries", UpdateRetries, I, Missing::Number, 0),
    House("UpdateComplete", UpdateComplete, I, Missing::Number, 0),
    House("UpdateBegunBy", UpdateBegunBy, I, Missing::Number, 0),
    House("ProgramVersion", ProgramVersion, I, Missing::NeverRead),

    House("TipsPosition", TipsPosition, I, Missing::Number, 0),
    House("TipsFileStamp", TipsFileStamp, S, Missing::Text, 0, ""),
    House("TipsOff", TipsOff, I, Missing::Number, 0),

    Field("Lamp", FlatField::Lamp, I, Missing::Number, 1),
    Field("InboxCount", FlatField::InboxCount, I, Missing::Number, 0),
    Field("PostedCount", FlatField::PostedCount, I, Missing::Number, 0),
    Field("SignatureOn", FlatField::SignatureOn, I, Missing::Number, 0),
    Field("UserName", FlatField::UserName, S, Missing::Text, 0, "--"),
    Field("NamePlate", FlatField::NamePlate, S, Missing::Text, 0, "--"),
    Field("FlatKey", FlatField::FlatKey, S, Missing::Text, 0, "*"),
    Field("UserId", FlatField::UserId, I, Missing::Number, 0),
    Field("MailAddress", FlatField::MailAddress, S, Missing::Text, 0, "--"),
    Field("Signature", FlatField::Signature, S, Missing::Text, 0, ""),
    Field("CurrentAdvert", FlatField::CurrentAdvert, I, Missing::Number, 0),
    Field("LargeFonts", FlatField::LargeFonts, I, Missing::Number, 0),
    Field("DrawerRows", FlatField::DrawerRows, I, Missing::Number, 1),
    Field("DefaultDrawer", FlatField::DefaultDrawer, I, Missing::Number, 0),
    Field("DrawerLetters", FlatField::DrawerLetters, B, Missing::AllZero),
    Field("ReplyTo", FlatField::ReplyTo, S, Missing::Text, 0, ""),
    Field("ExternalAccounts", FlatField::ExternalAccounts, B, Missing::Empty),
    Field("OwnKey", FlatField::OwnKey, B, Missing::Nothing),
    Field("RequestSubject", FlatField::RequestSubject, B, Missing::Nothing),
    Field("OwnCertificate", FlatField::OwnCertificate, B, Missing::Nothing),
    Field("OwnChain", FlatField::OwnChain, B, Missing::Empty),
    Field("KeyEntries", FlatField::KeyEntries, B, Missing::Empty),
    Field("TrustedIssuers", FlatField::TrustedIssuers, B, Missing::Empty),
    Field("ReceivedCertificate", FlatField::ReceivedCertificate, B, Missing::Nothing),
    Field("PendingKey", FlatField::PendingKey, B, Missing::Nothing),
    Field("CertificateTag", FlatField::CertificateTag, S, Missing::Text, 0, ""),
    Field("SpellLanguage", FlatField::SpellLanguage, I, Missing::Number, 0xFFFFFFFF),
    Field("FilterList", FlatField::FilterList, B, Missing::BuiltIn),
    Field("MailColumns", FlatField::MailColumns, B, Missing::Words, 0, nullptr, kMailColumns),
    Field("AddressColumns", FlatField::AddressColumns, B, Missing::Words, 0, nullptr, kAddressColumns),
    Field("MailSort", FlatField::MailSort, I, Missing::Number, 2),
    Field("AddressSort", FlatField::AddressSort, I, Missing::Number, 2),
    Field("SearchSettings", FlatField::SearchSettings, B, Missing::BuiltIn),
    Field("FolderCounts", FlatField::FolderCounts, B, Missing::AllMinusOne),
    Field("ImportantColumns", FlatField::ImportantColumns, B, Missing::Words, 0, nullptr, kImportantColumns),
    Field("ForwardAttachments", FlatField::ForwardAttachments, I, Missing::Number, 1),
    Field("AddressBookLastId", FlatField::AddressBookLastId, I, Missing::Number, 100),
    Field("DrawerName", FlatField::DrawerNameFirst, S, Missing::TextId, kDrawerNameText),

    {"Registration", Scope::Registration, 0, B, Missing::Nothing, 0, nullptr, {}},
};

// True for groups 101 to 105, which are flats 1 to 5; the bare base 100 is no flat.
bool IsFlatGroup(WORD group) {
    return group > kFlatGroupBase && group <= kFlatGroupBase + 5;
}

} // namespace

std::span<const KeyInfo> AllKeys() {
    return kKeys;
}

// The comparison is case-sensitive, and a null name finds nothing.
const KeyInfo* FindKey(const char* name) {
    for (const KeyInfo& k : kKeys)
        if (name && strcmp(k.name, name) == 0)
            return &k;
    return nullptr;
}

// Splits the key and tests it by the row's scope. Key 0x660034 has group 102 and item 52: that is
// flat 2, and since 52 is not below 50 it matches the DrawerName row, whose id is only the first
// of its range.
static bool Matches(const KeyInfo& k, DWORD key) {
    WORD group = (WORD)(key >> 16), item = (WORD)key;
    switch (k.scope) {
    case Scope::House:
        // The group has to count here: 0x2000f is AdvertList, while item 15 under group 101 is a
        // field of flat 1.
        return k.id == key;
    case Scope::Flat:
        if (!IsFlatGroup(group))
            return false;
        // No upper end is checked, so an item from 50 up counts as a drawer name however few
        // drawers the flat has.
        return k.id == FlatField::DrawerNameFirst ? item >= FlatField::DrawerNameFirst : k.id == item;
    case Scope::Registration:
        // Here the item is the flat number: 0xC80003 is the record of flat 3. Group 200 lies
        // outside the flat groups, so the two scopes cannot overlap.
        return group == kRegistrationGroup && item >= 1 && item <= 5;
    }
    return false;
}

const KeyInfo* FindKey(DWORD key) {
    for (const KeyInfo& k : kKeys)
        if (Matches(k, key))
            return &k;
    return nullptr;
}

// Tells apart records that share a key: 0x65000f gives DefaultDrawer for Type::Int and
// DrawerLetters for Type::Blob. A known key asked for with the wrong type gives null, which the
// Missing functions turn into 0 or an empty result.
const KeyInfo* FindKey(DWORD key, Type type) {
    for (const KeyInfo& k : kKeys)
        if (k.type == type && Matches(k, key))
            return &k;
    return nullptr;
}

DWORD MissingNumber(DWORD key) {
    const KeyInfo* k = FindKey(key, Type::Int);
    // The row's number goes along as the fallback, so ServerPort gives 24 when the installation
    // names no port.
    if (k && k->missing == Missing::Setting)
        return (DWORD)InstallSettings().GetInt(k->text, (LONG)k->number);
    // A number row of another kind also ends as 0, as ProgramVersion does with NeverRead.
    return k && k->missing == Missing::Number ? k->number : 0;
}

// The span refers to the constant arrays above, so the caller may keep it and must not free it.
std::span<const LONG> MissingWords(DWORD key) {
    const KeyInfo* k = FindKey(key, Type::Blob);
    return k && k->missing == Missing::Words ? k->words : std::span<const LONG>();
}

CString MissingText(DWORD key) {
    const KeyInfo* k = FindKey(key, Type::String);
    if (!k)
        return CString();
    if (k->missing == Missing::Text)
        return CString(k->text);
    if (k->missing == Missing::TextId) {
        CString format, text;
        if (!format.LoadString(k->number))
            return CString();
        // The WORD cast drops the group and leaves the field: item 52 gives 52 - 50 + 1 = 3, so
        // the shown number starts at 1 while DrawerName's index starts at 0.
        text.Format(format, (int)(WORD)key - FlatField::DrawerNameFirst + 1);
        return text;
    }
    // BuiltIn texts such as ServerAddress end here; their owner has to supply the value itself.
    return CString();
}

// The fallback is worked out before the store is asked, so even an existing record costs the table
// walk and, for ServerPort, a settings lookup.
DWORD ReadInt(CProfileStore& store, DWORD key) {
    return store.GetInt(key, MissingNumber(key));
}

CString ReadString(CProfileStore& store, DWORD key) {
    return store.GetString(key, MissingText(key));
}

} // namespace ProfileKey

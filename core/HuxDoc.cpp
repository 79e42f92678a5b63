/*
 * Builds the document from the stored profile, keeps the five flats and the house-level lists
 * during the run, and saves them on closing and destruction. The constructor reads the settings
 * first, lets a server file and then dated pending changes override them, loads the lists, and
 * last calls the hook that makes the owned session parts. Work belonging to other parts of the
 * program runs through static hooks, and a null hook is passed over. SelectFlat sets the current
 * flat and the current adverts together. CanCloseFrame stores the lists before it agrees to close,
 * and the destructor saves once more and frees what is left.
 */
#include "core/HuxDoc.h"

#include <cstdlib>

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/ProfileKey.h"
#include "core/ProfileSecret.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Time.h"

InstallDefaults CHuxDoc::s_installDefaults;
// To take part in start-up, hooks must be set before the document is constructed: the constructor
// itself runs the update, advert, statistics and ownership hooks.
CHuxDoc::Hooks CHuxDoc::s_hooks;

namespace {

constexpr DWORD kVexloMagic = 0x1001F054;
// Three days are 259200 seconds, so a mail exactly that old is not yet due; one second later it
// is.
constexpr DWORD kStatisticsInterval = 259201; // seconds: just over three days
constexpr int kHouseScreen = 32772;

void Log(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

// Without an application object the bare name is used, which resolves against the current
// directory.
CString DataPath(const char* name) {
    CHuxApp* app = HuxApp();
    return app ? app->MakePath(name) : CString(name);
}

} // namespace

// The factors 13 and 32 exceed the highest month and day, so packed values sort like dates: 31
// December 2023 gives 841983 and 1 January 2024 gives 842017. Their difference is not a number of
// days.
DWORD CHuxDoc::PackDate(int year, int month, int day) {
    return (DWORD)(((year * 13) + month) * 32 + day);
}

DWORD CHuxDoc::TodayPacked() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return PackDate(now.wYear, now.wMonth, now.wDay);
}

BOOL CHuxDoc::StatisticsMailDue(DWORD lastMail, DWORD now) {
    // Signed 64-bit subtraction makes a last mail in the future negative; in DWORD arithmetic it
    // would wrap to a large positive age.
    LONGLONG d = (LONGLONG)now - (LONGLONG)lastMail;
    return d < 0 || d >= kStatisticsInterval;
}

BOOL CHuxDoc::IsDottedIPv4(const CString& text) {
    int parts = 0, i = 0, n = text.GetLength();
    while (parts < 4) {
        int digits = 0, value = 0;
        // Up to four digits are consumed so that a fourth one is seen and refused below, while
        // value stays far from overflow.
        while (i < n && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return FALSE;
        ++parts;
        if (parts < 4) {
            if (i >= n || text[i] != '.')
                return FALSE;
            ++i;
        }
    }
    return i == n;
}

CHuxDoc::CHuxDoc() {
    CProfileStore& p = HuxProfile();
    for (int i = 0; i < 5; ++i) {
        m_flats[i].SetFlatNumber(i + 1);
        m_flats[i].LoadSettings();
    }

    m_installNumber = ProfileKey::ReadInt(p, ProfileKey::InstallationNumber);
    m_sessionCounter = ProfileKey::ReadInt(p, ProfileKey::SessionCounter);
    m_sealedInstallPassword = ProfileKey::ReadString(p, ProfileKey::InstallationPassword);
    m_introFlags = ProfileKey::ReadInt(p, ProfileKey::IntroductionFlags);

    // The version kept in memory is at least 300: a stored 0 or anything lower becomes 300, a
    // higher one stays.
    m_programVersion = p.GetVersion() == 0 ? 300 : (int)p.GetVersion();
    p.SetInt(ProfileKey::ProgramVersion, 300);
    if (m_programVersion < 300)
        m_programVersion = 300;

    m_updateRetries = ProfileKey::ReadInt(p, ProfileKey::UpdateRetries);
    m_updateState = ProfileKey::ReadInt(p, ProfileKey::UpdateState);
    m_updateBegunBy = ProfileKey::ReadInt(p, ProfileKey::UpdateBegunBy);
    m_updateBytes = ProfileKey::ReadInt(p, ProfileKey::UpdateBytesReceived);
    m_updateOffered = ProfileKey::ReadInt(p, ProfileKey::UpdateVersion);
    m_updateComplete = ProfileKey::ReadInt(p, ProfileKey::UpdateComplete);
    m_lastConnection = ProfileKey::ReadInt(p, ProfileKey::LastConnection);
    // Runs once all the update fields are loaded and before the check below, so that check sees
    // whatever the hook changed.
    if (s_hooks.reconcileUpdate)
        s_hooks.reconcileUpdate(*this);
    // Progress of an update begun by another version is dropped in memory and in the profile
    // alike; the retry count and the offered version stay.
    if (m_updateBegunBy != 300) {
        m_updateComplete = m_updateState = m_updateBytes = 0;
        p.SetInt(ProfileKey::UpdateComplete, 0);
        p.SetInt(ProfileKey::UpdateState, 0);
        p.SetInt(ProfileKey::UpdateBytesReceived, 0);
    }

    ReadServerOverride();

    m_serverPort = ProfileKey::ReadInt(p, ProfileKey::ServerPort);
    m_dialNumbers = p.GetString(ProfileKey::DialNumbers, s_installDefaults.dialNumbers);
    m_accessNumber = ProfileKey::ReadString(p, ProfileKey::AccessNumber);
    m_dialPrefix = ProfileKey::ReadString(p, ProfileKey::DialPrefix);
    m_dialUp = ProfileKey::ReadInt(p, ProfileKey::DialUp);

    LoadDomains();
    // Must follow the reading of the server address and dial numbers, because a change that has
    // come due replaces both the stored values and those of ip2.txt.
    ApplyPendingChanges();
    LoadAddressMap();

    m_currentFlat = nullptr;
    // An installation without a number shows the house adverts; otherwise there is no current set
    // until SelectFlat chooses one. LoadState tests this pointer, so it is set first.
    m_currentAdverts = m_installNumber == 0 ? &m_houseAdverts : nullptr;
    m_connectionType = 0;
    srand((unsigned)time(nullptr));

    LoadState();
    // Last, so that nothing after it can throw and leave the owned parts without a destructor.
    if (s_hooks.createOwned)
        s_hooks.createOwned(*this);
}

void CHuxDoc::ReadServerOverride() {
    CProfileStore& p = HuxProfile();
    CString stored = p.GetString(ProfileKey::ServerAddress, s_installDefaults.serverAddress);
    m_serverAddress = stored;
    CString path = DataPath("ip2.txt");
    if (!FileExists(path))
        return;
    CString line;
    BOOL got = FALSE;
    {
        CStdioFile file;
        if (file.Open(path, CFile::modeRead)) {
            try {
                got = file.ReadString(line);
            } catch (const CFileException&) {
                got = FALSE;
            }
            file.Abort();
        }
    }
    // Deleted before its line is judged, so an unusable file is not met again at the next start.
    // The block above has closed it by then.
    DeleteFile(path);
    line.Trim();
    if (!got || line.IsEmpty())
        return;
    // The file replaces the server for good, so only a well-formed address may do that.
    if (!IsDottedIPv4(line)) {
        Log("WARNING: ip2.txt does not hold a server address, ignored\r\n");
        return;
    }
    m_serverAddress = line;
    p.SetString(ProfileKey::ServerAddress, line);
    Log("Server address taken from ip2.txt: " + line + "\r\n");
}

void CHuxDoc::LoadDomains() {
    m_domains.RemoveAll();
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::DomainList);
    // The defaults apply only when no list is stored; a stored list with a count of 0 leaves the
    // document without domains.
    if (!blob) {
        for (const CString& d : s_installDefaults.domains)
            m_domains.Add(d);
        return;
    }
    DWORD count = 0;
    blob->ReadLong(count);
    // A domain takes at least its one-byte length.
    if (count > blob->GetRemaining())
        count = blob->GetRemaining();
    for (DWORD i = 0; i < count; ++i) {
        CString domain;
        blob->ReadString(domain);
        // Checked before adding, so a domain cut off by the end of the data is dropped while the
        // complete ones before it stay.
        if (blob->IsOverrun())
            break;
        m_domains.Add(domain);
    }
}

void CHuxDoc::ApplyPendingChanges() {
    CProfileStore& p = HuxProfile();
    DWORD today = TodayPacked();
    if (std::unique_ptr<CMemStream> blob = p.GetBlob(ProfileKey::PendingDialNumbers)) {
        DWORD from = 0;
        CString list;
        blob->ReadLong(from);
        blob->ReadString(list);
        CString text;
        text.Format("\nTelnum time: %lu\nnow: %lu\nlength: %d", (unsigned long)from, (unsigned long)today,
                    list.GetLength());
        Log(text);
        // The comparison is strict: a change dated 15 March 2024, packed as 842095, is applied
        // from the 16th, 842096. Until then the entry stays in the profile and is looked at again
        // at each start.
        if (!blob->IsOverrun() && from < today) {
            m_dialNumbers = list;
            Log("\nNew telnum: " + list);
            // The new list is stored before the pending entry is deleted, so a stop between the
            // two repeats the change instead of losing it.
            p.SetString(ProfileKey::DialNumbers, list);
            p.Delete(ProfileKey::PendingDialNumbers);
        }
    }
    if (std::unique_ptr<CMemStream> blob = p.GetBlob(ProfileKey::PendingServerAddress)) {
        DWORD from = 0;
        CString address;
        blob->ReadLong(from);
        blob->ReadString(address);
        if (!blob->IsOverrun() && from < today) {
            m_serverAddress = address;
            p.SetString(ProfileKey::ServerAddress, address);
            p.Delete(ProfileKey::PendingServerAddress);
        }
    }
}

void CHuxDoc::LoadAddressMap() {
    m_mapFrom.RemoveAll();
    m_mapTo.RemoveAll();
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::AddressMap);
    if (!blob)
        return;
    DWORD count = 0;
    blob->ReadLong(count);
    // Each pair needs at least two length bytes, so 10 remaining bytes can hold no more than 5
    // pairs. A larger count rejects the map before the loop starts.
    if (blob->IsOverrun() || count > blob->GetRemaining() / 2)
        return;
    // Read into local arrays and copied only when everything fitted, so the map is either complete
    // or empty. Both arrays must keep equal lengths, since MapAddress uses one index for the two.
    CStringArray from, to;
    for (DWORD i = 0; i < count; ++i) {
        CString a, b;
        blob->ReadString(a);
        blob->ReadString(b);
        from.Add(a);
        to.Add(b);
    }
    if (blob->IsOverrun())
        return;
    m_mapFrom.Copy(from);
    m_mapTo.Copy(to);
}

void CHuxDoc::LoadState() {
    if (m_stateLoaded)
        return;
    // Set before the work starts, so a hook that calls LoadState again returns at once instead of
    // loading twice.
    m_stateLoaded = TRUE;
    for (UserSlot& flat : m_flats)
        flat.LoadRegistration();
    m_removeUsers.Load();
    m_forgotKeys.Load();
    if (s_hooks.loadAdverts)
        s_hooks.loadAdverts(*this);
    if (m_installNumber == 0 && m_currentAdverts && s_hooks.houseAdvertShare)
        s_hooks.houseAdvertShare(*this);
    if (s_hooks.lastStatisticsMail) {
        DWORD now = s_hooks.now ? s_hooks.now() : (DWORD)time(nullptr);
        if (StatisticsMailDue(s_hooks.lastStatisticsMail(*this), now) && s_hooks.makeStatisticsMail)
            s_hooks.makeStatisticsMail(*this, now);
    }
    LoadVexloList();
}

void CHuxDoc::LoadVexloList() {
    m_vexloList.clear();
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::InfoChannels);
    if (!blob)
        return;
    DWORD magic = 0, count = 0;
    blob->ReadLong(magic).ReadLong(count);
    if (blob->IsOverrun() || magic != kVexloMagic)
        return;
    // The stored count is only an upper limit: the loop also ends with the data, and a channel
    // that is cut off is left out.
    for (DWORD i = 0; i < count && blob->GetRemaining() > 0; ++i) {
        VexloChannel channel;
        blob->ReadLong(channel.m_number);
        blob->ReadString(channel.m_name);
        blob->ReadString(channel.m_text);
        if (blob->IsOverrun())
            break;
        m_vexloList.push_back(channel);
    }
}

void CHuxDoc::SaveIntroFlags() {
    HuxProfile().SetInt(ProfileKey::IntroductionFlags, m_introFlags);
}

void CHuxDoc::SelectFlat(int i) {
    // An index outside 0..4 leaves the previous selection in force. Indexes start at 0, while the
    // flats themselves are numbered from 1.
    if (i < 0 || i > 4)
        return;
    UserSlot& flat = m_flats[i];
    flat.Open(TRUE);
    m_currentFlat = &flat;
    m_currentAdverts = &flat.m_adverts;
    flat.m_currentDrawerRow = 1;
    // Runs before FindCurrent, so the current advert is looked for in the set as the hook leaves
    // it.
    if (s_hooks.flatAdvertShare)
        s_hooks.flatAdvertShare(*this, flat);
    flat.m_adverts.FindCurrent();
    SetTitle(flat.m_userName);
}

CString CHuxDoc::GetDomain(int i) const {
    return i >= 0 && i < m_domains.GetSize() ? m_domains[i] : CString();
}

BOOL CHuxDoc::IsKnownDomain(const CString& domain) const {
    for (const CString& d : m_domains)
        if (d.CompareNoCase(domain) == 0)
            return TRUE;
    return FALSE;
}

BOOL CHuxDoc::IsMappedAddress(const ExternalAccount& account) const {
    if (account.m_suspended)
        return FALSE;
    // While the map is not in force, every account that is not suspended qualifies.
    if (!m_mapInForce)
        return TRUE;
    for (const CString& from : m_mapFrom)
        if (from.CompareNoCase(account.m_server) == 0)
            return TRUE;
    return FALSE;
}

CString CHuxDoc::MapAddress(const ExternalAccount& account) const {
    // An entry with an empty target is passed over, so such a server keeps its own address even
    // though IsMappedAddress accepts it. The search does not depend on m_mapInForce.
    for (int i = 0; i < m_mapFrom.GetSize(); ++i)
        if (m_mapFrom[i].CompareNoCase(account.m_server) == 0 && !m_mapTo[i].IsEmpty())
            return m_mapTo[i];
    return account.m_server;
}

BOOL CHuxDoc::AnyTransferWork() const {
    // An unoccupied flat is ignored whatever its count and lamp say; one occupied flat with either
    // is enough.
    for (const UserSlot& flat : m_flats)
        if (flat.IsOccupied() && (flat.m_postedCount > 0 || flat.m_lamp))
            return TRUE;
    return FALSE;
}

CHuxFolder* CHuxDoc::GetSystemFolder() {
    if (!m_systemFolder) {
        m_systemFolder = new CHuxFolder;
        m_systemFolder->m_path = DataPath(kSystemFolderFileName);
        // The key is the number at the time of the first call; a folder already made does not
        // follow a later change of m_installNumber. The document owns the folder, so callers must
        // not delete it.
        m_systemFolder->SetKey(m_installNumber);
        m_systemFolder->m_folderNumber = kSystemFolderNumber;
    }
    return m_systemFolder;
}

CString CHuxDoc::GetInstallationPassword() const {
    return UnsealProfileSecret(m_sealedInstallPassword);
}

void CHuxDoc::SetInstallationPassword(const CString& plain) {
    m_sealedInstallPassword = SealProfileSecret(plain);
    HuxProfile().SetString(ProfileKey::InstallationPassword, m_sealedInstallPassword);
}

CString CHuxDoc::CloseQuestion(int postedLetters) {
    CString question;
    question.LoadString(1285);
    if (postedLetters > 0) {
        CString format, count;
        format.LoadString(1220);
        count = format;
        // Replacing the %d as plain text means the resource string is never interpreted as a
        // printf format.
        count.Replace("%d", FormatLong(postedLetters));
        question = count + "\r\n" + question;
    }
    return question;
}

void CHuxDoc::CloseFlatFiles() {
    for (UserSlot& flat : m_flats)
        flat.CloseFiles();
    m_removeUsers.Save();
    m_forgotKeys.Save();
}

BOOL CHuxDoc::CanCloseFrame(CFrameWnd* frame) {
    if (!m_closeWithoutAsking) {
        int screen = s_hooks.currentScreen ? s_hooks.currentScreen(frame) : kHouseScreen;
        // On any other screen the close request only leaves that screen and is refused; the user
        // has to ask again from the house screen.
        if (screen != kHouseScreen) {
            if (s_hooks.leaveScreen)
                s_hooks.leaveScreen(frame);
            return FALSE;
        }
        int posted = s_hooks.postedLetters ? s_hooks.postedLetters(frame) : 0;
        if (HuxMessageBoxText(CloseQuestion(posted), MB_YESNO, 8) != IDYES)
            return FALSE;
    }
    // Comes before the update hook, so the flats' files are closed and the lists stored when the
    // update starts.
    CloseFlatFiles();
    if (m_updateComplete && !m_closeWithoutAsking && s_hooks.startUpdate) {
        if (CHuxApp* app = HuxApp())
            SetCurrentDirectory(app->m_programDir);
        s_hooks.startUpdate(*this);
    }
    BOOL maximised = FALSE;
    RECT normal = {};
    if (s_hooks.windowPlacement && s_hooks.windowPlacement(frame, maximised, normal)) {
        // Five values in fixed order: the maximised flag, then left, top, right and bottom.
        // Negative coordinates are stored as their 32-bit pattern, -4 as 0xFFFFFFFC, so a reader
        // must convert them back to signed.
        CMemStream blob;
        blob.WriteLong(maximised ? 1 : 0);
        blob.WriteLong((DWORD)normal.left).WriteLong((DWORD)normal.top);
        blob.WriteLong((DWORD)normal.right).WriteLong((DWORD)normal.bottom);
        HuxProfile().SetBlob(ProfileKey::WindowPlacement, blob);
    }
    return TRUE;
}

CHuxDoc::~CHuxDoc() {
    // An exception leaving a destructor would end the program, so file errors are caught here. The
    // first one skips the remaining saves in this block.
    try {
        if (s_hooks.destroyOwned)
            s_hooks.destroyOwned(*this);
        if (m_form && s_hooks.deleteForm)
            s_hooks.deleteForm(m_form);
        m_form = nullptr;
        // The open flat is closed before the settings of all five are saved, so anything closing
        // changes in them is included.
        if (m_currentFlat)
            m_currentFlat->Close();
        m_currentFlat = nullptr;
        for (UserSlot& flat : m_flats)
            flat.SaveSettings();
        m_removeUsers.Save();
        m_forgotKeys.Save();
        if (s_hooks.saveStatistics)
            s_hooks.saveStatistics(*this);
    } catch (const CFileException&) {
        Log("ERROR: settings could not be saved at exit\r\n");
    }
    // Outside the try block, so the folder is freed even when a save failed.
    delete m_systemFolder;
    m_systemFolder = nullptr;
}

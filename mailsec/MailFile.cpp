/*
 * Converts between mail folders and a single text file of mails. Export walks the chosen folders,
 * opens each mail and writes it through a buffering line file into a temporary file, which is
 * renamed at the end. Import reads lines through CMailFileReader, lets SplitMailFile cut them at
 * the separators and parse each piece, and collects the mails into batches for the folder file. A
 * FALSE from the batch writer travels back through the sink and stops the splitting.
 */
#include "mailsec/MailFile.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "mailsec/Pop3Client.h"
#include "mailsec/SecProfile.h"
#include "platform/base/FileSystem.h"

namespace {

// A batch is written when either limit is reached. For instance, 1200 small mails go out as 512,
// 512 and 176.
constexpr int kBatchMails = 512;
constexpr size_t kBatchBytes = 8u << 20;

// The line file's lines gathered into large writes; a failed write throws, as the line file
// expects, so the export learns of it.
class CBufferedLineFile final : public CLineFile {
public:
    void Write(const void* buffer, UINT count) override {
        // Draining first keeps the bytes in order, also when a block of kSize or more bypasses the
        // buffer. With 200 KB waiting, a 100 KB block causes a drain and is then buffered.
        if (m_buf.size() + count > kSize)
            Drain();
        if (count >= kSize) {
            CLineFile::Write(buffer, count);
            return;
        }
        m_buf.append((const char*)buffer, count);
    }
    void Drain() {
        if (m_buf.empty())
            return;
        // The buffer is emptied before the write, so if that throws, a later Drain does not send
        // the same bytes again.
        std::string out;
        out.swap(m_buf);
        CLineFile::Write(out.data(), (UINT)out.size());
    }
    void Close() override {
        Drain();
        CLineFile::Close();
    }
    // Abort instead of Close: whatever is still buffered is dropped, not written from a
    // destructor. A complete file therefore needs an explicit Close.
    ~CBufferedLineFile() override { Abort(); }

private:
    static constexpr size_t kSize = 256 * 1024;
    std::string m_buf;
};

// The caller owns the folder. The wall folder has a key of its own, the others use the flat's user
// id.
CHuxFolder* MakeFolder(const ArchiveFlat& flat, int folder) {
    auto* f = new CHuxFolder;
    f->m_path = flat.FolderPath(folder);
    f->SetKey(folder == kFolderWall ? kWallNewspaperKey : flat.userId);
    f->m_folderNumber = folder;
    return f;
}

// True for one or more '>' directly followed by "From ": ">>From x" qualifies, "From x" and ">
// From x" do not.
BOOL UnquotedFrom(std::string_view line) {
    size_t i = line.find_first_not_of('>');
    return i != 0 && i != std::string_view::npos && line.compare(i, 5, "From ") == 0;
}

} // namespace

// A line may span several buffer fills; the pieces gather in text until an LF or the end of the
// file. "a\r\nb" gives "a" with TRUE, then "b" with FALSE.
BOOL CMailFileReader::ReadLine(CString& text) {
    text.Empty();
    std::string& out = text.str();
    for (;;) {
        if (m_pos == m_len) {
            m_pos = 0;
            m_len = m_file.Read(m_buf, sizeof m_buf);
            if (m_len == 0)
                return FALSE;
        }
        const char* start = m_buf + m_pos;
        const char* lf = (const char*)memchr(start, '\n', m_len - m_pos);
        const char* end = lf ? lf : m_buf + m_len;
        // Copies the stretches between CR bytes, so a CR in the middle of a line vanishes too.
        for (const char* p = start; p < end;) {
            const char* cr = (const char*)memchr(p, '\r', (size_t)(end - p));
            const char* stop = cr ? cr : end;
            out.append(p, (size_t)(stop - p));
            p = cr ? cr + 1 : end;
        }
        m_pos = (UINT)(end - m_buf);
        if (lf) {
            ++m_pos;
            return TRUE;
        }
    }
}

int SplitMailFile(CFile& file, CPop3Client& parser, const std::function<BOOL(MailRecord*)>& sink) {
    CMailFileReader reader(file);
    CString line;
    int handed = 0;
    BOOL seen = FALSE; // a separator or a line has been met
    BOOL pendingEmpty = FALSE;
    parser.m_lines.RemoveAll();
    // A piece that the parser makes no mail of is skipped without ending the split. The lines are
    // cleared in both cases, or they would run into the next mail.
    auto flush = [&]() {
        MailRecord* mail = parser.ParseMail(TRUE, nullptr);
        parser.m_lines.RemoveAll();
        if (!mail)
            return TRUE;
        mail->m_state |= MailState::kBodyLoaded;
        ++handed;
        return sink(mail);
    };
    for (;;) {
        BOOL more = reader.ReadLine(line);
        // FALSE with text is a last line without LF and still has to be handled; FALSE without
        // text is the real end.
        if (!more && line.IsEmpty())
            break;
        std::string_view v = line.view();
        if (IsMailFileSeparator(v)) {
            // The file's first separator makes no mail when nothing stood before it.
            if (seen && !flush())
                return handed;
            seen = TRUE;
            pendingEmpty = FALSE;
            if (!more)
                break;
            continue;
        }
        // The empty line held back turned out to be followed by an ordinary line, so it belongs to
        // the body. In "Hi", "", "From y" it is dropped instead, and the mail ends at "Hi".
        if (pendingEmpty)
            parser.AddLine("", 0);
        pendingEmpty = FALSE;
        seen = TRUE;
        if (v.empty()) {
            pendingEmpty = TRUE; // it belongs to a separator that may follow
        } else if (UnquotedFrom(v)) {
            parser.AddLine(v.data() + 1, v.size() - 1);
        } else {
            parser.AddLine(v.data(), v.size());
        }
        if (!more)
            break;
    }
    // No separator followed the last empty line, so it is part of the mail.
    if (pendingEmpty)
        parser.AddLine("", 0);
    if (seen)
        flush();
    return handed;
}

int ExportMailFile(const char* path, const ArchiveFlat& flat, UserSlot* slot, const std::vector<int>& folders,
                   const MailFileWriter& writer, int& count) {
    count = 0;
    CString temp = CString(path) + ".new~";
    CBufferedLineFile file;
    if (!file.Open(temp, CFile::modeCreate | CFile::modeWrite))
        return kMailFileOpen;
    CSecProfile* profile = slot ? slot->m_secProfile : nullptr;
    int error = kMailFileOk;
    for (size_t k = 0; k < folders.size() && error == kMailFileOk; ++k) {
        std::unique_ptr<CHuxFolder> folder(MakeFolder(flat, folders[k]));
        folder->LoadMBox(0);
        folder->m_opened = 1;
        for (int i = 0; i < folder->GetCount() && error == kMailFileOk; ++i) {
            MailRecord* mail = folder->GetMail(i);
            // A mail passed over here, or whose body cannot be loaded, is not counted and does not
            // fail the export.
            if (mail->GetKind() == kMailSent)
                continue;
            if (!folder->LoadBody(mail))
                continue;
            if (profile)
                profile->ProcessSecureMessage(mail, slot, TRUE);
            // A count of 0 tells ExportMail that this mail is the first in the file.
            if (ExportMail(*mail, file, count == 0, writer) != 0)
                error = kMailFileWrite;
            else
                ++count;
            mail->UnloadBody();
        }
    }
    // Close writes out the buffer's remainder and may throw, so it has to succeed before the
    // temporary file gets the final name.
    try {
        if (error == kMailFileOk) {
            file.Close();
            CFile::Rename(temp, path);
        }
    } catch (const CFileException&) {
        error = kMailFileWrite;
    }
    // A failure leaves no partial file under the temporary name, and the count returns to 0
    // although mails had been written.
    if (error != kMailFileOk) {
        file.Abort();
        DeleteFile(temp);
        count = 0;
    }
    return error;
}

int ImportMailFile(const char* path, const ArchiveFlat& flat, UserSlot* slot, int folderNumber, int& count) {
    count = 0;
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return kMailFileOpen;
    CPop3Client parser;
    std::unique_ptr<CHuxFolder> folder(MakeFolder(flat, folderNumber));
    folder->LoadMBox(0);
    folder->m_opened = 1;
    std::vector<MailRecord*> batch;
    size_t batchBytes = 0;
    int error = kMailFileOk;
    // The mails join the folder before they are written, and their bodies are unloaded afterwards
    // so that memory holds about one batch of text. A partly stored batch still adds its stored
    // mails to count, but ends the import.
    auto write = [&]() {
        if (batch.empty())
            return TRUE;
        for (MailRecord* m : batch)
            folder->AddMail(m);
        std::vector<BOOL> stored(batch.size(), FALSE);
        int n = folder->WriteMails(batch.data(), (int)batch.size(), stored.data());
        count += n;
        for (MailRecord* m : batch)
            m->UnloadBody();
        BOOL ok = n == (int)batch.size();
        batch.clear();
        batchBytes = 0;
        if (!ok)
            error = kMailFileWrite;
        return ok;
    };
    SplitMailFile(file, parser, [&](MailRecord* mail) {
        batch.push_back(mail);
        // Has to run before m_recordLength is added to the batch size.
        mail->ComputeLengths();
        batchBytes += (size_t)mail->m_recordLength;
        if ((int)batch.size() >= kBatchMails || batchBytes >= kBatchBytes)
            return write();
        return TRUE;
    });
    // Writes the last, partly filled batch; after a failed one nothing more is tried.
    if (error == kMailFileOk)
        write();
    // Done after an error as well, since earlier batches may already be in the folder.
    if (slot)
        slot->UpdateFolderCounts(folderNumber, folder.get());
    return error;
}

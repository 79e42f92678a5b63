/*
 * Tests of a single mail record: how its stored lengths are computed, how its parts are summed up,
 * copied and unloaded, and how its kind decides which address is shown. Six of the tests build
 * records in memory and check the fields after the calls. The last one goes through a file: it
 * puts raw bytes together, writes them scrambled, loads them with CHuxFolder under the same key
 * and reads the content back.
 */
#include <gtest/gtest.h>

#include "FolderFixture.h"
#include "core/HuxFolder.h"
#include "platform/base/Cp1250.h"

using namespace folderfx;

namespace {

// The literals are UTF-8, while the records hold one byte per letter. "leírás" is 8 bytes in the
// source and 6 after the conversion, and the length test counts that 6.
CString W(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

AttachmentRecord* NewPart(const char* name, const char* desc, const std::string& data, WORD flags) {
    auto* p = new AttachmentRecord;
    p->m_fileName = W(name);
    p->m_description = W(desc);
    p->m_partFlags = flags;
    p->SetData(data.data(), (DWORD)data.size());
    return p;
}

TEST(MailRecord, LengthsCountTextsFixedFieldsAndContent) {
    MailRecord m;
    m.m_from = "a";
    m.m_to = "bb";
    m.m_subject = "ccc";
    m.m_sendError = "d";
    m.m_cc = "ee";
    m.m_bcc = "f";
    m.m_replyTo = "gg";
    m.m_channel = "h";
    m.m_body = "body!";
    m.ComputeLengths();
    // The eight texts give 1+2+3+1+2+1+2+1 = 13 and the fixed fields add 34. The body counts in
    // the record length but not in the header length.
    EXPECT_EQ(m.m_headerLength, 13 + 34);
    EXPECT_EQ(m.m_recordLength, 13 + 34 + 5);
    EXPECT_EQ(m.PartsSize(), 5u);
    m.m_flags = MailFlags::kParts;
    m.m_parts = new CAttachmentList;
    m.m_parts->AddTail(NewPart("x.txt", "", "12345", 1));
    m.m_parts->AddTail(NewPart("", "leírás", "abc", 0));
    m.ComputeLengths();
    // A part costs 8 fixed bytes, its two texts with a terminating zero each, and its data: 20 for
    // the first, 19 for the second. Once kParts is set, a 4-byte count and the parts replace the
    // body in the record length, so "body!" no longer counts although m_body still holds it.
    DWORD first = 8 + (5 + 0 + 2) + 5, second = 8 + (0 + 6 + 2) + 3;
    EXPECT_EQ(m.m_recordLength, 13 + 34 + 4 + (int)(first + second));
    EXPECT_EQ(m.PartsSize(), 8u);
}

TEST(MailRecord, PartsSummaryText) {
    SetResourceModules({&ProgramResources()});
    MailRecord m;
    m.m_flags = MailFlags::kParts;
    m.m_state = MailState::kBodyLoaded;
    m.m_parts = new CAttachmentList;
    m.m_parts->AddTail(NewPart("level.txt", "", "Kedves Anna!", AttachmentRecord::kTextPart));
    m.m_parts->AddTail(NewPart("kép.jpg", "Nyaralás", std::string("\xFF\xD8\x00\x01", 4), 0));
    m.m_parts->AddTail(NewPart("", "", "x", 0));
    m.m_parts->AddTail(NewPart("", "", "PS: szia", AttachmentRecord::kTextPart));
    m.BuildPartsText();
    EXPECT_EQ(m.m_partsText, W("\r\nCsatolva:\r\n"
                               " (látszik) 12 hosszú, level.txt\r\n"
                               "  (rejtve) 4 hosszú, kép.jpg, \"Nyaralás\"\r\n"
                               "  (rejtve) 1 hosszú\r\n"
                               " (látszik) 8 hosszú\r\n"));
    EXPECT_EQ(m.m_body, "Kedves Anna!PS: szia");
    m.BuildPartsText(); // again, as the reading screen may: nothing doubles
    EXPECT_EQ(m.m_body, "Kedves Anna!PS: szia");
    // Without parts, or with the body not in memory, there is no summary.
    m.m_state = 0;
    m.BuildPartsText();
    EXPECT_EQ(m.m_partsText, "");
}

TEST(MailRecord, CopyIsAReadMailForAnotherDrawer) {
    MailRecord src;
    src.m_from = "a@x.hu";
    src.m_to = "b@x.hu";
    src.m_subject = "Tárgy";
    src.m_cc = "c@x.hu";
    src.m_bcc = "d@x.hu";
    src.m_replyTo = "e@x.hu";
    src.m_sendError = "hiba";
    src.m_channel = "hírek";
    src.m_body = "szöveg";
    src.m_icon = 2;
    src.m_color = 77;
    src.m_copyDrawer = 5;
    src.m_fileOffset = 100;
    src.m_flags = MailFlags::kDeleted | MailFlags::kBulletin | ((DWORD)kMailNew << 1);
    src.m_state = MailState::kBodyLoaded;
    src.m_parts = new CAttachmentList;
    src.m_parts->AddTail(NewPart("a.txt", "", "data", 1));
    // TRUE has to come first: with FALSE the copy leaves the source without its body, and a later
    // pass would have no text to copy. The source keeps its own list of parts either way.
    for (BOOL keep : {TRUE, FALSE}) {
        std::unique_ptr<MailRecord> c(MailRecord::Copy(&src, keep));
        EXPECT_EQ(c->GetKind(), kMailRead);
        EXPECT_EQ(c->m_flags & MailFlags::kDeleted, 0u);
        EXPECT_NE(c->m_flags & MailFlags::kBulletin, 0u);
        EXPECT_EQ(c->m_cc, "");
        EXPECT_EQ(c->m_bcc, "");
        EXPECT_EQ(c->m_replyTo, "");
        EXPECT_EQ(c->m_sendError, "");
        EXPECT_EQ(c->m_channel, src.m_channel);
        EXPECT_EQ(c->m_body, "szöveg");
        EXPECT_EQ(c->m_icon, 2);
        EXPECT_EQ(c->m_color, 77);
        EXPECT_EQ(c->m_copyDrawer, 0);
        EXPECT_EQ(c->m_fileOffset, -1);
        EXPECT_EQ(c->m_deleteOffset, -1);
        EXPECT_EQ(c->m_state, MailState::kBodyLoaded);
        // The pointer refers to a field inside a record, so copying its value would leave the copy
        // pointing into the source.
        EXPECT_EQ(c->m_displayAddress, &c->m_from);
        ASSERT_NE(c->m_parts, nullptr);
        EXPECT_NE(c->m_parts->GetHead(), src.m_parts->GetHead()); // a deep copy
        EXPECT_EQ(std::string((const char*)c->m_parts->GetHead()->m_data), "data");
        EXPECT_EQ(src.m_body.IsEmpty(), !keep);
        EXPECT_EQ(src.IsBodyLoaded(), keep != FALSE);
    }
}

TEST(MailRecord, KindsChooseAddressAndPartner) {
    // For most kinds both answers agree: the sender for received mail, the recipient for the
    // user's own. kMailFiled is the exception, as it shows the From text while its partner is the
    // To side.
    struct Case {
        MailKind kind;
        bool displayFrom, partnerFrom;
    } cases[] = {{kMailNew, true, true},      {kMailUnfinished, false, false}, {kMailRead, true, true},
                 {kMailPosted, false, false}, {kMailFailed, false, false},     {kMailSent, false, false},
                 {kMailFiled, true, false}};
    for (const Case& c : cases) {
        MailRecord m;
        m.m_from = "from";
        m.m_to = "to";
        m.m_flags = MailFlags::kAnswered;
        m.SetKind(c.kind);
        EXPECT_EQ(m.GetKind(), c.kind);
        EXPECT_NE(m.m_flags & MailFlags::kAnswered, 0u);
        m.SetDisplayAddress();
        EXPECT_EQ(*m.m_displayAddress, c.displayFrom ? "from" : "to") << c.kind;
        EXPECT_EQ(m.GetPartner(), c.partnerFrom ? "from" : "to") << c.kind;
    }
}

TEST(MailRecord, UnloadingTurnsDecodedBack) {
    MailRecord m;
    m.m_flags = MailFlags::kDecoded | MailFlags::kParts | MailFlags::kNoSign;
    m.m_state = MailState::kBodyLoaded | MailState::kSendFailed;
    m.m_body = "x";
    m.m_parts = new CAttachmentList;
    m.m_parts->AddTail(NewPart("a", "", "b", 0));
    m.UnloadBody();
    // Unloading throws the decoded form away, so kDecoded and kParts give way to kSmime. Bits that
    // don't describe the loaded content, here kNoSign and kSendFailed, stay.
    EXPECT_EQ(m.m_flags, MailFlags::kSmime | MailFlags::kNoSign);
    EXPECT_EQ(m.m_state, MailState::kSendFailed);
    EXPECT_EQ(m.m_parts, nullptr);
    EXPECT_EQ(m.m_body, "");
}

// Stored records whose content lies about itself: the body stops where the record says, and
// parts stop at the first that does not fit.
TEST(MailRecord, StoredContentIsReadWithinItsRecord) {
    std::string dir = TempDir("mailrec");
    std::string path = dir + "Folder12.dat";
    MessageCatcher boxes;
    struct Case {
        const char* what;
        RawMail mail;
        std::string body;
        std::vector<std::string> partNames;
    };
    auto parts = [](std::initializer_list<Bytes> list, uint32_t count) {
        Bytes b;
        U32(b, count);
        for (auto& p : list)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    std::vector<Case> cases;
    {
        Case c{"body with a NUL", {}, "eleje", {}};
        // The explicit length carries the bytes after the NUL into the record, where a plain
        // literal would have ended at it.
        c.mail.body = std::string("eleje\0vége", 10);
        cases.push_back(c);
    }
    {
        Case c{"part header longer than the record", {}, "", {"a.txt"}};
        c.mail.flags = MailFlags::kParts;
        Bytes bad;
        U32(bad, 3);
        U16(bad, 0);
        // Only six bytes follow this 60000, so a reader that believed it would run far past the
        // record.
        U16(bad, 60000);
        bad.insert(bad.end(), {'x', 0, 0, 'a', 'b', 'c'});
        c.mail.partsContent = parts({Part(2, 1, "a.txt", "", "hi"), bad}, 2);
        cases.push_back(c);
    }
    {
        Case c{"part data past the record", {}, "", {"a.txt"}};
        c.mail.flags = MailFlags::kParts;
        // 0x7FFFFFF0 is 15 below the largest signed 32-bit number, so adding a position to it in
        // signed arithmetic would overflow. Only two bytes of data are there.
        c.mail.partsContent = parts({Part(2, 1, "a.txt", "", "hi"), Part(0x7FFFFFF0, 0, "b", "", "zz")}, 2);
        cases.push_back(c);
    }
    {
        Case c{"garbage part count", {}, "", {"a.txt", "b.bin"}};
        // The count claims about four billion parts where two exist, so the end of the record has
        // to stop the reading.
        c.mail.flags = MailFlags::kParts;
        c.mail.partsContent =
            parts({Part(2, 1, "a.txt", "", "hi"), Part(1, 0, "b.bin", "leírás", "z")}, 0xFFFFFFFF);
        cases.push_back(c);
    }
    {
        Case c{"no room for the count", {}, "", {}};
        c.mail.flags = MailFlags::kParts;
        c.mail.partsContent = {1, 0};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = FileHead();
        Bytes rec = Record(c.mail);
        file.insert(file.end(), rec.begin(), rec.end());
        // A sound mail follows the bad one, to show that wrong lengths inside the first record
        // don't move the start of the next.
        RawMail after;
        after.subject = "next";
        Bytes rec2 = Record(after);
        file.insert(file.end(), rec2.begin(), rec2.end());
        WriteScrambled(path, file, 7);
        CHuxFolder f;
        f.m_path = path.c_str();
        f.SetKey(7);
        f.LoadMBox(0);
        ASSERT_EQ(f.GetCount(), 2);
        MailRecord* m = f.GetMail(0);
        ASSERT_TRUE(f.LoadBody(m));
        EXPECT_EQ(m->m_body.str(), c.body);
        std::vector<std::string> names;
        if (m->m_parts) {
            POSITION pos = m->m_parts->GetHeadPosition();
            while (pos)
                names.push_back(m->m_parts->GetNext(pos)->m_fileName.str());
        }
        EXPECT_EQ(names, c.partNames);
        ASSERT_TRUE(f.LoadBody(f.GetMail(1)));
        EXPECT_EQ(f.GetMail(1)->m_body, "Szia!");
    }
    EXPECT_EQ(boxes.Total(), 0u);
}

} // namespace

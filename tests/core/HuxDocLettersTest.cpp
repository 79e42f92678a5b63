/*
 * Checks how a document makes new letters, replies and forwards for the flat entered. EnterFlat
 * stores the flat's records and only then builds the document and selects the flat; the letters
 * draw on those records for sender and signature. The document keeps the letter being written in
 * m_letter and its starting texts beside it, and the tests compare the two.
 */
#include "tests/core/HouseFixture.h"

#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/ProfileKey.h"

namespace {

class Letters : public HouseTest {
protected:
    void EnterFlat() {
        // Profile keys count flats from 1 and SelectFlat from 0, so both mean the same flat.
        HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::UserId), 4711);
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::UserName), "Kiss \xc1nna");
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::MailAddress), "anna@pelda.hu");
        HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::SignatureOn), 1);
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::Signature), "Anna");
        m_doc = std::make_unique<CHuxDoc>();
        m_doc->SelectFlat(0);
        ASSERT_TRUE(m_doc->m_currentFlat);
    }
    std::unique_ptr<CHuxDoc> m_doc;
};

TEST_F(Letters, NewLetterGoesToTheOutboxAsTheLetterBeingWritten) {
    EnterFlat();
    CHuxFolder* outbox = m_doc->m_currentFlat->GetFolder(2);
    ASSERT_TRUE(outbox);
    int before = outbox->GetCount();
    MailRecord* m = m_doc->CreateNewMail();
    ASSERT_TRUE(m);
    EXPECT_EQ(outbox->GetCount(), before + 1);
    EXPECT_EQ(outbox->GetMail(m_doc->m_letterIndex), m);
    EXPECT_EQ(m_doc->m_letter, m);
    EXPECT_EQ(m_doc->m_newLetter, 1);
    EXPECT_EQ(m->m_flags, 0x42u);
    EXPECT_EQ(m->m_from, "Kiss \xc1nna <anna@pelda.hu>");
    EXPECT_EQ(m->m_body, "-- \r\nAnna");
    EXPECT_TRUE(m_doc->m_initialBody.IsEmpty());
}

TEST_F(Letters, ReplyAndForwardRememberTheirInitialTexts) {
    EnterFlat();
    MailRecord source;
    source.m_from = "Nagy P\xe9ter <peter@pelda.hu>";
    // The literal is split because a hex escape would take the d as one more digit.
    source.m_subject = "[lista] Re: V\xe1: Eb\xe9"
                       "d";
    source.m_body = "Holnap?\r\n";
    source.m_state |= MailState::kBodyLoaded;
    source.m_date.Parse("Thu, 4 May 2000 10:20:30 +0100");

    MailRecord* reply = m_doc->CreateReply(&source, nullptr, "cc@pelda.hu");
    ASSERT_TRUE(reply);
    // The list tag and both old reply marks are dropped before one new Re: is put in front; a
    // forward keeps its subject whole.
    EXPECT_EQ(reply->m_subject, "Re: Eb\xe9"
                                "d");
    EXPECT_EQ(reply->m_to, source.m_from);
    EXPECT_EQ(m_doc->m_initialTo, reply->m_to);
    EXPECT_EQ(m_doc->m_initialCc, "cc@pelda.hu");
    EXPECT_EQ(m_doc->m_initialBody, reply->m_body);
    EXPECT_NE(reply->m_body.Find("> Holnap?"), -1);

    MailRecord* fwd = m_doc->CreateForward(&source, TRUE, FALSE);
    ASSERT_TRUE(fwd);
    EXPECT_EQ(fwd->m_subject, source.m_subject + " (fwd)");
    EXPECT_EQ(m_doc->m_letter, fwd);
    EXPECT_EQ(m_doc->m_initialBody, fwd->m_body);
}

// The flat supplies the sender and holds the outbox, so without one both calls give null, not a
// half-made letter.
TEST_F(Letters, NoLetterWithoutACurrentFlat) {
    CHuxDoc doc;
    EXPECT_EQ(doc.CreateNewMail(), nullptr);
    MailRecord source;
    EXPECT_EQ(doc.CreateReply(&source, nullptr, nullptr), nullptr);
}

} // namespace

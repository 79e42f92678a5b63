// What moving in leaves for the next transfer, taken to the double of the central server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "adverts/KerdoivForm.h"
#include "core/FlatKey.h"
#include "core/UserSlot.h"
#include "screens/MoveInPages.h"
#include "screens/MoveInRules.h"

namespace {

// Drives moving in without its screens: Start fills the form as the pages would, Propose turns it
// into a finished record on flat 1, and Run then carries that record to the server double. The
// tests compare what the double received with what the flat holds afterwards.
class MoveInRegistration : public SessionTest {
protected:
    // The pages' values for flat 1, as a user typed them; the questionnaire starts afresh.
    CKerdoivForm& Start() {
        CHuxDoc& doc = Doc();
        // With a single domain, the form's starting choice can only give addresses at pelda.hu.
        doc.m_domains.RemoveAll();
        doc.m_domains.Add("pelda.hu");
        doc.m_currentFlat = &doc.m_flats[0];
        // The document may have no form until this call, so it must come before GetForm is
        // dereferenced.
        doc.LoadForm();
        CKerdoivForm& form = *doc.GetForm();
        form.m_keyAtEnd = 1;
        form.m_namePlate = "Szab\xf3 \xc9va";
        FlatKey key;
        key.SetText("kulcs");
        // The form carries the flat key in its stored form, not as typed. FlatKeyMatches later
        // proves that it still fits the typed text.
        form.m_storedFlatKey = key.m_text;
        form.m_lastName = MoveIn::NormalizeName("szab\xf3");
        form.m_firstName = MoveIn::NormalizeName("\xc9va");
        form.m_securityPassword = form.m_passwordAgain = "Titok12";
        return form;
    }
    // A new user's record through the proposal page and a questionnaire answered to its end.
    std::string Propose() {
        CKerdoivForm& form = Start();
        form.m_firstProposalChosen = form.m_secondProposalChosen = 1;
        std::unique_ptr<RegistrationRecord> record;
        // The record is filled in only when the page's checks pass. It then moves to the flat,
        // which is where the transfer looks for it.
        EXPECT_EQ(ProposalNext(form, Doc(), record).m_kind, MoveInStep::kRegister);
        Doc().m_flats[0].m_registration = std::move(record);
        EXPECT_EQ(form.NextPage(), (UINT)CKerdoivForm::kQuestionnaireScreen);
        // Skipping leaves the questions at their starting values, so the answers are the same on
        // each run.
        EXPECT_EQ(form.SkipAllPages(), (UINT)CKerdoivForm::kTransferScreen);
        CompleteRegistration(Doc());
        return Doc().m_flats[0].m_registration->m_answers.str();
    }
};

TEST_F(MoveInRegistration, TheProposedAddressesRegisterAndTheFlatIsOccupied) {
    const std::string answers = Propose();
    // The names come first, in the program's code page, then the questionnaire's answers.
    EXPECT_EQ(answers.rfind("keresztnev='\xc9va'\r\nvezeteknev='Szab\xf3'\r\nIRSZ=", 0), 0u) << answers;
    CentralDouble server("{}");
    ASSERT_TRUE(Run(server, 3));
    std::vector<std::string> lines = server.Lines();
    ASSERT_GE(lines.size(), 3u);
    // Both proposals travel in one bracket, parted by a comma, with their accents folded: the name
    // with \xf3 and \xc9 becomes Szabo.Eva and eszabo.
    EXPECT_EQ(lines[1], "NEW USER [Titok12] [Szabo.Eva@pelda.hu,eszabo@pelda.hu]");
    // The announced size is the length of the answers in bytes, and exactly one binary block must
    // follow with that same content.
    EXPECT_EQ(lines[2], "SEND PROFILE [" + std::to_string(answers.size()) + "]");
    ASSERT_EQ(server.Binary().size(), 1u);
    EXPECT_EQ(server.Binary()[0], answers);

    UserSlot& flat = Doc().m_flats[0];
    EXPECT_TRUE(flat.IsOccupied());
    EXPECT_EQ(flat.m_mailAddress, CString("user1@example.test")) << "the server chooses the address";
    EXPECT_EQ(flat.m_userName, CString("Szab\xf3 \xc9va"));
    EXPECT_EQ(flat.m_namePlate, CString("Szab\xf3 \xc9va"));
    EXPECT_TRUE(FlatKeyMatches(flat.m_flatKey.m_text, "kulcs"));
    // A successful registration uses up the record. Left in place, it would keep the flat pending.
    EXPECT_FALSE(flat.m_registration);
    EXPECT_EQ(Log().find("Titok12"), std::string::npos);
}

TEST_F(MoveInRegistration, ARefusedRegistrationLeavesTheFlatEmptyAndPending) {
    Propose();
    // The double answers NEW USER with 402 here. The transfer as a whole still runs to its end, so
    // Run returns true and the refusal shows only in the flat and the message box.
    CentralDouble server(R"({"replies": {"NEW USER": [["402"]]}})");
    ASSERT_TRUE(Run(server, 3));
    UserSlot& flat = Doc().m_flats[0];
    EXPECT_FALSE(flat.IsOccupied());
    EXPECT_FALSE(m_boxes.empty());
}

TEST_F(MoveInRegistration, AnImportedAddressIsBroughtIn) {
    CKerdoivForm& form = Start();
    form.m_wished[0] = "anna.kiss";
    std::unique_ptr<RegistrationRecord> record;
    // TRUE says that a flat has been chosen. An import needs no questionnaire, so the record goes
    // straight to the transfer without CompleteRegistration.
    ASSERT_EQ(ImportNext(form, Doc(), TRUE, record).m_kind, MoveInStep::kTransfer);
    Doc().m_flats[0].m_registration = std::move(record);
    CentralDouble server("{}");
    ASSERT_TRUE(Run(server, 3));
    std::vector<std::string> lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "IMPORT [Titok12] [anna.kiss@pelda.hu]");
    UserSlot& flat = Doc().m_flats[0];
    EXPECT_TRUE(flat.IsOccupied());
    EXPECT_EQ(flat.m_mailAddress, CString("anna.kiss@pelda.hu"));
    // An import record holds no full name, so the name comes from the server's reply, while the
    // address stays the one asked for.
    EXPECT_EQ(flat.m_userName, CString("Imported User"));
}

} // namespace

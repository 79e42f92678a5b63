#pragma once
// The decisions of moving in, without windows: names and address proposals, the checks of the
// registration pages and the registration record that each page builds.
#include <memory>

#include "core/FlatRecords.h"
#include "screens/HouseRules.h"
#include "platform/base/CString.h"

class CKerdoivForm;
class CHuxDoc;

namespace MoveIn {
// A letter a to z that starts a space-separated word becomes upper case; apostrophes become
// back-quotes, which the answers text carries safely.
CString NormalizeName(const CString& name);
} // namespace MoveIn
// The two proposals from the names: "Last.First" and the initial (or digraph) + "last".
void MakeProposals(const CString& lastName, const CString& firstName, CString& first, CString& second);

// 0 or the message that refuses the security password typed twice. importPage selects the
// import page's own message for a weak password.
UINT CheckRegistrationPassword(const CString& password, const CString& again, BOOL importPage);

// What a page's Next leads to.
struct MoveInStep {
    enum Kind {
        kStay,        // show m_message and stay
        kAskName,     // the names look wrong: ask message 1166
        kAskNoTick,   // no proposal ticked: the choice dialog 183
        kAskUnusable, // the wished address cannot be used: the choice dialog 182
        kRegister,    // the record is built: on to the questionnaire
        kTransfer,    // the record is pending: on to the transfer
    };
    Kind m_kind = kStay;
    UINT m_message = 0;
};

// The pages' Next: the checks of the form's values and, when they pass, the flat's new
// registration record in record. Domain names come from the document's list.
MoveInStep ProposalNext(CKerdoivForm& form, const CHuxDoc& doc, std::unique_ptr<RegistrationRecord>& record);
MoveInStep OwnChoiceNext(CKerdoivForm& form, const CHuxDoc& doc, std::unique_ptr<RegistrationRecord>& record);
MoveInStep ImportNext(CKerdoivForm& form, const CHuxDoc& doc, BOOL haveFlat,
                      std::unique_ptr<RegistrationRecord>& record);

// Overwrites a secret's bytes before emptying it.
void WipeText(CString& text);

enum : UINT {
    kMsgStrangeName = 1166,
    kMsgNamesRequired = 1167,
    kMsgAddressTooShort = 34012,
    kMsgImportTooShort = 34013,
    kMsgWeakPassword = 34011,
    kMsgImportWeakPassword = 34014,
    kMsgRegPasswordsDiffer = 1123,
    kMsgImportNoFlat = 34016,
    kMsgQuestionnaireIntro = 1170,
    kMsgLeaveQuestionnaire = 2319,
    kMsgLeaveRefill = 1223,
};

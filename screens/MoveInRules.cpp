/*
 * Turns the registration form's values into the next step of moving in and, when the checks pass,
 * into a new registration record. ProposalNext, OwnChoiceNext and ImportNext share one pattern:
 * they test the form, return early with the step that names the trouble, and build the record
 * through NewRecord once nothing is left to refuse. Until then the caller's record pointer is
 * untouched and the typed passwords stay in the form. Address proposals are derived from the names
 * by normalizing, folding accents and dropping what an address cannot carry.
 */
#include "screens/MoveInRules.h"

#include <algorithm>

#include "adverts/KerdoivForm.h"
#include "core/DocText.h"
#include "core/HuxDoc.h"

namespace {

// Hungarian accented letters (the program's code page) and their plain letters.
char FoldAccent(unsigned char c) {
    // The parameter is unsigned because a plain char may be negative from 0x80 up and would then
    // match none of these codes.
    static const struct {
        unsigned char from;
        char to;
    } kTable[] = {{0xE1, 'a'}, {0xE9, 'e'}, {0xF6, 'o'}, {0xF5, 'o'}, {0xF3, 'o'}, {0xFC, 'u'},
                  {0xFB, 'u'}, {0xFA, 'u'}, {0xED, 'i'}, {0xC1, 'A'}, {0xC9, 'E'}, {0xD6, 'O'},
                  {0xD5, 'O'}, {0xD3, 'O'}, {0xDC, 'U'}, {0xDB, 'U'}, {0xDA, 'U'}, {0xCD, 'I'}};
    for (const auto& e : kTable)
        if (e.from == c)
            return e.to;
    // 0 doubles as "no plain letter", which AddressPart takes as the sign to drop the character.
    return 0;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// The first word's characters that an address can carry.
CString AddressPart(const CString& name) {
    // Leading spaces are skipped first, otherwise the loop below would stop at once and give an
    // empty part.
    int i = 0;
    while (i < name.GetLength() && name[i] == ' ')
        ++i;
    CString part;
    for (; i < name.GetLength() && name[i] != ' '; ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-')
            part += c;
        else if (char plain = FoldAccent((unsigned char)c))
            part += plain;
    }
    return part;
}

// Expects lower-case letters; MakeProposals lowers both before asking.
BOOL IsDigraph(char a, char b) {
    static const char* const kDigraphs[] = {"cs", "zs", "sz", "gy", "ty", "ny"};
    for (const char* d : kDigraphs)
        if (d[0] == a && d[1] == b)
            return TRUE;
    return FALSE;
}

BOOL NamesTooShort(const CKerdoivForm& form) {
    return form.m_firstName.GetLength() < 3 || form.m_lastName.GetLength() < 3;
}

// A new user's record with what every registration page sets; the form's copies of the
// password are wiped once the record holds it sealed.
std::unique_ptr<RegistrationRecord> NewRecord(CKerdoivForm& form, BYTE kind) {
    // An import record gets no full name. The password has to be stored before the wipes at the
    // end empty the form's copies.
    auto record = std::make_unique<RegistrationRecord>();
    record->m_kind = kind;
    if (kind == RegistrationRecord::kNewUser)
        record->m_fullName = form.m_lastName + " " + form.m_firstName;
    record->SetSecurityPassword(form.m_securityPassword);
    record->m_flatKey = form.m_storedFlatKey;
    record->m_namePlate = form.m_namePlate;
    WipeText(form.m_securityPassword);
    WipeText(form.m_passwordAgain);
    return record;
}

} // namespace

CString MoveIn::NormalizeName(const CString& name) {
    CString out;
    for (int i = 0; i < name.GetLength(); ++i) {
        char c = name[i];
        // Looks at the source text, not at the output, so "kis anna" becomes "Kis Anna".
        const bool wordStart = i == 0 || name[i - 1] == ' ';
        if (wordStart && c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        if (c == '\'')
            c = '`';
        out += c;
    }
    return out;
}

// For Nagy and Gyula the results are "Nagy.Gyula" and "gynagy", as "gy" counts as one initial; for
// Nagy and Anna the second is "anagy". An apostrophe has become a back-quote by the time
// AddressPart runs and is dropped there: "o'neil" gives "Oneil".
void MakeProposals(const CString& lastName, const CString& firstName, CString& first, CString& second) {
    const CString last = AddressPart(MoveIn::NormalizeName(lastName));
    const CString given = AddressPart(MoveIn::NormalizeName(firstName));
    first = last + "." + given;
    CString lowLast;
    for (int i = 0; i < last.GetLength(); ++i)
        lowLast += Lower(last[i]);
    second.Empty();
    if (!given.IsEmpty()) {
        const char a = Lower(given[0]);
        second += a;
        if (given.GetLength() > 1 && IsDigraph(a, Lower(given[1])))
            second += Lower(given[1]);
    }
    second += lowLast;
}

// Strength is tested before equality, so a weak password typed differently twice is reported as
// weak.
UINT CheckRegistrationPassword(const CString& password, const CString& again, BOOL importPage) {
    if (!IsStrongPassword(password))
        return importPage ? kMsgImportWeakPassword : kMsgWeakPassword;
    // "]" closes the bracketed argument the password travels in: refused, never changed.
    if (password.Find(']') >= 0)
        return kMsgPasswordBracket;
    return password == again ? 0u : (UINT)kMsgRegPasswordsDiffer;
}

MoveInStep ProposalNext(CKerdoivForm& form, const CHuxDoc& doc, std::unique_ptr<RegistrationRecord>& record) {
    if (NamesTooShort(form))
        return {MoveInStep::kAskName, kMsgStrangeName};
    // Recomputed from the names as they stand now, so proposals made from earlier names cannot
    // reach the record.
    MakeProposals(form.m_lastName, form.m_firstName, form.m_firstProposal, form.m_secondProposal);
    const BOOL firstUsable = form.m_firstProposalChosen && form.m_firstProposal.GetLength() >= 4;
    const BOOL secondUsable = form.m_secondProposalChosen && form.m_secondProposal.GetLength() >= 4;
    // Tested before the lengths: without a tick both usable flags are false too, and the user
    // would wrongly be told that the address is too short.
    if (!form.m_firstProposalChosen && !form.m_secondProposalChosen)
        return {MoveInStep::kAskNoTick, 0};
    if (!firstUsable && !secondUsable)
        return {MoveInStep::kStay, kMsgAddressTooShort};
    if (UINT message = CheckRegistrationPassword(form.m_securityPassword, form.m_passwordAgain, FALSE))
        return {MoveInStep::kStay, message};

    record = NewRecord(form, RegistrationRecord::kNewUser);
    const CString at = "@" + doc.GetDomain((int)form.m_domainIndex);
    const CString id = form.m_supplementaryId;
    // Up to four addresses are packed from slot 0, the plain ones first. With both proposals
    // usable and the id 77, Nagy Anna gets "Nagy.Anna", "anagy", "Nagy.Anna.77" and "anagy.77",
    // each with the chosen domain.
    int n = 0;
    if (firstUsable)
        record->m_addresses[n++] = form.m_firstProposal + at;
    if (secondUsable)
        record->m_addresses[n++] = form.m_secondProposal + at;
    if (!id.IsEmpty()) {
        if (firstUsable)
            record->m_addresses[n++] = form.m_firstProposal + "." + id + at;
        if (secondUsable)
            record->m_addresses[n++] = form.m_secondProposal + "." + id + at;
    }
    return {MoveInStep::kRegister, 0};
}

MoveInStep OwnChoiceNext(CKerdoivForm& form, const CHuxDoc& doc,
                         std::unique_ptr<RegistrationRecord>& record) {
    if (NamesTooShort(form))
        return {MoveInStep::kStay, kMsgNamesRequired};
    const CString* wished = form.m_wished;
    // The first wish is required; the second and third may be empty, but when filled they need
    // three characters as well.
    const BOOL usable = wished[0].GetLength() >= 3 && (wished[1].IsEmpty() || wished[1].GetLength() >= 3) &&
                        (wished[2].IsEmpty() || wished[2].GetLength() >= 3);
    if (!usable)
        return {MoveInStep::kAskUnusable, 0};
    if (UINT message = CheckRegistrationPassword(form.m_securityPassword, form.m_passwordAgain, FALSE))
        return {MoveInStep::kStay, message};

    record = NewRecord(form, RegistrationRecord::kNewUser);
    const LONG domains[3] = {form.m_domainIndex, form.m_domainIndex2, form.m_domainIndex3};
    int n = 0;
    // Gaps close up while each wish keeps its own domain: with the first and third filled, the
    // third goes to slot 1 with m_domainIndex3.
    for (int i = 0; i < 3; ++i)
        if (!wished[i].IsEmpty())
            record->m_addresses[n++] = wished[i] + "@" + doc.GetDomain((int)domains[i]);
    return {MoveInStep::kRegister, 0};
}

MoveInStep ImportNext(CKerdoivForm& form, const CHuxDoc& doc, BOOL haveFlat,
                      std::unique_ptr<RegistrationRecord>& record) {
    if (form.m_wished[0].GetLength() < 4)
        return {MoveInStep::kStay, kMsgImportTooShort};
    if (UINT message = CheckRegistrationPassword(form.m_securityPassword, form.m_passwordAgain, TRUE))
        return {MoveInStep::kStay, message};
    // Attaching the import to some other flat could overwrite an occupied flat's identity.
    if (!haveFlat)
        return {MoveInStep::kStay, kMsgImportNoFlat};
    // A fresh record: nothing of an earlier attempt on the other pages travels with the import.
    record = NewRecord(form, RegistrationRecord::kImport);
    record->m_addresses[0] = form.m_wished[0] + "@" + doc.GetDomain((int)form.m_domainIndex);
    // The import has no questionnaire to pass, so the record is marked pending here and the step
    // leads straight to the transfer.
    record->m_pending = 1;
    record->m_changed = 1;
    return {MoveInStep::kTransfer, 0};
}

void WipeText(CString& text) {
    // The fill works on the string's own buffer; a copy would leave the secret where it was.
    std::string& bytes = text.str();
    std::fill(bytes.begin(), bytes.end(), '\0');
    // Keep the compiler from dropping the fill as a dead store.
    asm volatile("" : : "r"(bytes.data()) : "memory");
    text.Empty();
}

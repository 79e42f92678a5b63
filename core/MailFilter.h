#pragma once
// A flat's mail filter rules: conditions on a mail's fields, the actions of a rule, the ordered
// list that the download and the entering of a flat match mails against, and its blob form in
// the profile.
#include <ctime>
#include <memory>
#include <vector>

#include "platform/base/CString.h"
#include "platform/base/Collections.h"

class MailRecord;
class CMemStream;

// The blob of a flat's rules starts with this word; any other word means the built-in rules.
constexpr DWORD kFilterBlobVersion = 38;

enum FilterField : DWORD {
    kFieldFrom = 1,
    kFieldTo = 2,
    kFieldCc = 3,
    kFieldToOrCc = 4,
    kFieldSubject = 5,
    kFieldBody = 6,
    kFieldDate = 7,
    kFieldAge = 8,
    kFieldSize = 9,
    kFieldChannel = 10,
};

enum FilterScope : DWORD {
    kScopeAnyName = 0,
    kScopeAnyAddress = 1,
    kScopeAllNames = 2,
    kScopeAllAddresses = 3
};

enum FilterValueKind { kValueNone = 0, kValueNumber = 1, kValueText = 2, kValueDate = 3 };

// The values of one mail that conditions test. Built from a mail record, or by the download
// for a mail that is not stored yet (its size then comes from the server).
struct FilterMailFields {
    CString from, to, subject, body, channel;
    DWORD flags = 0;
    // The mail's date as written in it; a year below 1 means the mail has no usable date.
    int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0;
    LONG size = 0;

    static FilterMailFields FromMail(const MailRecord& mail);
};

class FilterCondition {
public:
    DWORD m_field = kFieldSubject;
    DWORD m_operator = 3;
    LONG m_number = 0;
    DWORD m_scope = kScopeAnyName;
    CString m_text;

    BOOL Matches(const MailRecord& mail) const;
    BOOL Matches(const FilterMailFields& mail, time_t now) const;
    int GetValueKind() const;
    static int GetValueKind(DWORD op);
    BOOL IsAddressField() const;
    template <class Combo> void FillOperatorCombo(Combo& combo) const;
};

class CMailFilterRule {
public:
    // A new rule: one condition "Subject contains" with an empty text, all, enabled.
    explicit CMailFilterRule(const CString& name = CString());
    std::unique_ptr<CMailFilterRule> Clone() const;

    BOOL Matches(const MailRecord& mail) const;
    BOOL Matches(const FilterMailFields& mail, time_t now) const;

    CString m_name;
    CString m_note;
    std::vector<std::unique_ptr<FilterCondition>> m_conditions;
    DWORD m_all = 1;
    DWORD m_enabled = 1;
    DWORD m_colour = 0;
    DWORD m_icon = 0;
    DWORD m_targetDrawer = 0;
    DWORD m_important = 0;
    DWORD m_deleteAtCentre = 0;
    DWORD m_markRead = 0;
    DWORD m_colourOn = 0;
    DWORD m_iconOn = 0;
    DWORD m_moveOrCopyOn = 0;
    DWORD m_copy = 0;
};

class CMailFilterList {
public:
    // The layout after the version word: the flat's settings write and check that word.
    void Save(CMemStream& stream) const;
    // FALSE when the stream ran out or held impossible counts; the rules read whole before
    // that point stay in the list.
    BOOL Load(CMemStream& stream);

    // The first enabled rule whose delete-at-centre flag equals serverSide and that matches.
    // A size of -1 takes the size the mail's record has, or will have once stored.
    CMailFilterRule* FindMatch(const MailRecord& mail, BOOL serverSide, LONG size = -1) const;
    CMailFilterRule* FindMatch(const FilterMailFields& mail, BOOL serverSide, time_t now) const;
    BOOL HasServerRules() const;

    std::unique_ptr<CMailFilterList> Clone() const;
    void RemoveAll() { m_rules.clear(); }
    CString MakeRuleName() const;
    // Follows the drawer numbers when a drawer row is inserted after row `row` or row `row`
    // is removed; a rule whose drawer went away loses its move or copy action.
    void ShiftDrawers(int row, BOOL insert);
    static std::unique_ptr<CMailFilterList> AddBuiltinRules();

    int GetCount() const { return (int)m_rules.size(); }
    CMailFilterRule* GetAt(int i) const { return m_rules[(size_t)i].get(); }

    std::vector<std::unique_ptr<CMailFilterRule>> m_rules;
};

// String ids of the rule dialog's combo texts: field, operator and scope names.
constexpr UINT kFieldNameBase = 57399;
constexpr UINT kOperatorNameBase = 57429;
constexpr UINT kScopeNameIds[4] = {57803, 57804, 57809, 57810};

BOOL IsAddressField(DWORD field);
// The operators a field offers, in combo order; an unknown field offers none.
const std::vector<DWORD>& FieldOperators(DWORD field);
// direction 0: the operator at combo index `value`; otherwise the combo index of operator
// `value`, or the number of the field's operators when it has no such operator.
int MapOperatorIndex(DWORD field, int value, int direction);

// The fillers work on any combo box with ResetContent and AddString.
template <class Combo> void FillFieldCombo(Combo& combo) {
    combo.ResetContent();
    for (UINT field = kFieldFrom; field <= kFieldChannel; ++field) {
        CString text;
        text.LoadString(kFieldNameBase + field);
        combo.AddString(text);
    }
}

template <class Combo> void FillOperatorCombo(Combo& combo, DWORD field) {
    combo.ResetContent();
    for (DWORD op : FieldOperators(field)) {
        CString text;
        text.LoadString(kOperatorNameBase + op);
        combo.AddString(text);
    }
}

template <class Combo> void FilterCondition::FillOperatorCombo(Combo& combo) const {
    ::FillOperatorCombo(combo, m_field);
}

template <class Combo> void FillAddressScopeCombo(Combo& combo) {
    combo.ResetContent();
    for (UINT id : kScopeNameIds) {
        CString text;
        text.LoadString(id);
        combo.AddString(text);
    }
}

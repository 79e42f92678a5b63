#include "core/MailFilter.h"

#include <cmath>

#include "core/DocText.h"
#include "platform/base/Cp1250.h"

namespace {

// The texts an address condition looks at: per recipient its display name or its address.
// Interim splitter until the shared address-list parser is on main.
void CollectAddressTexts(const CString& list, bool addresses, CStringArray& out) {
    int start = 0;
    bool quoted = false;
    for (int i = 0; i <= list.GetLength(); ++i) {
        char c = i < list.GetLength() ? list[i] : ',';
        if (c == '"')
            quoted = !quoted;
        if (quoted || (c != ',' && c != '\n'))
            continue;
        CString item = list.Mid(start, i - start);
        start = i + 1;
        item.Trim();
        if (item.IsEmpty())
            continue;
        int lt = item.Find('<');
        if (lt < 0) {
            out.Add(addresses ? item : CString());
            continue;
        }
        CString name = item.Left(lt);
        name.TrimRight();
        int gt = item.Find('>', lt);
        out.Add(addresses ? (gt < 0 ? CString() : item.Mid(lt + 1, gt - lt - 1)) : name);
    }
}

bool EqualsNoCase(const CString& a, const CString& b) {
    return cp1250::StrICmp(a, b) == 0;
}

bool BeginsNoCase(const CString& text, const CString& value) {
    return text.GetLength() >= value.GetLength() &&
           cp1250::StrNICmp(text, value, (size_t)value.GetLength()) == 0;
}

bool EndsNoCase(const CString& text, const CString& value) {
    return text.GetLength() >= value.GetLength() && EqualsNoCase(text.Right(value.GetLength()), value);
}

bool TextPasses(DWORD op, const CString& text, const CString& value) {
    switch (op) {
    case 1:
        return EqualsNoCase(text, value);
    case 2:
        return !EqualsNoCase(text, value);
    case 3:
        return ContainsNoCase(text, value) != 0;
    case 4:
        return !ContainsNoCase(text, value);
    case 5:
        return BeginsNoCase(text, value);
    case 6:
        return !BeginsNoCase(text, value);
    case 7:
        return EndsNoCase(text, value);
    case 8:
        return !EndsNoCase(text, value);
    }
    return false;
}

bool HasDate(const FilterMailFields& m) {
    return m.year >= 1 && m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= 31;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// A calendar day as one comparable number, yyyymmdd in local time.
long DayNumber(time_t t) {
    struct tm local;
    localtime_r(&t, &local);
    return (local.tm_year + 1900L) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

} // namespace

BOOL IsAddressField(DWORD field) {
    return field >= kFieldFrom && field <= kFieldToOrCc;
}

const std::vector<DWORD>& FieldOperators(DWORD field) {
    static const std::vector<DWORD> table[11] = {
        {},
        {3, 4, 1, 2, 5, 6, 7, 8},
        {3, 4, 1, 2, 5, 6, 7, 8},
        {3, 4, 1, 2, 5, 6, 7, 8},
        {3, 4, 5, 6, 7, 8},
        {3, 4, 1, 2, 5, 6, 7, 8},
        {3, 4, 1, 2},
        {13, 14, 9, 10},
        {17, 18, 11, 12},
        {11, 12},
        {15, 16, 1, 2},
    };
    return field <= kFieldChannel ? table[field] : table[0];
}

int MapOperatorIndex(DWORD field, int value, int direction) {
    const std::vector<DWORD>& ops = FieldOperators(field);
    if (direction == 0)
        return value >= 0 && value < (int)ops.size() ? (int)ops[(size_t)value] : 0;
    for (size_t i = 0; i < ops.size(); ++i)
        if ((int)ops[i] == value)
            return (int)i;
    return (int)ops.size();
}

int FilterCondition::GetValueKind(DWORD op) {
    if (op >= 1 && op <= 8)
        return kValueText;
    if (op == 9 || op == 10 || op == 13 || op == 14)
        return kValueDate;
    if (op == 11 || op == 12 || op == 17 || op == 18)
        return kValueNumber;
    return kValueNone;
}

int FilterCondition::GetValueKind() const {
    return GetValueKind(m_operator);
}

BOOL FilterCondition::IsAddressField() const {
    return ::IsAddressField(m_field);
}

BOOL FilterCondition::Matches(const FilterMailFields& mail, time_t now) const {
    if (m_operator == 15)
        return (mail.flags & 0x200) != 0;
    if (m_operator == 16)
        return (mail.flags & 0x200) == 0;

    int kind = GetValueKind();
    if (kind == kValueText) {
        CStringArray texts;
        bool all = false;
        if (IsAddressField()) {
            bool addresses = m_scope == kScopeAnyAddress || m_scope == kScopeAllAddresses;
            all = m_scope == kScopeAllNames || m_scope == kScopeAllAddresses;
            if (m_field == kFieldFrom) {
                CollectAddressTexts(mail.from, addresses, texts);
            } else {
                CString to, cc;
                SplitToCcLine(mail.to, to, cc);
                if (m_field != kFieldCc)
                    CollectAddressTexts(to, addresses, texts);
                if (m_field != kFieldTo)
                    CollectAddressTexts(cc, addresses, texts);
            }
        } else if (m_field == kFieldSubject) {
            texts.Add(mail.subject);
        } else if (m_field == kFieldBody) {
            texts.Add(mail.body);
        } else if (m_field == kFieldChannel) {
            texts.Add(mail.channel);
        } else {
            return FALSE;
        }
        for (const CString& text : texts) {
            bool passes = TextPasses(m_operator, text, m_text);
            if (all && !passes)
                return FALSE;
            if (!all && passes)
                return TRUE;
        }
        return all && !texts.IsEmpty();
    }

    if (kind == kValueDate) {
        // Whole calendar days on both sides, so the time of day the value was picked at does
        // not move the bounds.
        if (m_field != kFieldDate || !HasDate(mail))
            return FALSE;
        long mailDay = DayNumber(LocalTime(mail.year, mail.month, mail.day, 12, 0, 0));
        long day = DayNumber((time_t)m_number);
        switch (m_operator) {
        case 9:
            return mailDay < day;
        case 10:
            return mailDay > day;
        case 13:
            return mailDay == day;
        case 14:
            return mailDay != day;
        }
        return FALSE;
    }

    if (kind == kValueNumber) {
        double value;
        if (m_field == kFieldAge) {
            if (!HasDate(mail))
                return FALSE;
            time_t sent = LocalTime(mail.year, mail.month, mail.day, mail.hour, mail.minute, mail.second);
            value = difftime(now, sent) / 86400.0;
        } else if (m_field == kFieldSize) {
            value = mail.size;
        } else {
            return FALSE;
        }
        switch (m_operator) {
        case 11:
            return value > m_number;
        case 12:
            return value < m_number;
        case 17:
            return std::floor(value) == m_number;
        case 18:
            return std::floor(value) != m_number;
        }
    }
    return FALSE;
}

CMailFilterRule::CMailFilterRule(const CString& name) : m_name(name) {
    m_conditions.push_back(std::make_unique<FilterCondition>());
}

std::unique_ptr<CMailFilterRule> CMailFilterRule::Clone() const {
    auto copy = std::make_unique<CMailFilterRule>(m_name);
    copy->m_conditions.clear();
    for (const auto& c : m_conditions)
        copy->m_conditions.push_back(std::make_unique<FilterCondition>(*c));
    copy->m_note = m_note;
    copy->m_all = m_all;
    copy->m_enabled = m_enabled;
    copy->m_colour = m_colour;
    copy->m_icon = m_icon;
    copy->m_targetDrawer = m_targetDrawer;
    copy->m_important = m_important;
    copy->m_deleteAtCentre = m_deleteAtCentre;
    copy->m_markRead = m_markRead;
    copy->m_colourOn = m_colourOn;
    copy->m_iconOn = m_iconOn;
    copy->m_moveOrCopyOn = m_moveOrCopyOn;
    copy->m_copy = m_copy;
    return copy;
}

BOOL CMailFilterRule::Matches(const FilterMailFields& mail, time_t now) const {
    for (const auto& c : m_conditions) {
        bool holds = c->Matches(mail, now);
        if (m_all && !holds)
            return FALSE;
        if (!m_all && holds)
            return TRUE;
    }
    return m_all ? TRUE : FALSE;
}

CMailFilterRule* CMailFilterList::FindMatch(const FilterMailFields& mail, BOOL serverSide, time_t now) const {
    for (const auto& rule : m_rules)
        if (rule->m_enabled && (rule->m_deleteAtCentre != 0) == (serverSide != 0) && rule->Matches(mail, now))
            return rule.get();
    return nullptr;
}

BOOL CMailFilterList::HasServerRules() const {
    for (const auto& rule : m_rules)
        if (rule->m_enabled && rule->m_deleteAtCentre)
            return TRUE;
    return FALSE;
}

std::unique_ptr<CMailFilterList> CMailFilterList::Clone() const {
    auto copy = std::make_unique<CMailFilterList>();
    for (const auto& rule : m_rules)
        copy->m_rules.push_back(rule->Clone());
    return copy;
}

CString CMailFilterList::MakeRuleName() const {
    CString format;
    format.LoadString(57460);
    CString name;
    for (int n = 1; n <= 99; ++n) {
        name = format;
        name.Replace("%d", FormatLong(n));
        bool taken = false;
        for (const auto& rule : m_rules)
            taken = taken || rule->m_name == name;
        if (!taken)
            break;
    }
    return name;
}

void CMailFilterList::ShiftDrawers(int row, BOOL insert) {
    for (const auto& rule : m_rules) {
        int d = (int)rule->m_targetDrawer;
        if (insert) {
            if (d >= (row + 1) * 4)
                rule->m_targetDrawer = (DWORD)(d + 4);
        } else if (d >= row * 4) {
            if (d >= row * 4 + 4) {
                rule->m_targetDrawer = (DWORD)(d - 4);
            } else {
                rule->m_targetDrawer = 0;
                rule->m_moveOrCopyOn = 0;
            }
        }
    }
}

std::unique_ptr<CMailFilterList> CMailFilterList::AddBuiltinRules() {
    auto list = std::make_unique<CMailFilterList>();
    struct Builtin {
        UINT name, note;
        DWORD op;
        const char* text;
        COLORREF colour;
        bool iconAndImportant;
    } builtins[] = {{57465, 57467, 1, "HUX", 255, true}, {57466, 57468, 15, "", 140, false}};
    for (const Builtin& b : builtins) {
        auto rule = std::make_unique<CMailFilterRule>();
        rule->m_name.LoadString(b.name);
        rule->m_note.LoadString(b.note);
        FilterCondition& c = *rule->m_conditions[0];
        c.m_field = kFieldChannel;
        c.m_operator = b.op;
        c.m_text = b.text;
        rule->m_colourOn = 1;
        rule->m_colour = b.colour;
        if (b.iconAndImportant) {
            rule->m_iconOn = 1;
            rule->m_icon = 0;
            rule->m_important = 1;
        }
        list->m_rules.push_back(std::move(rule));
    }
    return list;
}

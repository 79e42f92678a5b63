/*
 * Decides which filter rule, if any, applies to a mail, and turns a rule list into bytes and back.
 * A mail is first flattened into FilterMailFields; the list then walks its rules in order, a rule
 * joins the answers of its conditions, and a condition compares as flag, text, calendar day or
 * number, depending on its operator code. Operator codes are therefore shared by the matching, the
 * table of choices per field and the stored form. Save and Load must agree on every word and its
 * order. Lists own their rules and rules own their conditions, so clones are deep.
 */
#include "core/MailFilter.h"

#include <cmath>

#include "core/AddressList.h"
#include "core/CMemStream.h"
#include "core/DocText.h"
#include "core/MailRecord.h"
#include "platform/base/Cp1250.h"

namespace {

// The texts an address condition looks at: per recipient its display name or its address.
void CollectAddressTexts(const CString& list, bool addresses, CStringArray& out) {
    // Texts are appended to out, which is not emptied first, so two calls can gather To and Cc
    // recipients into one array. The parsed records live only in this function and are released at
    // its end.
    CString text = list;
    CRecipientList records;
    ParseAddressList(text, TRUE, &records, FALSE, nullptr, kindTo, (const CNotesz*)nullptr);
    POSITION pos = records.GetHeadPosition();
    while (pos) {
        const RecipientRecord* r = records.GetNext(pos);
        out.Add(addresses ? r->m_address : r->m_displayName);
    }
    DeleteRecipients(records);
}

bool EqualsNoCase(const CString& a, const CString& b) {
    return cp1250::StrICmp(a, b) == 0;
}

bool BeginsNoCase(const CString& text, const CString& value) {
    return text.GetLength() >= value.GetLength() &&
           cp1250::StrNICmp(text, value, (size_t)value.GetLength()) == 0;
}

// An empty value ends every text, because Right(0) is empty too. The length test comes first, so a
// text shorter than the value fails without a comparison.
bool EndsNoCase(const CString& text, const CString& value) {
    return text.GetLength() >= value.GetLength() && EqualsNoCase(text.Right(value.GetLength()), value);
}

// The codes come in pairs: an odd one is a test and the even one after it is its negation. A code
// outside 1..8 fails outright and is not treated as a negation.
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

// Fields that were not found are -1 and fail here. The day is not checked against the month's
// length: 31 April passes, and mktime later carries it over to 1 May.
bool HasDate(const FilterMailFields& m) {
    return m.year >= 1 && m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= 31;
}

// The numbers are read as this computer's wall clock. struct tm counts years from 1900 and months
// from 0, and -1 for tm_isdst lets mktime work out whether summer time applied on that date.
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
    // 5 March 2024 becomes 2024 x 10000 + 3 x 100 + 5 = 20240305, so a plain comparison of two
    // results orders the days.
    struct tm local;
    localtime_r(&t, &local);
    return (local.tm_year + 1900L) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The record length a mail has in its folder file, or will have once it is appended.
LONG StoredLength(const MailRecord& mail) {
    // A mail that has a place in a file, or whose lengths were already computed, keeps its
    // recorded length; the sums below are for the others.
    if (mail.m_fileOffset >= 0 || mail.m_recordLength > 0)
        return mail.m_recordLength;
    // This sum follows MailRecord::ComputeLengths and must change together with it. It is repeated
    // here because the mail is const, while ComputeLengths writes to the record and may shorten
    // part texts.
    LONG h = mail.m_from.GetLength() + mail.m_to.GetLength() + mail.m_subject.GetLength() +
             mail.m_sendError.GetLength() + mail.m_cc.GetLength() + mail.m_bcc.GetLength() +
             mail.m_replyTo.GetLength() + mail.m_channel.GetLength() + 34;
    if (!(mail.m_flags & MailFlags::kParts) || !mail.m_parts)
        return h + mail.m_body.GetLength();
    // Four bytes hold the number of parts; each part adds 8 bytes of head, its two texts with a
    // closing byte each, and its data. With h = 94 and one part of 100 bytes named by 5 characters
    // without description: 94 + 4 + 8 + 5 + 2 + 100 = 213.
    LONG l = h + 4;
    POSITION pos = mail.m_parts->GetHeadPosition();
    while (pos) {
        const AttachmentRecord* part = mail.m_parts->GetNext(pos);
        l += 8 + part->m_fileName.GetLength() + part->m_description.GetLength() + 2 + (LONG)part->m_size;
    }
    return l;
}

} // namespace

FilterMailFields FilterMailFields::FromMail(const MailRecord& mail) {
    FilterMailFields f;
    f.from = mail.m_from;
    f.to = mail.m_to;
    f.subject = mail.m_subject;
    f.channel = mail.m_channel;
    f.flags = mail.m_flags;
    f.body = mail.m_body;
    // A letter with parts keeps its text in its text parts until they are shown.
    if ((mail.m_flags & MailFlags::kParts) && mail.m_parts) {
        POSITION pos = mail.m_parts->GetHeadPosition();
        while (pos) {
            const AttachmentRecord* part = mail.m_parts->GetNext(pos);
            if ((part->m_partFlags & AttachmentRecord::kTextPart) && part->m_data)
                f.body.Append((const char*)part->m_data, (int)part->m_size);
        }
    }
    const MailDate& d = mail.m_date;
    f.year = d.m_year;
    f.month = d.m_month;
    f.day = d.m_day;
    // A missing time of day counts as 0, since mktime would take -1 as one unit before the start.
    // Year, month and day stay as they are, so that HasDate can still see that they are missing.
    f.hour = d.m_hour < 0 ? 0 : d.m_hour;
    f.minute = d.m_minute < 0 ? 0 : d.m_minute;
    f.second = d.m_second < 0 ? 0 : d.m_second;
    f.size = StoredLength(mail);
    return f;
}

BOOL FilterCondition::Matches(const MailRecord& mail) const {
    return Matches(FilterMailFields::FromMail(mail), time(nullptr));
}

BOOL CMailFilterRule::Matches(const MailRecord& mail) const {
    return Matches(FilterMailFields::FromMail(mail), time(nullptr));
}

// The fields are built once and the clock is read once, so all rules judge the same values at the
// same moment. A size of 0 is a real size and replaces the record's own; only a negative one
// leaves it.
CMailFilterRule* CMailFilterList::FindMatch(const MailRecord& mail, BOOL serverSide, LONG size) const {
    FilterMailFields fields = FilterMailFields::FromMail(mail);
    if (size >= 0)
        fields.size = size;
    return FindMatch(fields, serverSide, time(nullptr));
}

// Relies on the four address fields having consecutive numbers, From to ToOrCc.
BOOL IsAddressField(DWORD field) {
    return field >= kFieldFrom && field <= kFieldToOrCc;
}

// Indexed by the field's number, so a new field needs its row at that position; row 0 is the empty
// answer for unknown fields. The order within a row is what combo indexes refer to. Stored rules
// hold the operator code itself, so reordering a row does not alter them.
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

// For the size field the row is {11, 12}: index 1 gives operator 12, and operator 12 gives index 1
// back. Operator 3 is not in that row and gives 2, the row's length. An index out of range gives
// 0, which is no operator.
int MapOperatorIndex(DWORD field, int value, int direction) {
    const std::vector<DWORD>& ops = FieldOperators(field);
    if (direction == 0)
        return value >= 0 && value < (int)ops.size() ? (int)ops[(size_t)value] : 0;
    for (size_t i = 0; i < ops.size(); ++i)
        if ((int)ops[i] == value)
            return (int)i;
    return (int)ops.size();
}

// Operators 15 and 16 fall through to kValueNone: they test a flag of the mail and need no value
// from the user.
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
    // Both flag operators are settled before the field is looked at, so m_field, m_scope and
    // m_text play no part in them.
    if (m_operator == 15)
        return (mail.flags & 0x200) != 0;
    if (m_operator == 16)
        return (mail.flags & 0x200) == 0;

    int kind = GetValueKind();
    if (kind == kValueText) {
        CStringArray texts;
        bool all = false;
        if (IsAddressField()) {
            // The scope carries two choices at once: scopes 1 and 3 look at addresses instead of
            // names, scopes 2 and 3 demand that all recipients pass.
            bool addresses = m_scope == kScopeAnyAddress || m_scope == kScopeAllAddresses;
            all = m_scope == kScopeAllNames || m_scope == kScopeAllAddresses;
            if (m_field == kFieldFrom) {
                CollectAddressTexts(mail.from, addresses, texts);
            } else {
                // The mail's To text can hold the Cc recipients as well, so it is split first.
                // kFieldToOrCc passes both of the tests below and collects both groups.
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
        // With recipients Jan and Eva, operator 2 (differs) and the value Jan, an "any" scope
        // returns TRUE at Eva, while an "all" scope returns FALSE at Jan. Fields other than
        // addresses give a single text and use the "any" way.
        for (const CString& text : texts) {
            bool passes = TextPasses(m_operator, text, m_text);
            if (all && !passes)
                return FALSE;
            if (!all && passes)
                return TRUE;
        }
        // Reaching this point means that no text failed under "all", or none passed under "any".
        // Without any recipient the condition does not hold, not even for a negated operator.
        return all && !texts.IsEmpty();
    }

    if (kind == kValueDate) {
        // Whole calendar days on both sides, so the time of day the value was picked at does
        // not move the bounds.
        if (m_field != kFieldDate || !HasDate(mail))
            return FALSE;
        // Noon keeps the moment well away from midnight, where a clock change could move it into
        // the neighbouring day.
        long mailDay = DayNumber(LocalTime(mail.year, mail.month, mail.day, 12, 0, 0));
        // For dates m_number holds a time_t, not a day number, and is reduced to its local day
        // here.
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
            // The age is in days with a fraction, and is negative for a mail dated in the future.
            value = difftime(now, sent) / 86400.0;
        } else if (m_field == kFieldSize) {
            value = mail.size;
        } else {
            return FALSE;
        }
        // Greater and less compare the exact value, equality only its whole part. An age of 2.7
        // days is more than 2, less than 3 and also equal to 2.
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

// A new rule already has one condition. Code that fills in its own list must clear it first, as
// Clone and Load do.
CMailFilterRule::CMailFilterRule(const CString& name) : m_name(name) {
    m_conditions.push_back(std::make_unique<FilterCondition>());
}

// The conditions are held by unique_ptr and so are copied one by one. The other members are listed
// by hand: a new one must be added here as well as in Save and Load.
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

// The first condition that settles the answer ends the loop. A rule left without conditions
// matches every mail when m_all is set, and none otherwise.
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

// The order of m_rules is their priority, as the first match wins. Both flags are reduced to yes
// or no before the comparison, so that 1 and another non-zero value count as equal. The returned
// rule still belongs to the list, and the pointer dies with RemoveAll or Load.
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

// Puts 1, 2, 3 and so on into the localized pattern until no rule bears the resulting name; at
// most 99 numbers are tried.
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

// A row has four drawers, so row 2 is 8..11. Inserting after row 2 moves 12 to 16 and leaves 11
// alone. Removing row 2 moves 12 to 8, leaves 7 alone and detaches rules that point to 8..11.
void CMailFilterList::ShiftDrawers(int row, BOOL insert) {
    for (const auto& rule : m_rules) {
        // Wide arithmetic: a damaged blob can carry any drawer number.
        int64_t d = rule->m_targetDrawer;
        if (insert) {
            if (d >= (int64_t)(row + 1) * 4)
                rule->m_targetDrawer = (DWORD)(d + 4);
        } else if (d >= (int64_t)row * 4) {
            if (d >= (int64_t)row * 4 + 4) {
                rule->m_targetDrawer = (DWORD)(d - 4);
            } else {
                rule->m_targetDrawer = 0;
                // Drawer 0 is itself a valid number, so it is this switch that marks the rule as
                // having no target.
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
        // The constructor has supplied this condition, so it is rewritten rather than added.
        // COLORREF keeps red in the lowest byte, which makes 255 full red and 140 a darker red.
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

// A condition takes at least 17 bytes and a rule at least 54, so counts beyond what is left
// of the blob can only be damage.
namespace {
// Field, scope with operator, number and the trailing spare word take four bytes each, the
// shortest text one byte: 17 in all.
constexpr UINT kMinConditionBytes = 4 + 4 + 4 + 1 + 4;
// Two shortest texts, the condition count and 13 words: 1 + 1 + 4 + 52 = 58 bytes. A larger value
// than a rule can really take would make Load refuse good blobs.
constexpr UINT kMinRuleBytes = 1 + 1 + 4 + 13 * 4;
} // namespace

void CMailFilterList::Save(CMemStream& stream) const {
    stream.WriteLong((DWORD)m_rules.size());
    for (const auto& rule : m_rules) {
        stream.WriteString(rule->m_name);
        stream.WriteString(rule->m_note);
        stream.WriteLong((DWORD)rule->m_conditions.size());
        for (const auto& c : rule->m_conditions) {
            stream.WriteLong(c->m_field);
            // Two values share one word: scope 3 with operator 4 is written as 304. This works
            // only while operator codes stay below 100.
            stream.WriteLong(c->m_scope * 100 + c->m_operator);
            stream.WriteLong((DWORD)c->m_number);
            stream.WriteString(c->m_text);
            stream.WriteLong(0);
        }
        // Load reads these 13 words in exactly this order, which differs from the order of the
        // members in the class. The last one is a spare zero.
        for (DWORD word : {rule->m_all, rule->m_enabled, rule->m_colour, rule->m_icon, rule->m_targetDrawer,
                           rule->m_colourOn, rule->m_iconOn, rule->m_moveOrCopyOn, rule->m_important,
                           rule->m_deleteAtCentre, rule->m_markRead, rule->m_copy, (DWORD)0})
            stream.WriteLong(word);
    }
    stream.WriteLong(0);
}

// The old rules are dropped before anything is read, so a failed load does not bring them back.
BOOL CMailFilterList::Load(CMemStream& stream) {
    RemoveAll();
    DWORD count = 0;
    stream.ReadLong(count);
    // Dividing the remaining bytes avoids the overflow that multiplying the count could cause.
    // With 100 bytes left, 100 / 58 allows one rule, and a count of 2 is refused.
    if (stream.IsOverrun() || count > stream.GetRemaining() / kMinRuleBytes)
        return FALSE;
    for (DWORD i = 0; i < count; ++i) {
        auto rule = std::make_unique<CMailFilterRule>();
        // Removes the constructor's default condition, which would otherwise stand before the
        // stored ones.
        rule->m_conditions.clear();
        stream.ReadString(rule->m_name);
        stream.ReadString(rule->m_note);
        DWORD conditions = 0;
        stream.ReadLong(conditions);
        if (stream.IsOverrun() || conditions > stream.GetRemaining() / kMinConditionBytes)
            return FALSE;
        for (DWORD k = 0; k < conditions; ++k) {
            auto c = std::make_unique<FilterCondition>();
            DWORD word = 0, number = 0, spare = 0;
            stream.ReadLong(c->m_field).ReadLong(word).ReadLong(number);
            stream.ReadString(c->m_text);
            stream.ReadLong(spare);
            c->m_number = (LONG)number;
            // Undoes the packing in Save: 304 gives operator 4 and scope 3, while a word below 100
            // has scope 0.
            c->m_operator = word % 100;
            c->m_scope = word >= 100 ? word / 100 : 0;
            rule->m_conditions.push_back(std::move(c));
        }
        DWORD spare = 0;
        stream.ReadLong(rule->m_all)
            .ReadLong(rule->m_enabled)
            .ReadLong(rule->m_colour)
            .ReadLong(rule->m_icon);
        stream.ReadLong(rule->m_targetDrawer).ReadLong(rule->m_colourOn).ReadLong(rule->m_iconOn);
        stream.ReadLong(rule->m_moveOrCopyOn).ReadLong(rule->m_important).ReadLong(rule->m_deleteAtCentre);
        stream.ReadLong(rule->m_markRead).ReadLong(rule->m_copy).ReadLong(spare);
        // One check after the last word covers all reads of this rule, so a rule that was cut off
        // is not added to the list.
        if (stream.IsOverrun())
            return FALSE;
        m_rules.push_back(std::move(rule));
    }
    DWORD end = 0;
    stream.ReadLong(end);
    // The closing word has to be present, but its value is not compared with anything.
    return !stream.IsOverrun();
}

// Reads arbitrary bytes as the blobs a flat keeps in the profile: its filter rules, its find
// and replace settings and an external account. A list that loads must come back unchanged
// through its own blob form.
#include <cstdint>
#include <cstdlib>

#include "core/CMemStream.h"
#include "core/FlatRecords.h"
#include "core/MailFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CMemStream in(data, (UINT)size);
        CMailFilterList list;
        if (list.Load(in)) {
            CMemStream out;
            list.Save(out);
            out.SeekToBegin();
            CMailFilterList again;
            if (!again.Load(out) || again.GetCount() != list.GetCount())
                abort();
        }
        FilterMailFields mail;
        mail.from = "\"a, b\" <a@b.hu>";
        mail.to = "c@d.hu\r\n (cc: e@f.hu)";
        mail.year = 2024;
        mail.month = 2;
        mail.day = 29;
        list.FindMatch(mail, FALSE, 1700000000);
        list.FindMatch(mail, TRUE, 1700000000);
        list.ShiftDrawers(1, TRUE);
        list.ShiftDrawers(2, FALSE);
    }
    {
        CMemStream in(data, (UINT)size);
        SearchSettings settings;
        settings.Load(in);
        if (settings.m_findHistory.GetCount() > SearchSettings::kHistoryLength)
            abort();
    }
    {
        CMemStream in(data, (UINT)size);
        ExternalAccount account;
        account.Load(in);
    }
    return 0;
}

#include "core/Notesz.h"
#include "platform/base/Cp1250.h"

NoteszEntry* CNotesz::FindByAddress(const CString& address) const {
    // Entries without an address (the information service before it is set up) match nothing.
    if (address.IsEmpty())
        return nullptr;
    for (int i = 0; i < m_entries.GetSize(); ++i)
        if (cp1250::StrICmp(m_entries[i]->m_email, address) == 0)
            return m_entries[i];
    return nullptr;
}

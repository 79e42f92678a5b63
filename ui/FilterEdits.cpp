#include "ui/FilterEdits.h"

#include "ui/EditRules.h"

void CNumberEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (NumberEditAccepts(ch))
        CEdit::OnChar(ch, repeat, flags);
}

void CFilterEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (FilterEditAccepts(ch))
        CEdit::OnChar(ch, repeat, flags);
}

/*
 * Drops refused characters before the base edit sees them, by the tests of EditRules.
 */
#include "ui/FilterEdits.h"

#include "ui/EditRules.h"

void CNumberEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (NumberEditAccepts(ch))
        CIDEdit::OnChar(ch, repeat, flags);
}

void CFilterEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (FilterEditAccepts(ch))
        CIDEdit::OnChar(ch, repeat, flags);
}

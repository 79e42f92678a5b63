#pragma once
// Edits that take only some characters: digits (numeric questionnaire items), and the
// characters of a mail address's local part (moving-in pages).
#include "ui/IDDialog.h"

class CNumberEdit : public CIDEdit {
public:
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
};

class CFilterEdit : public CIDEdit {
public:
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
};

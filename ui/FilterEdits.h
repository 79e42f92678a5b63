#pragma once
// Edits that take only some characters: digits (numeric questionnaire items), and the
// characters of a mail address's local part (moving-in pages).
#include "platform/gui/Controls.h"

class CNumberEdit : public CEdit {
public:
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
};

class CFilterEdit : public CEdit {
public:
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
};

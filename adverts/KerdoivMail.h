#pragma once
// The default forms in the program's resources, and the pieces of the mails that carry answers.
#include "platform/base/CString.h"

class CKerdoivForm;

// Parses the form description resource of type "Kerdoiv" with the name.
BOOL LoadFormFromResource(CKerdoivForm& form, const char* name);
// A display name fit for a mail header: no line breaks, and RFC 2047 words where it holds
// anything beyond plain ASCII words.
CString MailHeaderName(const CString& name);
// "name <address>" for the From line of the mails that carry answers.
CString ProfileReenterFrom(const CString& userName, const CString& address);

#pragma once
// Flat keys at rest. FlatKey::SetText (declared with the flat's records) stores a typed key in a
// salted, slow form; keys stored by earlier versions in their old reversible form still open.
// Neither form is ever logged.
#include "core/FlatRecords.h"

// TRUE when the typed key opens a flat whose stored key text is stored.
BOOL FlatKeyMatches(const CString& stored, const CString& typed);

// The stored form of earlier versions; only for checking keys stored that way.
CString LegacyFlatKeyText(const CString& text);

// Stored texts of the salted form start with this; the old form never does.
inline constexpr const char* kFlatKeyHashPrefix = "$p1$";

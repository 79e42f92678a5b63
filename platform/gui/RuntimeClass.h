/*
 * Links constant class records through their base pointers, so that a class's descent can be
 * checked by walking the chain. DECLARE_DYNAMIC gives a class its record and virtual accessor;
 * IMPLEMENT_DYNAMIC defines the record and ties it to the base's.
 */
#pragma once
// Run-time class information: a class's name and its base, for the checks of a window's kind
// by class.
#include "platform/base/CDocument.h"

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    // Records are compared by address, not name. A class counts as derived from itself, and a null
    // base gives false.
    bool IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
            if (c == base)
                return true;
        return false;
    }
};

#define RUNTIME_CLASS(cls) (&cls::classInfo)
#define DECLARE_DYNAMIC(cls)                                                                                 \
public:                                                                                                      \
    static const CRuntimeClass classInfo;                                                                    \
    const CRuntimeClass* GetRuntimeClass() const override {                                                  \
        return &classInfo;                                                                                   \
    }
#define IMPLEMENT_DYNAMIC(cls, base) const CRuntimeClass cls::classInfo = {#cls, RUNTIME_CLASS(base)};

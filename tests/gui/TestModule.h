/*
 * Answers resource lookups from three in-memory maps that a test fills directly, so code given a
 * CResourceModule sees known contents. Each lookup searches its own map; a miss returns false and
 * leaves the caller's output untouched.
 */
#pragma once
// A resource module that a test fills with what it needs.
#include <map>
#include <string>

#include "platform/base/Resource.h"

class TestModule : public CResourceModule {
public:
    std::map<UINT, CString> strings;
    std::map<std::pair<std::string, UINT>, std::string> numbered;
    std::map<std::pair<std::string, std::string>, std::string> named;
    bool FindString(UINT id, CString& out) const override {
        auto it = strings.find(id);
        if (it == strings.end())
            return false;
        out = it->second;
        return true;
    }
    bool FindNumbered(const char* type, UINT id, std::string& out) const override {
        // The braces copy type into a std::string key, so lookups compare text, not pointers.
        auto it = numbered.find({type, id});
        if (it == numbered.end())
            return false;
        out = it->second;
        return true;
    }
    bool FindNamed(const char* type, const char* name, std::string& out) const override {
        auto it = named.find({type, name});
        if (it == named.end())
            return false;
        out = it->second;
        return true;
    }
};

/*
 * Gives the folder tests a second, independent rendering of the file format to hold the program's
 * reader and writer against. A RawMail goes through HeaderPart and Record, is appended after
 * FileHead and reaches the disk through WriteScrambled; ReadPlain goes the other way, and GetU32
 * and GetU16 pick words out of its result. MessageCatcher takes over the message box handler while
 * it lives, so boxes are recorded and answered with OK.
 */
#pragma once
// Folder files as a reader of the format would write and read them by hand, without the
// program's classes: little-endian words, texts ended by NUL, every byte XORed with the key byte
// of its file offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/HuxApp.h"
#include "res/ProgramResources.h"

namespace folderfx {

using Bytes = std::vector<unsigned char>;

inline void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((unsigned char)(v >> (8 * i)));
}
inline void U16(Bytes& b, uint16_t v) {
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}
inline void Text(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
// Reads without a range check, so at + 3 must lie inside b. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 would not fit a signed int.
inline uint32_t GetU32(const Bytes& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
inline uint16_t GetU16(const Bytes& b, size_t at) {
    return (uint16_t)(b[at] | b[at + 1] << 8);
}

struct RawMail {
    std::string from = "anna@example.hu", to = "bela@example.hu", subject = "Tárgy", sendError, cc, bcc,
                replyTo, channel;
    int16_t date[9] = {30, 20, 10, 4, 5, 2000, 1, 0, 4};
    uint16_t copyDrawer = 0;
    uint8_t iconByte = 0, colorSet = 0;
    int32_t color = -1;
    uint32_t flags = 0;
    std::string body = "Szia!";
    // With flag 0x1000: the parts' stored bytes follow a count.
    Bytes partsContent;
};

// The fixed share is 34 bytes: eight NULs, 18 for the date, 2 for the drawer, 1 + 1 for icon and
// colour set, 4 for the colour. The default mail adds 15 + 15 + 6 text bytes (the á takes two), 70
// in all.
inline Bytes HeaderPart(const RawMail& m) {
    Bytes h;
    Text(h, m.from);
    Text(h, m.to);
    Text(h, m.subject);
    Text(h, m.sendError);
    for (int16_t v : m.date)
        U16(h, (uint16_t)v);
    U16(h, m.copyDrawer);
    Text(h, m.cc);
    Text(h, m.bcc);
    Text(h, m.replyTo);
    Text(h, m.channel);
    h.push_back(m.iconByte);
    h.push_back(m.colorSet);
    U32(h, (uint32_t)m.color);
    return h;
}

// The first word leaves out the 12-byte head itself, so the next record starts 12 + that word
// further on. The default mail gives 75 and 70, and takes 87 bytes.
inline Bytes Record(const RawMail& m) {
    Bytes h = HeaderPart(m);
    Bytes content = (m.flags & 0x1000) ? m.partsContent : Bytes(m.body.begin(), m.body.end());
    Bytes r;
    U32(r, (uint32_t)(h.size() + content.size()));
    U32(r, (uint32_t)h.size());
    U32(r, m.flags);
    r.insert(r.end(), h.begin(), h.end());
    r.insert(r.end(), content.begin(), content.end());
    return r;
}

inline Bytes Part(uint32_t size, uint16_t flags, const std::string& name, const std::string& desc,
                  const std::string& data) {
    Bytes p;
    U32(p, size);
    U16(p, flags);
    U16(p, (uint16_t)(name.size() + desc.size() + 2));
    Text(p, name);
    Text(p, desc);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

inline Bytes FileHead(uint32_t deleted = 0) {
    Bytes b;
    U32(b, 0x010FAB1E);
    U32(b, deleted);
    return b;
}

// XOR undoes itself, so the same call scrambles and restores. The index must be the file offset,
// so b has to be the whole file; key 0 changes nothing.
inline void Scramble(Bytes& b, uint32_t key) {
    for (size_t i = 0; i < b.size(); ++i)
        b[i] ^= (unsigned char)(key >> (8 * (i % 4)));
}

inline void WriteScrambled(const std::string& path, Bytes plain, uint32_t key) {
    Scramble(plain, key);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)plain.data(), (std::streamsize)plain.size());
}

inline Bytes ReadPlain(const std::string& path, uint32_t key) {
    std::ifstream f(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), {});
    Scramble(b, key);
    return b;
}

inline std::string TempDir(const char* tag) {
    std::string t = std::string("/tmp/") + tag + "XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ended by a NUL.
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    return std::string(mkdtemp(buf.data())) + "/";
}

// Captures the program's message boxes as their texts.
class MessageCatcher {
public:
    MessageCatcher() {
        SetResourceModules({&ProgramResources()});
        // The handler holds this object's address, so the destructor must take it out again.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_texts.push_back(text.str());
            return IDOK;
        });
    }
    ~MessageCatcher() { SetMessageBoxHandler(nullptr); }
    static std::string Text(UINT id) {
        CString s;
        s.LoadString(id);
        return s.str();
    }
    int Count(UINT id) const {
        int n = 0;
        for (auto& t : m_texts)
            n += t == Text(id);
        return n;
    }
    size_t Total() const { return m_texts.size(); }
    const std::vector<std::string>& All() const { return m_texts; }
    void Clear() { m_texts.clear(); }

private:
    std::vector<std::string> m_texts;
};

} // namespace folderfx

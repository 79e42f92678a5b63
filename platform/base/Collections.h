/*
 * Gives standard containers the call names and int indexes of the framework's collection classes.
 * The arrays pass their operations to one vector, mostly without range checks, so callers keep
 * indexes in range. The list owns heap nodes and hands out their addresses as opaque positions;
 * insertions end in Link and single removals in RemoveAt, which keep head, tail and count in step.
 */
#pragma once
// The pointer and value arrays and lists of the framework, over the standard containers.
#include <vector>

#include "platform/base/CString.h"

template <class T> class CArrayT {
public:
    int GetSize() const { return (int)m_v.size(); }
    int GetCount() const { return (int)m_v.size(); }
    // An empty array answers -1, so a loop running while i <= GetUpperBound() does nothing.
    int GetUpperBound() const { return (int)m_v.size() - 1; }
    bool IsEmpty() const { return m_v.empty(); }
    // A negative size counts as zero; elements gained by growing are value-initialised, so
    // pointers and numbers start at zero.
    void SetSize(int n) { m_v.resize(n < 0 ? 0 : (size_t)n); }
    const T& GetAt(int i) const { return m_v[(size_t)i]; }
    T& ElementAt(int i) { return m_v[(size_t)i]; }
    void SetAt(int i, const T& v) { m_v[(size_t)i] = v; }
    // Grows the array when i lies past its end, as the framework's SetAtGrow does.
    void SetAtGrow(int i, const T& v) {
        // With 3 elements, setting index 5 resizes to 6 and leaves 3 and 4 value-initialised.
        if ((size_t)i >= m_v.size())
            m_v.resize((size_t)i + 1);
        m_v[(size_t)i] = v;
    }
    T& operator[](int i) { return m_v[(size_t)i]; }
    const T& operator[](int i) const { return m_v[(size_t)i]; }
    int Add(const T& v) {
        m_v.push_back(v);
        return (int)m_v.size() - 1;
    }
    void InsertAt(int i, const T& v, int count = 1) {
        // Inserting past the end pads up to i first, because begin() + i has to be a valid
        // iterator.
        if ((size_t)i > m_v.size())
            m_v.resize((size_t)i);
        m_v.insert(m_v.begin() + i, (size_t)count, v);
    }
    void RemoveAt(int i, int count = 1) { m_v.erase(m_v.begin() + i, m_v.begin() + i + count); }
    void RemoveAll() { m_v.clear(); }
    T* GetData() { return m_v.data(); }
    const T* GetData() const { return m_v.data(); }
    void Append(const CArrayT& o) { m_v.insert(m_v.end(), o.m_v.begin(), o.m_v.end()); }
    void Copy(const CArrayT& o) { m_v = o.m_v; }
    auto begin() { return m_v.begin(); }
    auto end() { return m_v.end(); }
    auto begin() const { return m_v.begin(); }
    auto end() const { return m_v.end(); }

protected:
    std::vector<T> m_v;
};

typedef CArrayT<void*> CPtrArray;
typedef CArrayT<CString> CStringArray;
typedef CArrayT<DWORD> CDWordArray;
typedef CArrayT<WORD> CWordArray;
typedef CArrayT<BYTE> CByteArray;
typedef CArrayT<UINT> CUIntArray;

// A typed view over a pointer array, as the framework's CTypedPtrArray.
template <class T> class CTypedPtrArray : public CArrayT<T*> {};

// An empty base for list nodes: a node pointer converts to POSITION by itself, while the way back
// needs the static_cast inside the list.
struct __POSITION {};
typedef __POSITION* POSITION;

// A doubly linked list whose POSITION stays valid until its element is removed.
template <class T> class CListT {
    struct Node : __POSITION {
        T value;
        Node* prev;
        Node* next;
    };

public:
    CListT() = default;
    // A copy would share nodes that both destructors then delete.
    CListT(const CListT&) = delete;
    CListT& operator=(const CListT&) = delete;
    ~CListT() { RemoveAll(); }

    int GetCount() const { return m_count; }
    int GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T& GetHead() { return m_head->value; }
    T& GetTail() { return m_tail->value; }
    POSITION GetHeadPosition() const { return m_head; }
    POSITION GetTailPosition() const { return m_tail; }
    POSITION AddTail(const T& v) { return Link(new Node{{}, v, m_tail, nullptr}); }
    POSITION AddHead(const T& v) { return Link(new Node{{}, v, nullptr, m_head}); }
    T RemoveHead() {
        // The value is copied out before its node is deleted; the list must not be empty.
        T v = m_head->value;
        RemoveAt(m_head);
        return v;
    }
    T RemoveTail() {
        T v = m_tail->value;
        RemoveAt(m_tail);
        return v;
    }
    T& GetNext(POSITION& pos) {
        Node* n = static_cast<Node*>(pos);
        // pos moves on before the element is returned, so it becomes null after the last one, and
        // removing the element just visited does not disturb the walk.
        pos = n->next;
        return n->value;
    }
    T& GetPrev(POSITION& pos) {
        Node* n = static_cast<Node*>(pos);
        pos = n->prev;
        return n->value;
    }
    T& GetAt(POSITION pos) { return static_cast<Node*>(pos)->value; }
    void SetAt(POSITION pos, const T& v) { static_cast<Node*>(pos)->value = v; }
    POSITION InsertBefore(POSITION pos, const T& v) {
        // No position means the front here, and the end in InsertAfter.
        if (!pos)
            return AddHead(v);
        Node* n = static_cast<Node*>(pos);
        return Link(new Node{{}, v, n->prev, n});
    }
    POSITION InsertAfter(POSITION pos, const T& v) {
        if (!pos)
            return AddTail(v);
        Node* n = static_cast<Node*>(pos);
        return Link(new Node{{}, v, n, n->next});
    }
    void RemoveAt(POSITION pos) {
        // Each conditional picks the neighbour's link or, at an end, the list's own pointer, so
        // removing a sole element sets head and tail to null without a special case.
        Node* n = static_cast<Node*>(pos);
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        delete n;
        --m_count;
    }
    void RemoveAll() {
        while (m_head) {
            Node* n = m_head;
            m_head = n->next;
            delete n;
        }
        m_tail = nullptr;
        m_count = 0;
    }
    POSITION Find(const T& v, POSITION after = nullptr) const {
        // Passing the last hit as after continues behind it, which finds duplicates one by one.
        for (Node* n = after ? static_cast<Node*>(after)->next : m_head; n; n = n->next)
            if (n->value == v)
                return n;
        return nullptr;
    }
    POSITION FindIndex(int index) const {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return n;
    }

private:
    // The node arrives with its neighbours set; this links them to it.
    POSITION Link(Node* n) {
        (n->prev ? n->prev->next : m_head) = n;
        (n->next ? n->next->prev : m_tail) = n;
        ++m_count;
        return n;
    }
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
};

typedef CListT<void*> CPtrList;
typedef CListT<CString> CStringList;

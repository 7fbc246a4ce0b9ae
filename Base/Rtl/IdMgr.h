// Small integer ids for objects. Id 0 stands for no object and is never handed out; freed ids are
// reused, the most recently freed first.
#pragma once

#include "Base/Rtl/Array.h"

template <class T>
class TIdMgr {
public:
    unsigned Add(T *object) {
        ASSERT(object);
        if (!m_refArray.Count())
            m_refArray.Add(nullptr);  // id 0
        if (m_freeIds.Count()) {
            unsigned id = m_freeIds.Pop();
            m_refArray[id] = object;
            return id;
        }
        return m_refArray.Add(object);
    }
    // The object of an id (NULL for id 0); an id that names nothing is a caller's bug.
    T *Get(unsigned id) const {
        unsigned index = id;
        if (!index && !m_refArray.Count())
            return nullptr;
        ASSERT(index < m_refArray.Count());
        ASSERT(!index || m_refArray[index]);
        return m_refArray[index];
    }
    BOOL IsValid(unsigned id) const { return id && id < m_refArray.Count() && m_refArray[id]; }
    void Remove(unsigned id) {
        unsigned index = id;
        ASSERT(index < m_refArray.Count());
        ASSERT(m_refArray[index]);
        m_refArray[index] = nullptr;
        m_freeIds.Add(index);
    }
    // One past the highest id ever handed out.
    unsigned Count() const { return m_refArray.Count(); }

private:
    TArray<T *> m_refArray;
    TArray<unsigned> m_freeIds;
};

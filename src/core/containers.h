#pragma once
// The program's array and ordered map-array templates.
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A dynamic array with the framework array's interface. Copying copies every element to its full
// depth, so arrays of arrays are plain values. Out-of-range access throws std::out_of_range.
template <class TYPE, class ARG_TYPE = const TYPE&>
class UltraCArray_T {
  public:
    UltraCArray_T() = default;
    UltraCArray_T(std::initializer_list<TYPE> items) : m_vecItems(items) {}

    int GetSize() const { return static_cast<int>(m_vecItems.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_vecItems.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }

    // Shrinking drops the tail; growing appends default elements.
    void SetSize(int nNewSize) { m_vecItems.resize(static_cast<std::size_t>(nNewSize < 0 ? 0 : nNewSize)); }

    const TYPE& GetAt(int nIndex) const { return m_vecItems.at(CheckedIndex(nIndex)); }
    TYPE& GetAt(int nIndex) { return m_vecItems.at(CheckedIndex(nIndex)); }
    TYPE& ElementAt(int nIndex) { return GetAt(nIndex); }
    const TYPE& ElementAt(int nIndex) const { return GetAt(nIndex); }
    const TYPE& operator[](int nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](int nIndex) { return GetAt(nIndex); }
    const TYPE* GetData() const { return m_vecItems.data(); }
    TYPE* GetData() { return m_vecItems.data(); }

    void SetAt(int nIndex, ARG_TYPE newElement) { GetAt(nIndex) = newElement; }

    // Grows the array when the index lies beyond its end.
    void SetAtGrow(int nIndex, ARG_TYPE newElement) {
        if (nIndex >= GetSize()) {
            SetSize(nIndex + 1);
        }
        SetAt(nIndex, newElement);
    }

    int Add(ARG_TYPE newElement) {
        m_vecItems.push_back(newElement);
        return GetSize() - 1;
    }

    // Returns the index of the first appended element.
    int Append(const UltraCArray_T& src) {
        const int nOldSize = GetSize();
        if (&src == this) {
            std::vector<TYPE> vecCopy(m_vecItems);
            m_vecItems.insert(m_vecItems.end(), vecCopy.begin(), vecCopy.end());
        } else {
            m_vecItems.insert(m_vecItems.end(), src.m_vecItems.begin(), src.m_vecItems.end());
        }
        return nOldSize;
    }

    void Copy(const UltraCArray_T& src) {
        if (&src != this) {
            m_vecItems = src.m_vecItems;
        }
    }

    // An index beyond the end grows the array first, like the framework's array.
    void InsertAt(int nIndex, ARG_TYPE newElement, int nCount = 1) {
        if (nIndex < 0 || nCount < 0) {
            throw std::out_of_range("UltraCArray_T::InsertAt");
        }
        if (nIndex > GetSize()) {
            SetSize(nIndex);
        }
        m_vecItems.insert(m_vecItems.begin() + nIndex, static_cast<std::size_t>(nCount), newElement);
    }

    void RemoveAt(int nIndex, int nCount = 1) {
        if (nIndex < 0 || nCount < 0 || nIndex + nCount > GetSize()) {
            throw std::out_of_range("UltraCArray_T::RemoveAt");
        }
        m_vecItems.erase(m_vecItems.begin() + nIndex, m_vecItems.begin() + nIndex + nCount);
    }

    void RemoveAll() { m_vecItems.clear(); }

    bool operator==(const UltraCArray_T& other) const { return m_vecItems == other.m_vecItems; }

    // Range-for and standard algorithms.
    auto begin() { return m_vecItems.begin(); }
    auto end() { return m_vecItems.end(); }
    auto begin() const { return m_vecItems.begin(); }
    auto end() const { return m_vecItems.end(); }

    const std::vector<TYPE>& Vector() const { return m_vecItems; }

  private:
    std::size_t CheckedIndex(int nIndex) const {
        if (nIndex < 0 || nIndex >= GetSize()) {
            throw std::out_of_range("UltraCArray_T index " + std::to_string(nIndex));
        }
        return static_cast<std::size_t>(nIndex);
    }

    std::vector<TYPE> m_vecItems;
};

// Records kept in the order they were added and found by a case-sensitive key. A record type may
// give `std::wstring DefaultKey() const`, used when Add gets an empty key.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CMapArray {
  public:
    CMapArray() = default;
    virtual ~CMapArray() = default;
    CMapArray(const CMapArray&) = default;
    CMapArray& operator=(const CMapArray&) = default;

    // The new record's index, or -1 when the key is taken (nothing is added then).
    int Add(ARG_TYPE record, std::wstring strKey = std::wstring()) {
        if (strKey.empty()) {
            strKey = DefaultKeyOf(record);
        }
        if (m_mapKeyToIndex.count(strKey) != 0) {
            return -1;
        }
        const int nIndex = m_arrItems.Add(record);
        m_mapKeyToIndex[strKey] = nIndex;
        m_mapIndexToKey[nIndex] = strKey;
        return nIndex;
    }

    int GetSize() const { return m_arrItems.GetSize(); }
    bool IsEmpty() const { return m_arrItems.IsEmpty(); }
    const TYPE& GetAt(int nIndex) const { return m_arrItems.GetAt(nIndex); }
    TYPE& ElementAt(int nIndex) { return m_arrItems.ElementAt(nIndex); }
    const TYPE& operator[](int nIndex) const { return m_arrItems[nIndex]; }
    TYPE& operator[](int nIndex) { return m_arrItems[nIndex]; }
    const UltraCArray_T<TYPE, ARG_TYPE>& GetItems() const { return m_arrItems; }

    // Index of the key's record, -1 when the key is absent.
    int FindIndex(const std::wstring& strKey) const {
        const auto it = m_mapKeyToIndex.find(strKey);
        return it == m_mapKeyToIndex.end() ? -1 : it->second;
    }

    bool Lookup(const std::wstring& strKey, int& nIndex) const {
        nIndex = FindIndex(strKey);
        return nIndex >= 0;
    }

    // Key of the record at the index; "" when there is none.
    std::wstring GetKeyAt(int nIndex) const {
        const auto it = m_mapIndexToKey.find(nIndex);
        return it == m_mapIndexToKey.end() ? std::wstring() : it->second;
    }

    // Emptied only when its owner rebuilds the whole list.
    void RemoveAll() {
        m_mapIndexToKey.clear();
        m_mapKeyToIndex.clear();
        m_arrItems.RemoveAll();
    }

  private:
    static std::wstring DefaultKeyOf(const TYPE& record) {
        if constexpr (requires { record.DefaultKey(); }) {
            return record.DefaultKey();
        } else {
            return std::wstring();
        }
    }

    UltraCArray_T<TYPE, ARG_TYPE> m_arrItems;
    std::unordered_map<std::wstring, int> m_mapKeyToIndex;
    std::unordered_map<int, std::wstring> m_mapIndexToKey;
};

#ifndef STANDIN_DETAIL_ARRAY_H
#define STANDIN_DETAIL_ARRAY_H
// The common body of the API's value arrays (MIntArray, MPointArray, ...).
//
// Each API array is a class of its own deriving from Array<itself, element type>, and adds only its
// constructors (a base cannot give them) and, where the kit has one, its operator<<:
//
//     class MPlugArray : public standin::detail::Array<MPlugArray, MPlug> {
//     public:
//         MPlugArray() {}
//         MPlugArray(unsigned int initialSize, const MPlug& initialValue) : Array(initialSize, initialValue)
//         {} MPlugArray(const MPlug src[], unsigned int count) : Array(src, count) {}
//     };
//
// Copying and assignment are the implicit ones. New elements of setLength are value-initialised (T()),
// so T's default constructor decides what they hold. The elements live in `fImpl` (a std::vector<T>),
// reached from stand-in sources through standin::detail::Access::impl(array).

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <cassert>
#include <ostream>
#include <vector>

namespace standin {
namespace detail {

template <class Derived, class T>
class Array {
public:
    unsigned int length() const { return static_cast<unsigned int>(fImpl.size()); }

    MStatus setLength(unsigned int length) {
        fImpl.resize(length);
        return MStatus::kSuccess;
    }
    MStatus append(const T& element) {
        fImpl.push_back(element);
        return MStatus::kSuccess;
    }
    // index may be length() (appends).
    MStatus insert(const T& element, unsigned int index) {
        if (index > fImpl.size()) return MStatus::kFailure;
        fImpl.insert(fImpl.begin() + index, element);
        return MStatus::kSuccess;
    }
    MStatus remove(unsigned int index) {
        if (index >= fImpl.size()) return MStatus::kFailure;
        fImpl.erase(fImpl.begin() + index);
        return MStatus::kSuccess;
    }
    MStatus set(const T& element, unsigned int index) {
        if (index >= fImpl.size()) return MStatus::kFailure;
        fImpl[index] = element;
        return MStatus::kSuccess;
    }
    MStatus clear() {
        fImpl.clear();
        return MStatus::kSuccess;
    }
    MStatus copy(const Derived& source) {
        fImpl = source.fImpl;
        return MStatus::kSuccess;
    }
    // dest must hold length() elements.
    MStatus get(T* dest) const {
        if (!dest) return MStatus::kInvalidParameter;
        for (size_t i = 0; i < fImpl.size(); ++i) dest[i] = fImpl[i];
        return MStatus::kSuccess;
    }

    const T& operator[](unsigned int index) const {
        assert(index < fImpl.size() && "array index out of range");
        return fImpl[index];
    }
    T& operator[](unsigned int index) {
        assert(index < fImpl.size() && "array index out of range");
        return fImpl[index];
    }

protected:
    Array() {}
    Array(unsigned int initialSize, const T& initialValue) : fImpl(initialSize, initialValue) {}
    // A null src gives an empty array.
    Array(const T* src, unsigned int count) {
        if (src) fImpl.assign(src, src + count);
    }

private:
    friend struct standin::detail::Access;
    std::vector<T> fImpl;
};

// "[a, b, c]"
template <class Derived, class T>
std::ostream& printArray(std::ostream& os, const Array<Derived, T>& array) {
    os << "[";
    for (unsigned int i = 0; i < array.length(); ++i) {
        if (i) os << ", ";
        os << array[i];
    }
    return os << "]";
}

}  // namespace detail
}  // namespace standin

#endif

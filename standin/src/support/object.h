#ifndef STANDIN_SUPPORT_OBJECT_H
#define STANDIN_SUPPORT_OBJECT_H
// What an MObject refers to, and the private access point of the stand-in's sources.

#include <maya/MFn.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <atomic>
#include <memory>
#include <string>

namespace standin {
namespace detail {

// Reference-counted target of MObject. Node objects refer to their node weakly: the node clears
// the reference when it is destroyed, and isAlive() turns false.
class Object {
public:
    Object() : refs_(0) {}
    virtual ~Object() {}
    virtual MFn::Type apiType() const = 0;
    virtual bool hasFn(MFn::Type type) const = 0;
    virtual const char* apiTypeStr() const { return "kInvalid"; }
    virtual bool isAlive() const { return true; }

    void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    std::atomic<int> refs_;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

struct Access {
    // Any API class keeps its state in a member named fImpl.
    template <class T>
    static auto& impl(T& value) { return value.fImpl; }
    template <class T>
    static const auto& impl(const T& value) { return value.fImpl; }

    static Object* object(const MObject& o) { return o.fImpl; }
    // Takes a reference of its own.
    static MObject makeObject(Object* target) {
        MObject o;
        o.fImpl = target;
        if (target) target->retain();
        return o;
    }
    template <class T>
    static T* objectAs(const MObject& o) { return dynamic_cast<T*>(o.fImpl); }

    // Makes a shared text the string's own first.
    static std::string& text(MString& s) { return s.own(); }
    static const std::string& text(const MString& s) { return s.text(); }
    // The string holds `shared` without a copy.
    static void share(MString& s, std::shared_ptr<const std::string> shared) {
        s.fText.clear();
        s.fShared = std::move(shared);
    }

    // A status with the host's detail text ("Invalid parameter: no attribute named ...").
    static MStatus status(MStatus::MStatusCode code, const std::string& detail) {
        MStatus s(code);
        if (!detail.empty()) s.fDetail = std::make_shared<const std::string>(detail);
        return s;
    }
    static const std::string* detail(const MStatus& s) { return s.fDetail.get(); }
};

// Text conversions between the API's strings and the host's own (any bytes, embedded NULs included).
inline std::string text(const MString& s) { return Access::text(s); }
inline MString toM(const std::string& s) { return MString(s.c_str(), static_cast<int>(s.size())); }

// Writes the status into an optional ReturnStatus pointer and returns it.
inline MStatus setStatus(MStatus* out, const MStatus& s) {
    if (out) *out = s;
    return s;
}

}  // namespace detail
}  // namespace standin

#endif

#ifndef STANDIN_MOBJECTHANDLE_H
#define STANDIN_MOBJECTHANDLE_H

#include <maya/MApiNamespace.h>
#include <maya/MObject.h>

// Keeps track of an object: whether its node still exists (alive, in the scene or waiting in an undo
// record) and whether it is in the scene (valid).
class MObjectHandle {
public:
    MObjectHandle();
    MObjectHandle(const MObject& object);
    MObjectHandle(const MObjectHandle& other);
    ~MObjectHandle();
    MObjectHandle& operator=(const MObjectHandle& other);
    MObjectHandle& operator=(const MObject& object);

    MObject object() const;
    const MObject& objectRef() const;
    bool isValid() const;
    bool isAlive() const;
    unsigned int hashCode() const;

    bool operator==(const MObject& object) const;
    bool operator==(const MObjectHandle& other) const;
    bool operator!=(const MObject& object) const;
    bool operator!=(const MObjectHandle& other) const;

private:
    friend struct standin::detail::Access;
    MObject fImpl;
};

#endif

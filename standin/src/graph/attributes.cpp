// Attributes: objects, storage instances, adding them to types, and the attribute function sets.

#include "graph/graph.h"
#include "support/object.h"
#include "support/testHooks.h"

#include <maya/MFnAttribute.h>
#include <maya/MFnBase.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnMessageAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPxNode.h>

#include <algorithm>
#include <limits>

using standin::detail::toM;

namespace standin {
namespace detail {

// ---------------------------------------------------------------------------------------------
// Attribute objects

MFn::Type Attribute::apiType() const {
    // Each attribute kind maps to exactly one function-set type, and the same mapping is repeated
    // as text in apiTypeStr below, so the two switches must change together.
    switch (kind) {
        case AttrKind::Numeric: return MFn::kNumericAttribute;
        case AttrKind::Typed: return MFn::kTypedAttribute;
        case AttrKind::Matrix: return MFn::kMatrixAttribute;
        case AttrKind::Message: return MFn::kMessageAttribute;
        case AttrKind::Compound: return MFn::kCompoundAttribute;
    }
    // Only reached when kind holds a value outside the listed enumerators; such an attribute then
    // answers just the generic kAttribute type.
    return MFn::kAttribute;
}

// Every attribute answers kAttribute and its own kind's type, so MFnAttribute attaches to all of
// them while the specific function sets attach only to their own kind.
bool Attribute::hasFn(MFn::Type t) const {
    if (t == MFn::kAttribute || t == apiType()) return true;
    // A numeric attribute with children, such as one made from k3Float by makeNumericAttribute,
    // also counts as compound, so MFnCompoundAttribute can attach to it and list its children.
    return t == MFn::kCompoundAttribute && kind == AttrKind::Numeric && !children.empty();
}

// Must stay in step with apiType above, kind for kind.
const char* Attribute::apiTypeStr() const {
    switch (kind) {
        case AttrKind::Numeric: return "kNumericAttribute";
        case AttrKind::Typed: return "kTypedAttribute";
        case AttrKind::Matrix: return "kMatrixAttribute";
        case AttrKind::Message: return "kMessageAttribute";
        case AttrKind::Compound: return "kCompoundAttribute";
    }
    return "kAttribute";
}

// Walks parent links up to the top-level attribute; returns this when it has no parent.
const Attribute* Attribute::root() const {
    const Attribute* a = this;
    while (a->parent) a = a->parent;
    return a;
}

// The walk starts at other's parent, so an attribute is never its own ancestor, and a null other
// yields false; addChild uses this to refuse making a compound its own descendant.
bool Attribute::isAncestorOf(const Attribute* other) const {
    for (const Attribute* a = other ? other->parent : nullptr; a; a = a->parent)
        if (a == this) return true;
    return false;
}

// The dynamic_cast yields null when the wrapped object is not an Attribute, which is how
// attachedAttr and the create functions reject other objects.
Attribute* attributeOf(const MObject& o) { return dynamic_cast<Attribute*>(Access::object(o)); }

MObject objectOf(Attribute* a) { return Access::makeObject(a); }

namespace {

// Every created attribute, including the generated children of numeric compounds, is recorded in
// the registry's attribute list at creation, whether or not it is later added to a type.
Attribute* newAttribute(AttrKind kind, const std::string& longName, const std::string& shortName) {
    Attribute* a = new Attribute;
    a->kind = kind;
    a->longName = longName;
    a->shortName = shortName;
    reg().attributes.push_back(Access::makeObject(a));
    return a;
}

// Names are refused when empty, not identifiers, or already used by the type being initialised.
MStatus checkNames(const std::string& longName, const std::string& shortName) {
    // Both names must pass, so a valid long name with an invalid short name is still refused.
    if (!isValidName(longName) || !isValidName(shortName))
        return Access::status(MStatus::kInvalidParameter, "attribute names must be identifiers");
    // The clash check runs only while a type is being initialised; outside that only the
    // identifier rule applies.
    NodeType* t = reg().initializing;
    // Either name is tested against both long and short names already in the type, so a new short
    // name equal to an existing long name also fails.
    if (t && (t->find(longName) || t->find(shortName)))
        return Access::status(MStatus::kInvalidParameter,
                              "attribute name " + longName + " is already used by " + t->name);
    return MStatus();
}

// Only single-component types have a storage kind; multi-component types fall to kNone, so
// numericValue gives an empty Value for them, which is why their defaults live on the children.
Value::Kind storageKind(MFnNumericData::Type t) {
    switch (t) {
        case MFnNumericData::kBoolean: return Value::kBool;
        case MFnNumericData::kByte:
        case MFnNumericData::kChar:
        case MFnNumericData::kShort:
        case MFnNumericData::kLong:
        case MFnNumericData::kAddr: return Value::kInt;
        case MFnNumericData::kFloat: return Value::kFloat;
        case MFnNumericData::kDouble: return Value::kDouble;
        default: return Value::kNone;
    }
}

// The single-component type of a multi-component numeric type.
MFnNumericData::Type componentType(MFnNumericData::Type t) {
    // Single-component types return kInvalid, and callers use that as the test for "has no
    // components".
    switch (t) {
        case MFnNumericData::k2Short:
        case MFnNumericData::k3Short: return MFnNumericData::kShort;
        case MFnNumericData::k2Long:
        case MFnNumericData::k3Long: return MFnNumericData::kLong;
        case MFnNumericData::k2Float:
        case MFnNumericData::k3Float: return MFnNumericData::kFloat;
        case MFnNumericData::k2Double:
        case MFnNumericData::k3Double:
        case MFnNumericData::k4Double: return MFnNumericData::kDouble;
        default: return MFnNumericData::kInvalid;
    }
}

// Single-component types count as one; for multi-component types the count comes from NumericData
// for that type.
unsigned componentCount(MFnNumericData::Type t) {
    NumericData d(t);
    return componentType(t) == MFnNumericData::kInvalid ? 1 : d.count();
}

}  // namespace

// NaN is the only value that is not equal to itself, so it stores as 0.
int toStoredInt(double v) {
    if (!(v == v)) return 0;
    // Values past the int range are clamped, e.g. 3e9 becomes 2147483647 and -1e12 becomes
    // -2147483648; in-range values truncate toward zero, so -2.7 becomes -2.
    if (v >= 2147483647.0) return 2147483647;
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int literal
    // before negation.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Doubles beyond float range become signed infinity instead of going through an out-of-range cast,
// e.g. 1e300 gives +infinity. NaN fails both tests and is cast unchanged.
float toStoredFloat(double v) {
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// The stored kind follows the numeric type, e.g. kBoolean with 0.5 stores true because any nonzero
// is true, and kShort with 70000.0 stores 70000 as an int, since only the int range is clamped.
Value numericValue(MFnNumericData::Type t, double v) {
    switch (storageKind(t)) {
        case Value::kBool: return Value::ofBool(v != 0.0);
        case Value::kInt: return Value::ofInt(toStoredInt(v));
        case Value::kFloat: return Value::ofFloat(toStoredFloat(v));
        case Value::kDouble: return Value::ofDouble(v);
        default: return Value();
    }
}

// A single-component type keeps def as its own default. A multi-component type gets one child per
// component, each holding def converted to the component type, while the parent's default stays as
// newly constructed.
Attribute* makeNumericAttribute(const std::string& longName, const std::string& shortName,
                                MFnNumericData::Type type, double def, const char* suffixes) {
    Attribute* a = newAttribute(AttrKind::Numeric, longName, shortName);
    a->numeric = type;
    MFnNumericData::Type comp = componentType(type);
    if (comp == MFnNumericData::kInvalid) {
        a->defaultValue = numericValue(type, def);
        return a;
    }
    unsigned n = componentCount(type);
    for (unsigned i = 0; i < n; ++i) {
        // One suffix character is used per component, so suffixes must hold at least
        // componentCount(type) characters. For example, "color"/"cl" with "RGB" gives colorR/clR,
        // colorG/clG and colorB/clB.
        std::string sfx(1, suffixes[i]);
        Attribute* c = newAttribute(AttrKind::Numeric, longName + sfx, shortName + sfx);
        c->numeric = comp;
        c->defaultValue = numericValue(comp, def);
        c->parent = a;
        c->childIndex = i;
        a->children.push_back(c);
    }
    return a;
}

// ---------------------------------------------------------------------------------------------
// Storage instances

Instance::Instance(Instance&& other) noexcept
    : value(std::move(other.value)), children(other.children), cleanGen(other.cleanGen), dirty(other.dirty) {
    // The child array now belongs to this instance; nulling the source pointer stops its
    // destructor from freeing the same array.
    other.children = nullptr;
}

Instance& Instance::operator=(Instance&& other) noexcept {
    // Without this check, self-assignment would free its own child array before taking it back.
    if (this == &other) return *this;
    // The previous child array is released before the incoming one is adopted, so it is not
    // leaked.
    delete[] children;
    value = std::move(other.value);
    children = other.children;
    cleanGen = other.cleanGen;
    dirty = other.dirty;
    other.children = nullptr;
    return *this;
}

// Each instance owns its child Slot array; a moved-from instance holds null here.
Instance::~Instance() { delete[] children; }

// A binary search that relies on elems being kept sorted by ascending logical index. With indices
// {0, 3, 7}, find(3) returns that element, while find(4) stops at 7, fails the index test and
// returns null.
Element* Slot::find(uint32_t logical) {
    auto it = std::lower_bound(elems.begin(), elems.end(), logical,
                               [](const Element& e, uint32_t i) { return e.index < i; });
    return it != elems.end() && it->index == logical ? &*it : nullptr;
}

// The const overload reuses the non-const search, which does not modify the slot.
const Element* Slot::find(uint32_t logical) const { return const_cast<Slot*>(this)->find(logical); }

// Resets the instance to the attribute's default and rebuilds its children from scratch: one Slot
// per child attribute, where a non-array child's single instance is initialised recursively and an
// array child starts with no elements.
void initInstance(Instance& inst, const Attribute* attr) {
    inst.value = attr->defaultValue;
    delete[] inst.children;
    inst.children = nullptr;
    if (!attr->children.empty()) {
        inst.children = new Slot[attr->children.size()];
        for (size_t i = 0; i < attr->children.size(); ++i)
            if (!attr->children[i]->array) initInstance(inst.children[i].one, attr->children[i]);
    }
}

namespace {
// Array slots are rebuilt element by element in source order, so logical indices stay sorted for
// Slot::find. A non-array slot copies its single instance.
void copySlot(Slot& dst, const Slot& src, const Attribute* attr) {
    if (attr->array) {
        dst.elems.clear();
        dst.elems.reserve(src.elems.size());
        for (const Element& e : src.elems) {
            // The element is placed in the vector first and then filled in place by copyInstance,
            // which deep-copies nested children.
            dst.elems.push_back(Element{e.index, Instance()});
            copyInstance(dst.elems.back().inst, e.inst, attr);
        }
    } else {
        copyInstance(dst.one, src.one, attr);
    }
}
}  // namespace

// Copies the value and, for attributes with children, each child slot recursively.
void copyInstance(Instance& dst, const Instance& src, const Attribute* attr) {
    dst.value = src.value;
    if (!attr->children.empty()) {
        // An existing child array is reused, so it is assumed to have one Slot per child of attr.
        if (!dst.children) dst.children = new Slot[attr->children.size()];
        for (size_t i = 0; i < attr->children.size(); ++i) {
            // A source with no child array gets its non-array children reset to their defaults in
            // the destination instead of copied.
            if (src.children)
                copySlot(dst.children[i], src.children[i], attr->children[i]);
            else if (!attr->children[i]->array)
                initInstance(dst.children[i].one, attr->children[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Adding attributes to types

namespace {

// Pre-order traversal puts each parent before its children, which addAttributeToType relies on
// when it derives arrayLevel from the parent.
void collect(Attribute* a, std::vector<Attribute*>& out) {
    out.push_back(a);
    for (Attribute* c : a->children) collect(c, out);
}

}  // namespace

// Appends the attribute as a new top-level entry and gives every attribute in its tree the owning
// type, a flat index in attrs and a name entry. The per-attribute affects, affectedBy and output
// tables are then grown to match the flat indices.
void addAttributeToType(NodeType* t, Attribute* a) {
    std::vector<Attribute*> all;
    collect(a, all);
    a->topIndex = static_cast<unsigned>(t->topLevel.size());
    t->topLevel.push_back(a);
    for (Attribute* x : all) {
        x->owner = t;
        x->index = static_cast<unsigned>(t->attrs.size());
        // Counts array flags from the top down. An array compound holding an array child gives 1
        // for the compound and 2 for the child.
        x->arrayLevel = (x->parent ? x->parent->arrayLevel : 0) + (x->array ? 1 : 0);
        t->attrs.push_back(x);
        // Later entries would overwrite earlier ones with the same name; addAttributeDuringInit
        // refuses clashes before this point.
        t->byName[x->longName] = x;
        t->byName[x->shortName] = x;
    }
    // The dependency tables are indexed by Attribute::index, so they must be at least as long as
    // attrs after each addition.
    t->affects.resize(t->attrs.size());
    t->affectedBy.resize(t->attrs.size());
    t->output.resize(t->attrs.size(), 0);
}

// Does nothing when MPxNode::message does not wrap an attribute. The resizes to length 1 assume
// the type's lists were empty, so this has to run before any other attribute is added.
void addMessageAttribute(NodeType* t) {
    Attribute* m = attributeOf(MPxNode::message);
    if (!m) return;
    // The message attribute is shared by every type at index 0.
    t->topLevel.push_back(m);
    t->attrs.push_back(m);
    t->byName[m->longName] = m;
    t->byName[m->shortName] = m;
    t->affects.resize(1);
    t->affectedBy.resize(1);
    t->output.resize(1, 0);
}

// Its index and topIndex are fixed at 0 directly because it never passes through
// addAttributeToType. Locking it makes every flag and default setter in the function sets refuse
// to change it.
MObject makeMessageAttribute() {
    Attribute* m = newAttribute(AttrKind::Message, "message", "msg");
    m->storable = false;
    m->locked = true;
    m->index = 0;
    m->topIndex = 0;
    return Access::makeObject(m);
}

// Every check runs before the type is touched, so a refused call leaves the type unchanged.
// Children are added only through their top-level parent, and an attribute can join only one type
// once.
MStatus addAttributeDuringInit(const MObject& attr) {
    MStatus st;
    if (STANDIN_INJECT("MPxNode::addAttribute", &st)) return st;
    NodeType* t = reg().initializing;
    if (!t) return Access::status(MStatus::kFailure, "addAttribute outside a node type's initialize");
    Attribute* a = attributeOf(attr);
    if (!a) return Access::status(MStatus::kFailure, "not an attribute");
    if (a->parent) return Access::status(MStatus::kFailure, "a child attribute is added with its parent");
    if (t->has(a)) return Access::status(MStatus::kFailure, "attribute " + a->longName + " was already added");
    if (a->owner) return Access::status(MStatus::kFailure, "attribute " + a->longName + " belongs to another type");
    // A compound needs at least one child first; see MFnCompoundAttribute::addChild.
    if (a->kind == AttrKind::Compound && a->children.empty())
        return Access::status(MStatus::kFailure, "compound attribute " + a->longName + " has no children");
    std::vector<Attribute*> all;
    collect(a, all);
    std::vector<std::string> names;
    unsigned depth = 0;
    for (Attribute* x : all) {
        names.push_back(x->longName);
        // A short name equal to its own long name is listed once, so an attribute named the same
        // both ways is not reported as a duplicate of itself.
        if (x->shortName != x->longName) names.push_back(x->shortName);
        unsigned level = 0;
        // Walks the parent chain rather than reading arrayLevel, because arrayLevel is only set
        // later in addAttributeToType. For example, array flags on a compound, its child and its
        // grandchild give a depth of 3 at the grandchild.
        for (const Attribute* p = x; p; p = p->parent) level += p->array ? 1 : 0;
        depth = std::max(depth, level);
    }
    if (depth > kMaxArrayDepth) return Access::status(MStatus::kFailure, "arrays nested too deeply");
    std::vector<std::string> sorted = names;
    // After sorting, any repeated name sits next to its twin, which catches clashes between names
    // anywhere within the new tree.
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return Access::status(MStatus::kFailure, "duplicate attribute names under " + a->longName);
    // Each name in the tree is also checked against every name the type already holds, including
    // the message attribute's.
    for (const std::string& n : names)
        if (t->find(n)) return Access::status(MStatus::kFailure, "attribute name " + n + " is already used by " + t->name);
    addAttributeToType(t, a);
    return MStatus();
}

// Records that a change to whenChanges dirties isAffected. Both must already be added to the type
// being initialised, and the pair is stored in both directions, indexed by attribute index.
MStatus affectsDuringInit(const MObject& whenChanges, const MObject& isAffected) {
    MStatus st;
    if (STANDIN_INJECT("MPxNode::attributeAffects", &st)) return st;
    NodeType* t = reg().initializing;
    if (!t) return Access::status(MStatus::kFailure, "attributeAffects outside a node type's initialize");
    Attribute* a = attributeOf(whenChanges);
    Attribute* b = attributeOf(isAffected);
    if (!t->has(a) || !t->has(b))
        return Access::status(MStatus::kFailure, "attributeAffects needs attributes added to " + t->name);
    if (a == b) return Access::status(MStatus::kFailure, "an attribute cannot affect itself");
    auto& af = t->affects[a->index];
    // A repeated pair is ignored. Because affectedBy is only appended together with affects, it
    // stays free of duplicates as well.
    if (std::find(af.begin(), af.end(), b) == af.end()) {
        af.push_back(b);
        t->affectedBy[b->index].push_back(a);
    }
    return MStatus();
}

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::AttrKind;
using standin::detail::Attribute;
using standin::detail::FnState;
using standin::detail::injectFailure;
using standin::detail::setStatus;
using standin::detail::Value;

// ---------------------------------------------------------------------------------------------
// MFnBase

MFnBase::MFnBase() : fImpl(new FnState) {}
// The function set owns its FnState, created in the constructor and freed here.
MFnBase::~MFnBase() { delete fImpl; }
// The base set matches no real object type; each derived set overrides this.
MFn::Type MFnBase::type() const { return MFn::kInvalid; }
// kInvalid is also accepted, so any function set reports having the invalid type.
bool MFnBase::hasObj(MFn::Type t) const { return t == type() || t == MFn::kInvalid; }
// A null object never matches, whatever the set's type.
bool MFnBase::hasObj(const MObject& object) const { return !object.isNull() && object.hasFn(type()); }

// When nothing is attached, the returned object is null and the status reports notAttached.
MObject MFnBase::object(MStatus* ReturnStatus) const {
    setStatus(ReturnStatus, fImpl->object.isNull() ? standin::detail::notAttached() : MStatus());
    return fImpl->object;
}

// The non-const overload only forwards, so both forms behave the same.
MStatus MFnBase::setObject(MObject& object) { return setObject(static_cast<const MObject&>(object)); }

// Clears any extension state left from a previous object before anything else. Every failing path
// detaches, so a failed call never leaves the old object attached.
MStatus MFnBase::setObject(const MObject& object) {
    fImpl->ext.reset();
    // Attaching the sets whose failures the weight tools handle can be failed by a test.
    MStatus injected;
    bool refuse = false;
    switch (type()) {
        case MFn::kSkinClusterFilter: refuse = STANDIN_INJECT("MFnSkinCluster::setObject", &injected); break;
        case MFn::kMatrixData: refuse = STANDIN_INJECT("MFnMatrixData::setObject", &injected); break;
        default: break;
    }
    if (refuse) {
        // An injected refusal also detaches, matching the ordinary failure path.
        fImpl->object = MObject();
        return injected;
    }
    // The object must answer this set's type through hasFn, e.g. a numeric compound satisfies
    // MFnCompoundAttribute.
    if (!object.isNull() && object.hasFn(type())) {
        fImpl->object = object;
        return MStatus();
    }
    fImpl->object = MObject();
    standin::detail::Object* o = Access::object(object);
    // A wrapped but dead object reports notAlive; a null object or one of the wrong type reports
    // notAttached.
    if (o && !o->isAlive()) return standin::detail::notAlive();
    return standin::detail::notAttached();
}

// ---------------------------------------------------------------------------------------------
// MFnAttribute

namespace {

// Returns the attached attribute, or null when nothing is attached or the attached object is not
// an Attribute, and sets the status to match.
Attribute* attachedAttr(const MFnBase& fn, MStatus* status) {
    MObject o = fn.object();
    Attribute* a = standin::detail::attributeOf(o);
    setStatus(status, a ? MStatus() : standin::detail::notAttached());
    return a;
}

// A pointer to a bool member lets one routine serve every flag setter. Locked attributes refuse
// all changes.
MStatus setFlag(const MFnBase& fn, bool Attribute::*flag, bool state) {
    Attribute* a = attachedAttr(fn, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->locked) return Access::status(MStatus::kFailure, "attribute " + a->longName + " can no longer change");
    // The array flag is frozen once the attribute belongs to a type, because arrayLevel and the
    // nesting-depth check were worked out from it when it was added.
    if (flag == &Attribute::array && a->owner) return MStatus::kFailure;
    a->*flag = state;
    return MStatus();
}

// An unattached set reads false for every flag.
bool getFlag(const MFnBase& fn, bool Attribute::*flag, MStatus* status) {
    Attribute* a = attachedAttr(fn, status);
    return a ? a->*flag : false;
}

std::string fromM(const MString& s) { return Access::text(s); }

}  // namespace

MFnAttribute::MFnAttribute() {}
MFnAttribute::MFnAttribute(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnAttribute::~MFnAttribute() {}
// Since every attribute answers kAttribute in hasFn, this set attaches to attributes of any kind.
MFn::Type MFnAttribute::type() const { return MFn::kAttribute; }

MString MFnAttribute::name(MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    return a ? toM(a->longName) : MString();
}
MString MFnAttribute::shortName(MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    return a ? toM(a->shortName) : MString();
}
MObject MFnAttribute::parent(MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    // A top-level attribute, or an unattached set, gives a null object.
    return a && a->parent ? standin::detail::objectOf(a->parent) : MObject();
}

bool MFnAttribute::isReadable(MStatus* s) const { return getFlag(*this, &Attribute::readable, s); }
bool MFnAttribute::isWritable(MStatus* s) const { return getFlag(*this, &Attribute::writable, s); }
bool MFnAttribute::isConnectable(MStatus* s) const { return getFlag(*this, &Attribute::connectable, s); }
bool MFnAttribute::isStorable(MStatus* s) const { return getFlag(*this, &Attribute::storable, s); }
bool MFnAttribute::isCached(MStatus* s) const { return getFlag(*this, &Attribute::cached, s); }
bool MFnAttribute::isArray(MStatus* s) const { return getFlag(*this, &Attribute::array, s); }
bool MFnAttribute::isKeyable(MStatus* s) const { return getFlag(*this, &Attribute::keyable, s); }
bool MFnAttribute::isHidden(MStatus* s) const { return getFlag(*this, &Attribute::hidden, s); }
bool MFnAttribute::isChannelBoxFlagSet(MStatus* s) const { return getFlag(*this, &Attribute::channelBox, s); }
bool MFnAttribute::indexMatters(MStatus* s) const { return getFlag(*this, &Attribute::indexMatters, s); }
bool MFnAttribute::usesArrayDataBuilder(MStatus* s) const {
    return getFlag(*this, &Attribute::usesArrayDataBuilder, s);
}
bool MFnAttribute::internal(MStatus* s) const { return getFlag(*this, &Attribute::internal, s); }
// Always reports false; the call only serves to set the attach status.
bool MFnAttribute::isDynamic(MStatus* s) const {
    attachedAttr(*this, s);
    return false;
}
// The stored integer is cast back to the enum; an unattached set reports kNothing.
MFnAttribute::DisconnectBehavior MFnAttribute::disconnectBehavior(MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    return a ? static_cast<DisconnectBehavior>(a->disconnectBehavior) : kNothing;
}

MStatus MFnAttribute::setReadable(bool v) { return setFlag(*this, &Attribute::readable, v); }
MStatus MFnAttribute::setWritable(bool v) { return setFlag(*this, &Attribute::writable, v); }
MStatus MFnAttribute::setConnectable(bool v) { return setFlag(*this, &Attribute::connectable, v); }
MStatus MFnAttribute::setStorable(bool v) { return setFlag(*this, &Attribute::storable, v); }
MStatus MFnAttribute::setCached(bool v) { return setFlag(*this, &Attribute::cached, v); }
MStatus MFnAttribute::setArray(bool v) { return setFlag(*this, &Attribute::array, v); }
MStatus MFnAttribute::setKeyable(bool v) { return setFlag(*this, &Attribute::keyable, v); }
MStatus MFnAttribute::setHidden(bool v) { return setFlag(*this, &Attribute::hidden, v); }
MStatus MFnAttribute::setChannelBox(bool v) { return setFlag(*this, &Attribute::channelBox, v); }
MStatus MFnAttribute::setIndexMatters(bool v) { return setFlag(*this, &Attribute::indexMatters, v); }
MStatus MFnAttribute::setUsesArrayDataBuilder(bool v) { return setFlag(*this, &Attribute::usesArrayDataBuilder, v); }
MStatus MFnAttribute::setInternal(bool v) { return setFlag(*this, &Attribute::internal, v); }
// The value is not stored anywhere; the call only reports whether the attribute is attached and
// unlocked.
MStatus MFnAttribute::setAffectsAppearance(bool) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    return a->locked ? MStatus(MStatus::kFailure) : MStatus();
}
MStatus MFnAttribute::setDisconnectBehavior(DisconnectBehavior b) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->locked) return MStatus::kFailure;
    a->disconnectBehavior = b;
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// MFnNumericAttribute

namespace {

// Wraps the new attribute, attaches this function set to it and reports success. The result of
// setObject is not checked.
MObject created(MFnBase& fn, Attribute* a, MStatus* status) {
    MObject o = Access::makeObject(a);
    fn.setObject(o);
    setStatus(status, MStatus());
    return o;
}

// Detaches the function set so that it does not stay on an attribute from an earlier call, and
// returns a null object.
MObject refused(MFnBase& fn, const MStatus& st, MStatus* status) {
    fn.setObject(MObject());
    setStatus(status, st);
    return MObject();
}

}  // namespace

MFnNumericAttribute::MFnNumericAttribute() {}
MFnNumericAttribute::MFnNumericAttribute(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnNumericAttribute::~MFnNumericAttribute() {}
MFn::Type MFnNumericAttribute::type() const { return MFn::kNumericAttribute; }

// Checks run in order: an injected failure, then names, then the type range, so no attribute is
// registered unless all of them pass.
MObject MFnNumericAttribute::create(const MString& fullName, const MString& briefName,
                                    MFnNumericData::Type unitType, double defaultValue, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnNumericAttribute::create", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    // kInvalid and kLast bound the enum, so only the values strictly between them are accepted.
    if (unitType <= MFnNumericData::kInvalid || unitType >= MFnNumericData::kLast)
        return refused(*this, MStatus(MStatus::kInvalidParameter), ReturnStatus);
    // Only k4Double has a fourth component, so it alone needs the W suffix; e.g. "translate" with
    // k3Double gives translateX, translateY and translateZ.
    const char* suffixes = unitType == MFnNumericData::k4Double ? "XYZW" : "XYZ";
    Attribute* a = standin::detail::makeNumericAttribute(fromM(fullName), fromM(briefName), unitType,
                                                         defaultValue, suffixes);
    return created(*this, a, ReturnStatus);
}

// Builds a numeric compound from two or three existing leaf attributes. A null MObject is skipped,
// so passing two children and a null third gives a two-component compound.
MObject MFnNumericAttribute::create(const MString& fullName, const MString& briefName, const MObject& child1,
                                    const MObject& child2, const MObject& child3, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnNumericAttribute::create", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    std::vector<Attribute*> kids;
    for (const MObject* o : {&child1, &child2, &child3}) {
        if (o->isNull()) continue;
        Attribute* c = standin::detail::attributeOf(*o);
        // Each child must be an unowned, unparented, non-array numeric leaf; one bad child refuses
        // the call before any child is linked.
        if (!c || c->kind != AttrKind::Numeric || !c->children.empty() || c->parent || c->owner || c->array)
            return refused(*this, MStatus(MStatus::kInvalidParameter), ReturnStatus);
        kids.push_back(c);
    }
    // All children must share one numeric type, and there must be at least two of them.
    if (kids.size() < 2 || kids[0]->numeric != kids[1]->numeric ||
        (kids.size() == 3 && kids[2]->numeric != kids[0]->numeric))
        return refused(*this, MStatus(MStatus::kInvalidParameter), ReturnStatus);
    MFnNumericData::Type t = kids[0]->numeric;
    MFnNumericData::Type compound = MFnNumericData::kInvalid;
    // The compound type comes from the component type and the count, e.g. two kFloat children give
    // k2Float and three kLong children give k3Long; any other component type, such as kBoolean,
    // leaves kInvalid and is refused.
    if (t == MFnNumericData::kDouble) compound = kids.size() == 3 ? MFnNumericData::k3Double : MFnNumericData::k2Double;
    if (t == MFnNumericData::kFloat) compound = kids.size() == 3 ? MFnNumericData::k3Float : MFnNumericData::k2Float;
    if (t == MFnNumericData::kLong) compound = kids.size() == 3 ? MFnNumericData::k3Long : MFnNumericData::k2Long;
    if (t == MFnNumericData::kShort) compound = kids.size() == 3 ? MFnNumericData::k3Short : MFnNumericData::k2Short;
    if (compound == MFnNumericData::kInvalid) return refused(*this, MStatus(MStatus::kInvalidParameter), ReturnStatus);
    // The parent's own default is left as constructed; defaults stay on the supplied children.
    Attribute* a = standin::detail::newAttribute(AttrKind::Numeric, fromM(fullName), fromM(briefName));
    a->numeric = compound;
    for (size_t i = 0; i < kids.size(); ++i) {
        kids[i]->parent = a;
        kids[i]->childIndex = static_cast<unsigned>(i);
        a->children.push_back(kids[i]);
    }
    return created(*this, a, ReturnStatus);
}

// Equivalent to a k3Float attribute with a default of 0 whose children carry R, G and B suffixes.
MObject MFnNumericAttribute::createColor(const MString& fullName, const MString& briefName, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnNumericAttribute::createColor", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    Attribute* a = standin::detail::makeNumericAttribute(fromM(fullName), fromM(briefName),
                                                         MFnNumericData::k3Float, 0.0, "RGB");
    return created(*this, a, ReturnStatus);
}

// Same as createColor except the suffixes are X, Y and Z.
MObject MFnNumericAttribute::createPoint(const MString& fullName, const MString& briefName, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnNumericAttribute::createPoint", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    Attribute* a = standin::detail::makeNumericAttribute(fromM(fullName), fromM(briefName),
                                                         MFnNumericData::k3Float, 0.0, "XYZ");
    return created(*this, a, ReturnStatus);
}

// An unattached set reports kInvalid.
MFnNumericData::Type MFnNumericAttribute::unitType(MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    return a ? a->numeric : MFnNumericData::kInvalid;
}

namespace {

// Only leaf attributes have a single default; a compound is refused with kInvalidParameter. The
// stored Value is read as a double through number().
MStatus getNumericDefault(const MFnBase& fn, double& out) {
    Attribute* a = attachedAttr(fn, nullptr);
    if (!a) return standin::detail::notAttached();
    if (!a->children.empty()) return MStatus::kInvalidParameter;
    out = a->defaultValue.number();
    return MStatus();
}

// n must be 1 for a leaf or equal the child count for a compound, and each value is converted with
// that child's own type. For example, 1.5, 2.5 and 3.5 on a k3Long store 1, 2 and 3 by truncation.
MStatus setNumericDefault(const MFnBase& fn, const double* v, unsigned n) {
    Attribute* a = attachedAttr(fn, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->locked) return MStatus::kFailure;
    if (a->children.empty()) {
        if (n != 1) return MStatus::kInvalidParameter;
        a->defaultValue = standin::detail::numericValue(a->numeric, v[0]);
        return MStatus();
    }
    if (n != a->children.size()) return MStatus::kInvalidParameter;
    for (unsigned i = 0; i < n; ++i)
        a->children[i]->defaultValue = standin::detail::numericValue(a->children[i]->numeric, v[i]);
    return MStatus();
}

}  // namespace

// Any nonzero stored default reads as true; on failure the output is left untouched.
MStatus MFnNumericAttribute::getDefault(bool& value) {
    double d = 0;
    MStatus s = getNumericDefault(*this, d);
    if (s) value = d != 0.0;
    return s;
}
// Converting through toStoredInt clamps an out-of-range or NaN default instead of casting it
// directly.
MStatus MFnNumericAttribute::getDefault(int& value) {
    double d = 0;
    MStatus s = getNumericDefault(*this, d);
    if (s) value = standin::detail::toStoredInt(d);
    return s;
}
// A plain cast, without the infinity clamping that toStoredFloat applies when storing.
MStatus MFnNumericAttribute::getDefault(float& value) {
    double d = 0;
    MStatus s = getNumericDefault(*this, d);
    if (s) value = static_cast<float>(d);
    return s;
}
MStatus MFnNumericAttribute::getDefault(double& value) { return getNumericDefault(*this, value); }
// Needs exactly three children, so a two-component compound is refused.
MStatus MFnNumericAttribute::getDefault(double& v1, double& v2, double& v3) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->children.size() != 3) return MStatus::kInvalidParameter;
    v1 = a->children[0]->defaultValue.number();
    v2 = a->children[1]->defaultValue.number();
    v3 = a->children[2]->defaultValue.number();
    return MStatus();
}
MStatus MFnNumericAttribute::setDefault(bool value) {
    // Stored as 1.0 or 0.0, which numericValue then converts to the attribute's own kind.
    double d = value ? 1.0 : 0.0;
    return setNumericDefault(*this, &d, 1);
}
MStatus MFnNumericAttribute::setDefault(int value) {
    // Every int is exactly representable as a double, so no value changes before conversion.
    double d = value;
    return setNumericDefault(*this, &d, 1);
}
MStatus MFnNumericAttribute::setDefault(float value) {
    double d = value;
    return setNumericDefault(*this, &d, 1);
}
MStatus MFnNumericAttribute::setDefault(double value) { return setNumericDefault(*this, &value, 1); }
// Only compounds with exactly three children accept this, checked in setNumericDefault.
MStatus MFnNumericAttribute::setDefault(float v1, float v2, float v3) {
    double d[3] = {v1, v2, v3};
    return setNumericDefault(*this, d, 3);
}
MStatus MFnNumericAttribute::setDefault(double v1, double v2, double v3) {
    double d[3] = {v1, v2, v3};
    return setNumericDefault(*this, d, 3);
}

// ---------------------------------------------------------------------------------------------
// MFnTypedAttribute

MFnTypedAttribute::MFnTypedAttribute() {}
MFnTypedAttribute::MFnTypedAttribute(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnTypedAttribute::~MFnTypedAttribute() {}
MFn::Type MFnTypedAttribute::type() const { return MFn::kTypedAttribute; }

namespace {

// A default data object fits when it is of the attribute's kind.
bool setTypedDefault(Attribute* a, const MObject& data) {
    // A null default always fits and clears the stored default to an empty Value.
    if (data.isNull()) {
        a->defaultValue = Value();
        return true;
    }
    standin::detail::Data* d = dynamic_cast<standin::detail::Data*>(Access::object(data));
    if (!d) return false;
    // A matrix default is stored as the matrix value itself, not as the data object.
    if (a->dataType == MFnData::kMatrix) {
        auto* m = dynamic_cast<standin::detail::MatrixData*>(d);
        if (!m) return false;
        a->defaultValue = Value::ofMatrix(m->matrix);
        return true;
    }
    if (a->dataType == MFnData::kPlugin) {
        auto* p = dynamic_cast<standin::detail::PluginData*>(d);
        // Plugin data fits only when its registered type id matches the one given at creation.
        if (!p || p->type->id != a->pluginDataId) return false;
    } else if (d->dataType() != a->dataType) {
        return false;
    }
    a->defaultValue = Value::ofData(data);
    return true;
}

}  // namespace

// Only mesh, string and matrix data types are accepted. A string attribute starts with an
// empty-string default, keeps it if the given data does not fit, and has it replaced by an empty
// Value when the default data is null.
MObject MFnTypedAttribute::create(const MString& fullName, const MString& briefName, MFnData::Type dataType,
                                  const MObject& defaultData, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnTypedAttribute::create", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    if (dataType != MFnData::kMesh && dataType != MFnData::kString && dataType != MFnData::kMatrix)
        return refused(*this, Access::status(MStatus::kInvalidParameter, "unsupported data type for a typed attribute"),
                       ReturnStatus);
    Attribute* a = standin::detail::newAttribute(AttrKind::Typed, fromM(fullName), fromM(briefName));
    a->dataType = dataType;
    if (dataType == MFnData::kString) a->defaultValue = Value::ofString("");
    if (!setTypedDefault(a, defaultData) && dataType != MFnData::kString)
        return refused(*this, Access::status(MStatus::kInvalidParameter, "default data of another kind"), ReturnStatus);
    return created(*this, a, ReturnStatus);
}

// The id must belong to a registered data type, and any default data must be plugin data of that
// same id.
MObject MFnTypedAttribute::create(const MString& fullName, const MString& briefName, const MTypeId& id,
                                  const MObject& defaultData, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnTypedAttribute::create", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    if (!standin::detail::findDataType(id.id()))
        return refused(*this, Access::status(MStatus::kInvalidParameter, "no data type with that id is registered"),
                       ReturnStatus);
    Attribute* a = standin::detail::newAttribute(AttrKind::Typed, fromM(fullName), fromM(briefName));
    a->dataType = MFnData::kPlugin;
    a->pluginDataId = id.id();
    if (!setTypedDefault(a, defaultData))
        return refused(*this, Access::status(MStatus::kInvalidParameter, "default data of another kind"), ReturnStatus);
    return created(*this, a, ReturnStatus);
}

// An unattached set reports kInvalid.
MFnData::Type MFnTypedAttribute::attrType(MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    return a ? a->dataType : MFnData::kInvalid;
}

// A data default returns the stored object. A matrix default is wrapped in a new MatrixData on
// each call, and any other default gives a null object.
MStatus MFnTypedAttribute::getDefault(MObject& defaultData) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->defaultValue.kind() == Value::kData) {
        defaultData = a->defaultValue.data();
    } else if (a->defaultValue.kind() == Value::kMatrix) {
        defaultData = Access::makeObject(new standin::detail::MatrixData(a->defaultValue.matrix()));
    } else {
        defaultData = MObject();
    }
    return MStatus();
}

// Locked attributes refuse; data of the wrong kind gives kInvalidParameter and leaves the old
// default in place.
MStatus MFnTypedAttribute::setDefault(const MObject& defaultData) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->locked) return MStatus::kFailure;
    return setTypedDefault(a, defaultData) ? MStatus() : MStatus(MStatus::kInvalidParameter);
}

// ---------------------------------------------------------------------------------------------
// MFnMatrixAttribute, MFnMessageAttribute, MFnCompoundAttribute

MFnMatrixAttribute::MFnMatrixAttribute() {}
MFnMatrixAttribute::MFnMatrixAttribute(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnMatrixAttribute::~MFnMatrixAttribute() {}
MFn::Type MFnMatrixAttribute::type() const { return MFn::kMatrixAttribute; }

// The Type argument is not used, and the default is left as newly constructed.
MObject MFnMatrixAttribute::create(const MString& fullName, const MString& briefName, Type, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnMatrixAttribute::create", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    Attribute* a = standin::detail::newAttribute(AttrKind::Matrix, fromM(fullName), fromM(briefName));
    return created(*this, a, ReturnStatus);
}

// Reads the stored Value as a matrix. An identity default is stored as an empty Value; see
// setDefault.
MStatus MFnMatrixAttribute::getDefault(MMatrix& defaultValue) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    defaultValue = a->defaultValue.matrix();
    return MStatus();
}

MStatus MFnMatrixAttribute::setDefault(const MMatrix& defaultValue) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->locked) return MStatus::kFailure;
    // An identity matrix is stored as an empty Value, so it is indistinguishable from a default
    // that was never set.
    a->defaultValue = defaultValue == MMatrix::identity ? Value() : Value::ofMatrix(defaultValue);
    return MStatus();
}

MFnMessageAttribute::MFnMessageAttribute() {}
MFnMessageAttribute::MFnMessageAttribute(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnMessageAttribute::~MFnMessageAttribute() {}
MFn::Type MFnMessageAttribute::type() const { return MFn::kMessageAttribute; }

MObject MFnMessageAttribute::create(const MString& fullName, const MString& briefName, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnMessageAttribute::create", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    Attribute* a = standin::detail::newAttribute(AttrKind::Message, fromM(fullName), fromM(briefName));
    return created(*this, a, ReturnStatus);
}

MFnCompoundAttribute::MFnCompoundAttribute() {}
MFnCompoundAttribute::MFnCompoundAttribute(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnCompoundAttribute::~MFnCompoundAttribute() {}
MFn::Type MFnCompoundAttribute::type() const { return MFn::kCompoundAttribute; }

// The compound starts with no children, and addAttributeDuringInit refuses it until addChild has
// given it at least one.
MObject MFnCompoundAttribute::create(const MString& fullName, const MString& briefName, MStatus* ReturnStatus) {
    MStatus st;
    if (STANDIN_INJECT("MFnCompoundAttribute::create", &st)) return refused(*this, st, ReturnStatus);
    st = standin::detail::checkNames(fromM(fullName), fromM(briefName));
    if (!st) return refused(*this, st, ReturnStatus);
    Attribute* a = standin::detail::newAttribute(AttrKind::Compound, fromM(fullName), fromM(briefName));
    return created(*this, a, ReturnStatus);
}

// Only true compound attributes accept children, not numeric compounds, even though those can
// attach here through hasFn. The compound must also be unlocked and not yet added to a type.
MStatus MFnCompoundAttribute::addChild(const MObject& child) {
    Attribute* a = attachedAttr(*this, nullptr);
    if (!a) return standin::detail::notAttached();
    if (a->kind != AttrKind::Compound || a->locked || a->owner) return MStatus::kFailure;
    Attribute* c = standin::detail::attributeOf(child);
    // Refuses a child that is the compound itself, already has a parent, already belongs to a
    // type, or is an ancestor of the compound, which would form a cycle.
    if (!c || c == a || c->parent || c->owner || c->isAncestorOf(a)) return MStatus::kInvalidParameter;
    // Sibling clashes compare long with long and short with short; deeper clashes are caught by
    // addAttributeDuringInit.
    for (Attribute* x : a->children)
        if (x->longName == c->longName || x->shortName == c->shortName) return MStatus::kInvalidParameter;
    c->parent = a;
    // childIndex records the child's position, which matches where it is appended in children.
    c->childIndex = static_cast<unsigned>(a->children.size());
    a->children.push_back(c);
    return MStatus();
}

// Also counts the children of numeric compounds; an unattached set gives 0.
unsigned int MFnCompoundAttribute::numChildren(MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    return a ? static_cast<unsigned>(a->children.size()) : 0;
}

MObject MFnCompoundAttribute::child(unsigned int index, MStatus* s) const {
    Attribute* a = attachedAttr(*this, s);
    if (!a) return MObject();
    // An index past the last child sets kInvalidParameter and returns a null object.
    if (index >= a->children.size()) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return MObject();
    }
    return standin::detail::objectOf(a->children[index]);
}

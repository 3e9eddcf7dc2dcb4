#ifndef LAYERS_VERTEXRANGE_H
#define LAYERS_VERTEXRANGE_H
// The vertices an edit changed and what changed in them (changeType, bits of ChangeKind). A hull, not a
// set: adding vertices 3 and 9 gives 3..9. Empty: first 0xFFFFFFFF, last 0, length 0.

class VertexRange {
public:
    // What an edit changed; the bits of changeType and of every change report to the flattener.
    enum ChangeKind : unsigned {
        CHANGE_WEIGHTS = 1u,
        CHANGE_BLEND_WEIGHTS = 2u,
        CHANGE_ALL = CHANGE_WEIGHTS | CHANGE_BLEND_WEIGHTS
    };

    VertexRange() { reset(); }

    void reset() {
        first = 0xFFFFFFFFu;
        last = 0;
        length = 0;
        changeType = 0;
    }

    // 0..count-1; changeType stays.
    void setToAllVerts(unsigned count) {
        first = 0;
        last = count - 1;
        length = count;
    }

    void addVertex(unsigned vertex) {
        if (vertex < first) {
            first = vertex;
        }
        if (vertex > last) {
            last = vertex;
        }
        recalcLength();
    }

    void recalcLength() { length = last - first + 1; }

    bool empty() const { return length == 0; }

    // Hull of both ranges; changeType is not merged. The other range must not be empty.
    void expandWith(const VertexRange& other) {
        if (other.first < first) {
            first = other.first;
        }
        if (other.last > last) {
            last = other.last;
        }
        recalcLength();
    }

    bool isChangeType(unsigned bits) const { return (changeType & bits) != 0; }

    unsigned first;
    unsigned last;
    unsigned length;
    unsigned changeType;
};

#endif

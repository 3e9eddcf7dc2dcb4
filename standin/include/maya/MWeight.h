#ifndef STANDIN_MWEIGHT_H
#define STANDIN_MWEIGHT_H

#include <maya/MApiNamespace.h>

// A component's weight: how strongly it is influenced, and its seam weight.
class MWeight {
public:
    MWeight() : fInfluence(1.0f), fSeam(0.0f) {}
    explicit MWeight(float influence, float seam = 0.0f) : fInfluence(influence), fSeam(seam) {}

    float influence() const { return fInfluence; }
    float seam() const { return fSeam; }
    void setInfluence(float influence) { fInfluence = influence; }
    void setSeam(float seam) { fSeam = seam; }

private:
    float fInfluence;
    float fSeam;
};

#endif

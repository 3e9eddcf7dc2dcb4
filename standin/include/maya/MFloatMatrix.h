/*
 * Declares a 4x4 single-precision matrix, stored row-major in a public float array and used with
 * row vectors, so a point is transformed as p * M. Following the class comment, products compose
 * left to right, so in p * A * B the matrix A acts first. Element access reads the array directly.
 * Equality is offered either exact or within a tolerance, and the arithmetic operators come both
 * as value-returning and as in-place forms.
 */
#ifndef STANDIN_MFLOATMATRIX_H
#define STANDIN_MFLOATMATRIX_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <iosfwd>

// Default tolerance passed to isEquivalent.
#define MFloatMatrix_kTol 1.0e-5F

// A 4x4 transformation in single precision, for row vectors: p * M, translation in row 3, and
// p * A * B applies A first.
class MFloatMatrix {
public:
    // constexpr, so identity matrices can be built at compile time. Each inner brace is one row,
    // so row 3, which holds the translation, starts out as 0 0 0 1.
    constexpr MFloatMatrix()
        : matrix{{1.0f, 0.0f, 0.0f, 0.0f},
                 {0.0f, 1.0f, 0.0f, 0.0f},
                 {0.0f, 0.0f, 1.0f, 0.0f},
                 {0.0f, 0.0f, 0.0f, 1.0f}} {}
    explicit MFloatMatrix(const double m[4][4]);
    explicit MFloatMatrix(const float m[4][4]);

    MStatus get(double dest[4][4]) const;
    MStatus get(float dest[4][4]) const;

    // row and col must each be 0 to 3, because they index the array directly.
    float operator()(unsigned int row, unsigned int col) const { return matrix[row][col]; }
    float& operator()(unsigned int row, unsigned int col) { return matrix[row][col]; }
    const float* operator[](unsigned int row) const { return matrix[row]; }
    float* operator[](unsigned int row) { return matrix[row]; }

    MFloatMatrix transpose() const;
    MFloatMatrix& setToIdentity();
    MFloatMatrix& setToProduct(const MFloatMatrix& left, const MFloatMatrix& right);
    // A singular matrix gives a matrix of NaN.
    MFloatMatrix inverse() const;
    float det4x4() const;
    float det3x3() const;
    bool isEquivalent(const MFloatMatrix& other, float tolerance = MFloatMatrix_kTol) const;

    MFloatMatrix operator+(const MFloatMatrix& right) const;
    MFloatMatrix& operator+=(const MFloatMatrix& right);
    MFloatMatrix operator-(const MFloatMatrix& right) const;
    MFloatMatrix& operator-=(const MFloatMatrix& right);
    MFloatMatrix operator*(const MFloatMatrix& right) const;
    MFloatMatrix& operator*=(const MFloatMatrix& right);
    MFloatMatrix operator*(float s) const;
    MFloatMatrix& operator*=(float s);
    bool operator==(const MFloatMatrix& other) const;
    bool operator!=(const MFloatMatrix& other) const;

    float matrix[4][4];
};

// Lets the scalar come first, as in 2.0f * m.
MFloatMatrix operator*(float s, const MFloatMatrix& m);
std::ostream& operator<<(std::ostream& os, const MFloatMatrix& m);

#endif

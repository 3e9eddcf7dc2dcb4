/*
 * A 4x4 double matrix stored row by row in the public matrix field and built as the identity by
 * default. Operators add, subtract, multiply and scale it, and the class also offers transpose,
 * inverse, determinants and comparison within a tolerance. Because points are row vectors, a local
 * transform L under a parent P composes as L * P.
 */
#ifndef STANDIN_MMATRIX_H
#define STANDIN_MMATRIX_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <iosfwd>

// The default tolerance of isEquivalent.
#define MMatrix_kTol 1.0e-10

// A 4x4 transformation in double precision, for row vectors: p * M, translation in row 3, and
// p * A * B applies A first.
class MMatrix {
public:
    constexpr MMatrix()
        : matrix{{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}} {}
    explicit MMatrix(const double m[4][4]);
    explicit MMatrix(const float m[4][4]);

    MStatus get(double dest[4][4]) const;
    MStatus get(float dest[4][4]) const;

    // Neither indexing form checks bounds, so row and col must be 0 to 3.
    double operator()(unsigned int row, unsigned int col) const { return matrix[row][col]; }
    double& operator()(unsigned int row, unsigned int col) { return matrix[row][col]; }
    const double* operator[](unsigned int row) const { return matrix[row]; }
    double* operator[](unsigned int row) { return matrix[row]; }

    MMatrix transpose() const;
    MMatrix& setToIdentity();
    MMatrix& setToProduct(const MMatrix& left, const MMatrix& right);
    // A singular matrix gives a matrix of NaN.
    MMatrix inverse() const;
    double det4x4() const;
    double det3x3() const;
    bool isSingular() const;
    bool isEquivalent(const MMatrix& other, double tolerance = MMatrix_kTol) const;

    MMatrix operator+(const MMatrix& right) const;
    MMatrix& operator+=(const MMatrix& right);
    MMatrix operator-(const MMatrix& right) const;
    MMatrix& operator-=(const MMatrix& right);
    MMatrix operator*(const MMatrix& right) const;
    MMatrix& operator*=(const MMatrix& right);
    MMatrix operator*(double s) const;
    MMatrix& operator*=(double s);
    bool operator==(const MMatrix& other) const;
    bool operator!=(const MMatrix& other) const;

    static const MMatrix identity;

    // The field is public so callers can read or write elements directly; elements [3][0] to
    // [3][2] hold the translation.
    double matrix[4][4];
};

MMatrix operator*(double s, const MMatrix& m);
std::ostream& operator<<(std::ostream& os, const MMatrix& m);

#endif

// Small dense complex matrices for the layer recursions: 4×4 and 2×2 blocks of the P-SV and SH
// motion-stress vectors. Sizes are fixed at compile time; storage is row-major.
#pragma once

#include <array>
#include <complex>
#include <cstddef>

namespace korvex::fk {

using cplx = std::complex<double>;

template <std::size_t Rows, std::size_t Cols>
struct Matrix {
    std::array<cplx, Rows * Cols> v{};
    cplx& operator()(std::size_t r, std::size_t c) { return v[r * Cols + c]; }
    const cplx& operator()(std::size_t r, std::size_t c) const { return v[r * Cols + c]; }
};

template <std::size_t N>
Matrix<N, N> identity() {
    Matrix<N, N> m;
    for (std::size_t i = 0; i < N; ++i) m(i, i) = 1.0;
    return m;
}

template <std::size_t R, std::size_t K, std::size_t C>
Matrix<R, C> operator*(const Matrix<R, K>& a, const Matrix<K, C>& b) {
    Matrix<R, C> m;
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t j = 0; j < C; ++j) m(i, j) += a(i, k) * b(k, j);
    return m;
}

template <std::size_t R, std::size_t C>
Matrix<R, C> operator+(Matrix<R, C> a, const Matrix<R, C>& b) {
    for (std::size_t i = 0; i < R * C; ++i) a.v[i] += b.v[i];
    return a;
}

template <std::size_t R, std::size_t C>
Matrix<R, C> operator-(Matrix<R, C> a, const Matrix<R, C>& b) {
    for (std::size_t i = 0; i < R * C; ++i) a.v[i] -= b.v[i];
    return a;
}

// Solves a x = b by Gaussian elimination with partial pivoting. The systems here are continuity
// conditions between bounded eigenvector blocks, so pivoting suffices; a singular system (a
// wavenumber exactly on a pole of a lossless medium) yields non-finite values that the caller sees.
// The pivot is the largest squared modulus, the same order as the modulus without its square root
// (the elimination runs for every wavenumber and frequency of a table).
template <std::size_t N, std::size_t C>
Matrix<N, C> solve(Matrix<N, N> a, Matrix<N, C> b) {
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < N; ++r)
            if (std::norm(a(r, col)) > std::norm(a(pivot, col))) pivot = r;
        if (pivot != col) {
            for (std::size_t j = 0; j < N; ++j) std::swap(a(col, j), a(pivot, j));
            for (std::size_t j = 0; j < C; ++j) std::swap(b(col, j), b(pivot, j));
        }
        const cplx inverse = 1.0 / a(col, col);
        for (std::size_t r = col + 1; r < N; ++r) {
            const cplx factor = a(r, col) * inverse;
            if (factor == 0.0) continue;
            for (std::size_t j = col; j < N; ++j) a(r, j) -= factor * a(col, j);
            for (std::size_t j = 0; j < C; ++j) b(r, j) -= factor * b(col, j);
        }
    }
    Matrix<N, C> x;
    for (std::size_t r = N; r-- > 0;) {
        for (std::size_t j = 0; j < C; ++j) {
            cplx sum = b(r, j);
            for (std::size_t k = r + 1; k < N; ++k) sum -= a(r, k) * x(k, j);
            x(r, j) = sum / a(r, r);
        }
    }
    return x;
}

// The block [top; bottom] of two matrices with the same number of columns.
template <std::size_t R1, std::size_t R2, std::size_t C>
Matrix<R1 + R2, C> stacked(const Matrix<R1, C>& top, const Matrix<R2, C>& bottom) {
    Matrix<R1 + R2, C> m;
    for (std::size_t i = 0; i < R1; ++i)
        for (std::size_t j = 0; j < C; ++j) m(i, j) = top(i, j);
    for (std::size_t i = 0; i < R2; ++i)
        for (std::size_t j = 0; j < C; ++j) m(R1 + i, j) = bottom(i, j);
    return m;
}

// The block [left, right] of two matrices with the same number of rows.
template <std::size_t R, std::size_t C1, std::size_t C2>
Matrix<R, C1 + C2> beside(const Matrix<R, C1>& left, const Matrix<R, C2>& right) {
    Matrix<R, C1 + C2> m;
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C1; ++j) m(i, j) = left(i, j);
        for (std::size_t j = 0; j < C2; ++j) m(i, C1 + j) = right(i, j);
    }
    return m;
}

// The R×C block of a matrix whose top left element is (row, column).
template <std::size_t R, std::size_t C, std::size_t N, std::size_t M>
Matrix<R, C> block(const Matrix<N, M>& m, std::size_t row, std::size_t column) {
    Matrix<R, C> out;
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) out(i, j) = m(row + i, column + j);
    return out;
}

template <std::size_t R, std::size_t C>
Matrix<R, C> operator-(Matrix<R, C> m) {
    for (auto& x : m.v) x = -x;
    return m;
}

}  // namespace korvex::fk

#pragma once

#include <cstddef>

// The two double-precision LU routines of LAPACK (OpenBLAS, single-threaded),
// declared with the hidden length argument that Fortran passes for every
// character argument.
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t transLength);
}

#pragma once

#include <cstddef>

// The two single-precision LU routines of LAPACK (OpenBLAS, single-threaded),
// declared with the hidden length argument that Fortran passes for every
// character argument.
extern "C" {
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetrs_(const char* trans, const int* n, const int* nrhs, const float* a, const int* lda, const int* ipiv,
             float* b, const int* ldb, int* info, std::size_t transLength);
}

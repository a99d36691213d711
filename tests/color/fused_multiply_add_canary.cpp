// SPDX-License-Identifier: MIT
// Built with contraction on, so that the compiler fuses these multiply-adds, in scalar and in
// vector form: the module's disassembly check must find them here, or it could not find them in
// the module either.
void ScaledSums(double* sums, const double* a, const double* b, int count) {
  for (int i = 0; i < count; ++i) {
    sums[i] = sums[i] + a[i] * b[i];
  }
}

double ScaledSum(double sum, double a, double b) {
  return sum + a * b;
}

// Breaks a precondition of the list, as the module guide does, so that the test can compare what
// the process prints with the guide's text.
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

int main() {
  ZYMListValZYMIMmiMechanicalFeature_var features;
  features[0]; // position 0 is outside every list: a fatal error, which aborts
  return 0;
}

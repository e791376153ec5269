// A library that claims to be the interface library by its marker but exports none of its
// constants: the host must refuse it before it touches any of them.
extern "C" __attribute__((visibility("default"))) int QUENDRIX_BRX2_INTERNAL_ZYMTarnelIfc() {
  return 1;
}

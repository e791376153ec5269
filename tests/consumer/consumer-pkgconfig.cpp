// Built with pkg-config's flags alone: the headers are found and the libraries link and load.
#include "ZYMIMmiViewServices.h"
#include "ZYMTarnelIfcConstants.h"

#include <cstdio>
#include <cstring>

int main() {
  const bool named = std::strcmp(ZYMIMmiViewServices::ClassName(), "ZYMIMmiViewServices") == 0;
  const bool key = MfKeySeparator.IsEqual("+") == 1;
  std::printf("ClassName %s, MfKeySeparator %s\n", named ? "ok" : "FAILED", key ? "ok" : "FAILED");
  return named && key ? 0 : 1;
}

// Entry of the installer: prints its name and ends with 0.
#include <cstdio>

int main() {
  std::puts("vokinst: installer");
  return 0;
}

// Entry of the installer. The install flow is wired in as its pieces land.
#include <cstdio>

int main() {
  std::puts("vokinst: installer");
  return 0;
}

// A C++ program that only starts and exits: the floor the process benchmark compares kalvo with.
// Built twice: as it is, which needs the C library alone, and with KALVO_WITH_STREAMS, which
// touches the standard streams and so also loads and starts the C++ standard library, as kalvo
// does.
#ifdef KALVO_WITH_STREAMS
#include <iostream>
#endif

int main() {
#ifdef KALVO_WITH_STREAMS
  std::cout.flush();
#endif
  return 0;
}

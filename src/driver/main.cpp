// KALVO: diffusion- and dissolution-limited conversion in a spray dryer absorber, one operating
// point per run, as a console dialog.
#include <iostream>

#include "driver/run.h"

int main() {
  std::ios::sync_with_stdio(false);
  return kalvo::MAIN(std::cin, std::cout, std::cerr);
}

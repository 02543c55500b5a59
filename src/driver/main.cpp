// KALVO: diffusion- and dissolution-limited conversion in a spray dryer absorber, one operating
// point per run, as a console dialog.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string_view>
#include <vector>

#include "driver/console.h"
#include "driver/run.h"

int main(int argc, char **argv) {
  // A pipe whose reader has gone is a failed write that the run reports, not a signal that ends it
  // without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  kalvo::DescriptorOutput buffer(STDOUT_FILENO);
  std::ostream out(&buffer);
  return kalvo::program(args, std::cin, out, std::cerr);
}

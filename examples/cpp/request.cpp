// A design question as every face asks it, through the installed library: the stoichiometric
// ratio for 70 % SO2 removal at three droplet sizes, as a study request, checked and run.
#include <cstdio>

#include "kalvo/kalvo.h"

int main() {
  kalvo::StudyRequest request;
  request.inputs = {{"tgin", 150}, {"tgout", 70},    {"h2o", 10},
                    {"so2", 1000}, {"frecir", 0.2f}, {"bsorb", 0.5f}};
  request.vary = {kalvo::readAxis("diam", "40:60:3")};
  request.target = kalvo::QuantityValue{"so2_removal", 70};
  request.solve = kalvo::Bracket{"sr", 0.5f, 6};

  // One check holds every rule between the parts; a refusal names the part, the input and the
  // rule in its fields, for a program to point at them in its own words.
  kalvo::StudyRequest twice = request;
  twice.inputs.push_back({"sr", 1.5f});
  try {
    twice.check();
  } catch (const kalvo::RequestError &e) {
    std::printf("refused: %s (input %s, %s)\n", e.what(), e.input().c_str(),
                e.part() == kalvo::RequestPart::solve ? "the input solved for" : "another part");
  }

  const kalvo::StudyRun run(request); // checks it, and sets its study up
  run.study().run(0, [](size_t, const kalvo::Report &r) {
    std::printf("diam %g micro m: sr %s for %.2f %% SO2 removal (%s)\n", *kalvo::valueOf(r, "diam"),
                kalvo::shortestDecimal(*kalvo::valueOf(r, "sr")).c_str(), *kalvo::valueOf(r, "so2_removal"),
                r.state().c_str());
  });
}

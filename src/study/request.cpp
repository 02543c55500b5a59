// The study request: the one check of the rules between its parts, what it computes and what that
// costs, and the numbers and axes a face reads as text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kalvo/kalvo.h"
#include "kalvo/request.h"
#include "study/columns.h"
#include "study/logs.h"
#include "text/freeform.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

RequestError::RequestError(const std::string &why, RequestRule rule, RequestPart part, RequestPart other,
                           std::string input, std::string name)
    : InputError(why, std::move(input)), rule_(rule), part_(part), other_(other), name_(std::move(name)) {}

namespace {

using Rule = RequestRule;
using Part = RequestPart;

/// How a rule names a tornado or samples, the studies of one point.
const char *onePoint(bool tornado) {
  return tornado ? "a tornado" : "samples";
}

/// Whether the input called `key` goes with no spray: diam, for which the spray stands, and the
/// inputs of a spray, which it gives (those of its own form) or contradicts (those of the other).
bool notWithSpray(std::string_view key) {
  // The comparison is exact, so only these five keys, spelled just so, are kept from beside a
  // spray.
  return key == "diam" || key == "spray_d63" || key == "spray_n" || key == "spray_d50" ||
         key == "spray_sigma";
}

/// The refusal of the input `key` in the part `part` (with `how` it is there: "given", "varied", ...)
/// beside a spray; `column` names a column of the cases.
RequestError withSpray(const std::string &key, Part part, const char *how, std::string column = {}) {
  // The error is returned rather than thrown, so each caller writes throw withSpray(...). The
  // spray is the part blamed and `part` is the other, so every clash is reported against the
  // spray. `column` goes in as the name that the error carries.
  return RequestError(key + " cannot be " + how + " with a spray: " +
                          (key == "diam" ? "the spray's sizes stand in place of the one diameter"
                                         : "the spray gives the two numbers of its form"),
                      Rule::not_with, Part::spray, part, key, std::move(column));
}

/// The rules of a spray: text that setSpray reads, and neither diam nor an input of a spray in any
/// other part.
void checkSpray(const StudyRequest &r) {
  // Empty spray text stands for no spray: nothing is read, and no input elsewhere is refused on
  // its account.
  if (r.spray.empty())
    return;
  try {
    // The spray is set into a throwaway Inputs: only whether setSpray reads the text matters here,
    // since base() sets it again on the inputs actually computed.
    Inputs scratch;
    setSpray(scratch, r.spray);
  } catch (const InputError &e) {
    // The reader's reason and the input it named are kept; the refusal is blamed on the spray
    // part.
    throw RequestError(e.what(), Rule::refused, Part::spray, Part::none, e.input());
  }
  // The parts are walked in a fixed order: given, varied, solved for, fitted, uncertain, tornado.
  // Of several clashes, the first in that order is the one reported.
  for (const InputValue &i : r.inputs)
    if (notWithSpray(i.key))
      throw withSpray(i.key, Part::input, "given");
  for (const Axis &a : r.vary)
    if (notWithSpray(a.key))
      throw withSpray(a.key, Part::vary, "varied");
  if (r.solve && notWithSpray(r.solve->input))
    throw withSpray(r.solve->input, Part::solve, "solved for");
  for (const FitInput &f : r.fit)
    if (notWithSpray(f.key))
      throw withSpray(f.key, Part::fit, "fitted");
  for (const UncertainInput &u : r.uncertain)
    if (notWithSpray(u.key))
      throw withSpray(u.key, Part::uncertain, "uncertain");
  for (const SensitivityInput &t : r.sensitivity)
    if (notWithSpray(t.key))
      throw withSpray(t.key, Part::sensitivity, "swung in a tornado");
}

/// The check of the rows' columns against the other parts: a column that names an input given or
/// fitted, or one that goes with no spray, two columns of one input, the measured column missing or
/// an input's, a column the map, the time, a steady rule or a condition names missing.
void checkColumns(const StudyRequest &r) {
  // check() calls this only when case_rows is set, so the dereference has a sheet behind it.
  const CaseSheet &sheet = *r.case_rows;
  // The callback runs for each column that sheetColumns matches to an input key, with the column's
  // index. Throwing from it refuses the whole sheet at the first offending column, named as it is
  // written in the sheet.
  const SheetColumns columns = sheetColumns(sheet.names(), r, [&](size_t c, const std::string &key) {
    if (!r.spray.empty() && notWithSpray(key))
      throw withSpray(key, Part::cases, "a column of the cases", sheet.names()[c]);
    if (r.given(key))
      throw RequestError(key + " is both a column of the cases and given", Rule::both, Part::cases,
                         Part::input, key, sheet.names()[c]);
    for (const FitInput &f : r.fit)
      if (f.key == key)
        throw RequestError(key + " is both a column of the cases and fitted", Rule::both, Part::cases,
                           Part::fit, key, sheet.names()[c]);
  });
  // SheetColumns::none as the measured index means no column of the sheet carries the measured
  // column's name.
  if (r.measured && columns.measured == SheetColumns::none)
    throw RequestError("no column is called '" + printable(r.measured->column) + "'", Rule::no_column,
                       Part::measured, Part::none, {}, r.measured->column);
  // A measured column that is also read as an input would feed its own prediction, so it is
  // refused.
  if (r.measured && columns.measuredIsInput)
    throw RequestError("the measured column '" + printable(sheet.names()[columns.measured]) + "' is an input",
                       Rule::column_input, Part::measured, Part::none, {}, sheet.names()[columns.measured]);
}

/// The rules of prices and of an optimum: prices that checkPrices takes, with their currency; an
/// objective and limits on quantities the point computes (the parts of the inputs given and free,
/// the cost with prices and a flow); free inputs once each, none given or varied, real inputs whose
/// bounds lie in order within their hard range; an optimum alone, of one point.
void checkOptimum(const StudyRequest &r) {
  // A currency without prices is refused before the prices themselves are checked.
  if (!r.currency.empty() && r.prices.empty())
    throw RequestError("a currency goes with prices: --price ITEM=VALUE", Rule::needs, Part::currency,
                       Part::price);
  if (!r.prices.empty()) {
    try {
      // pricing() is not empty here, because it returns nullopt only when prices is empty.
      checkPrices(*r.pricing());
    } catch (const InputError &e) {
      // With no currency, any refusal of the prices is reported as a currency that is needed.
      if (r.currency.empty())
        throw RequestError(e.what(), Rule::needs, Part::price, Part::currency, e.input());
      // With a currency, an error naming no input is blamed on the currency and one naming an
      // input on the price.
      throw RequestError(e.what(), Rule::refused, e.input().empty() ? Part::currency : Part::price,
                         Part::none, e.input());
    }
  }
  // Without an objective, free inputs and limits each have nothing to serve; the rest of this
  // function runs only for an optimum.
  if (!r.objective) {
    if (!r.free.empty())
      throw RequestError("free inputs need a quantity to make least or most", Rule::needs, Part::free,
                         Part::objective, r.free.front().key);
    if (!r.limits.empty())
      throw RequestError("limits go with an optimum: a quantity to make least or most", Rule::needs,
                         Part::limit, Part::objective, {}, r.limits.front().quantity);
    return;
  }
  // The clash of free and varied is tested before the table below, which refuses varied inputs too
  // but without naming the input.
  for (const FreeInput &f : r.free)
    for (const Axis &a : r.vary)
      if (a.key == f.key)
        throw RequestError(f.key + " is both free and varied", Rule::both, Part::free, Part::vary, f.key);
  // An optimum is of one point: no axis, rows, design target, fit, tornado or samples beside it.
  const struct {
    // Each entry gives whether the part is present, the part blamed and its name in the reason.
    // The table's order decides which of several is reported.
    bool given;
    Part part;
    const char *what;
  } others[] = {
      {!r.vary.empty(), Part::vary, "varied inputs"},
      {r.cases, Part::cases, "rows of cases"},
      {r.target.has_value() || r.solve.has_value(), r.solve ? Part::solve : Part::target, "a design target"},
      {r.sensitivity_all || r.sensitivity_plant || !r.sensitivity.empty(), Part::sensitivity, "a tornado"},
      {r.drawn(), Part::uncertain, "uncertain inputs"},
      {r.chart, Part::chart, "a chart"}};
  for (const auto &o : others)
    if (o.given)
      throw RequestError(std::string(o.what) + " cannot go with an optimum: it is of one point",
                         Rule::not_with, o.part, Part::objective);
  // The objective's name is looked up only after an optimum is known to be alone.
  if (findQuantity(r.objective->quantity) == nullptr)
    throw RequestError("no quantity is called '" + printable(r.objective->quantity) + "'", Rule::unknown,
                       Part::objective, Part::none, {}, r.objective->quantity);
  if (r.free.empty())
    throw RequestError("an optimum needs at least one free input, with its bounds", Rule::needs,
                       Part::objective, Part::free);
  // A curve counts whether it is given inline or as a file.
  const bool withCurve = r.curve || !r.curve_file.empty();
  for (size_t f = 0; f < r.free.size(); ++f) {
    const FreeInput &in = r.free[f];
    const InputInfo *info = findInput(in.key);
    if (info == nullptr)
      throw RequestError("no input is called '" + printable(in.key) + "'", Rule::unknown, Part::free,
                         Part::none, {}, in.key);
    // Each free key is compared only with the earlier ones, so the second occurrence is the one
    // reported.
    for (size_t g = 0; g < f; ++g)
      if (r.free[g].key == in.key)
        throw RequestError(in.key + " is free twice", Rule::twice, Part::free, Part::none, in.key);
    if (r.given(in.key))
      throw RequestError(in.key + " is both fixed and free", Rule::both, Part::free, Part::input, in.key);
    if (!r.spray.empty() && notWithSpray(in.key))
      throw withSpray(in.key, Part::free, "free");
    // The search in optimum.cpp moves each free input continuously between its bounds, so a
    // whole-number input has no place in it.
    if (info->integer)
      throw RequestError(in.key + " takes whole numbers: an optimum chooses among real inputs", Rule::refused,
                         Part::free, Part::none, in.key);
    if (info->hygroscopic && !withCurve)
      throw RequestError("a free " + in.key + " needs a desorption curve (the hygroscopic case)", Rule::needs,
                         Part::free, Part::curve, in.key);
    // Written as !(low < high), so equal bounds such as 5:5 are refused, and so is a NaN at either
    // end.
    if (!(in.low < in.high))
      throw RequestError("the bounds of " + in.key + " must be in order, low below high (" +
                             shortestDecimal(in.low, true) + ":" + shortestDecimal(in.high, true) + ")",
                         Rule::refused, Part::free, Part::none, in.key);
    // Both ends go through checkInput; only not_physical refuses, and any other standing passes.
    // The search maps 0..1 onto these bounds and clamps to them, so every point it computes lies
    // between them.
    for (const float end : {in.low, in.high})
      if (const InputCheck c = checkInput(in.key, end); c.standing == Standing::not_physical)
        throw RequestError("the bound " + shortestDecimal(end, true) + " of " + in.key + ": " + c.message,
                           Rule::refused, Part::free, Part::none, in.key);
  }
  // The parts the point computes: those of the inputs given and free, the cost with prices and a flow.
  PointParts parts;
  // The core part is never set here. Any other part is set when one of its inputs is given or
  // free; for example, a given plant input sets PointPart::plant.
  for (const InputInfo &i : kalvo::inputs())
    if (i.part != PointPart::core &&
        (r.given(i.key) ||
         std::any_of(r.free.begin(), r.free.end(), [&](const FreeInput &f) { return f.key == i.key; })))
      parts.set(static_cast<size_t>(i.part));
  if (!r.spray.empty())
    parts.set(static_cast<size_t>(PointPart::spray));
  // Cost is computed only when there are prices and a plant part to price, matching "the cost with
  // prices and a flow".
  if (!r.prices.empty() && parts.test(static_cast<size_t>(PointPart::plant)))
    parts.set(static_cast<size_t>(PointPart::cost));
  try {
    // checkQuantity refuses a quantity that the set parts do not compute. The refusal is blamed on
    // the objective, with the inputs as the part that lacks it.
    checkQuantity(r.objective->quantity, parts);
  } catch (const InputError &e) {
    throw RequestError(e.what(), Rule::needs, Part::objective, Part::input, {}, r.objective->quantity);
  }
  for (const QuantityValue &l : r.limits) {
    if (findQuantity(l.quantity) == nullptr)
      throw RequestError("no quantity is called '" + printable(l.quantity) + "'", Rule::unknown, Part::limit,
                         Part::none, {}, l.quantity);
    // An = limit gives no direction to meet it in. A non-finite value would make the relative
    // shortfall in Search::shortfall meaningless.
    if (l.comparison == Comparison::equals || !std::isfinite(l.value))
      throw RequestError("a limit takes " + l.quantity + "<=VALUE or " + l.quantity +
                             ">=VALUE, a number: the direction it must be met in",
                         Rule::direction, Part::limit, Part::none, {}, l.quantity);
    try {
      // Each limit is checked against the same parts as the objective.
      checkQuantity(l.quantity, parts);
    } catch (const InputError &e) {
      throw RequestError(e.what(), Rule::needs, Part::limit, Part::input, {}, l.quantity);
    }
  }
}

} // namespace

bool StudyRequest::given(std::string_view key) const {
  // Exact key match over the given inputs, in linear time.
  return std::any_of(inputs.begin(), inputs.end(), [&](const InputValue &i) { return i.key == key; });
}

// No checks are made here: the first kind that is set wins, in the order objective, tornado,
// confidence, samples, cases, points. check() refuses most mixtures of them.
StudyKind StudyRequest::kind() const {
  if (objective)
    return StudyKind::optimum;
  if (sensitivity_all || sensitivity_plant || !sensitivity.empty())
    return StudyKind::tornado;
  // A confidence is tested before drawn() because a guarantee always has uncertain inputs (check()
  // requires them). Testing drawn first would turn every guarantee into samples.
  if (confidence)
    return StudyKind::guarantee;
  if (drawn())
    return StudyKind::samples;
  // Without rows, the request is a grid of its varied inputs, or a single point when none vary.
  return cases ? StudyKind::cases : StudyKind::points;
}

// The first rule broken throws. The order is each part alone, axes, spray, one-point studies,
// guarantee, design target, cases, chart, and then logs, optimum and columns. That order fixes
// which refusal a request with several faults gets.
void StudyRequest::check() const {
  // Each part alone: a name that is none, an input given twice.
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Each key must be known and is compared only with the ones before it.
    if (findInput(inputs[i].key) == nullptr)
      throw RequestError("no input is called '" + printable(inputs[i].key) + "'", Rule::unknown, Part::input,
                         Part::none, {}, inputs[i].key);
    for (size_t j = 0; j < i; ++j)
      if (inputs[j].key == inputs[i].key)
        throw RequestError(inputs[i].key + " is given twice", Rule::twice, Part::input, Part::none,
                           inputs[i].key);
  }
  // y may name a quantity or an input here. The studies of one point narrow it to a quantity
  // further down, and an empty y leaves the choice to chartKey.
  if (!y.empty() && findQuantity(y) == nullptr && findInput(y) == nullptr)
    throw RequestError("no quantity or input is called '" + printable(y) + "'", Rule::unknown, Part::y,
                       Part::none, {}, y);

  // The axes: each input once, none also given, at most two, a hygroscopic one with a curve.
  for (size_t a = 0; a < vary.size(); ++a) {
    const std::string &key = vary[a].key;
    // Unknown or repeated keys are caught in this loop before the count is tested, so they are
    // reported ahead of too many axes.
    if (findInput(key) == nullptr)
      throw RequestError("no input is called '" + printable(key) + "'", Rule::unknown, Part::vary, Part::none,
                         {}, key);
    for (size_t b = 0; b < a; ++b)
      if (vary[b].key == key)
        throw RequestError(key + " is varied twice", Rule::twice, Part::vary, Part::none, key);
    if (given(key))
      throw RequestError(key + " is both fixed and varied", Rule::both, Part::vary, Part::input, key);
  }
  // The third axis's key is the one named as too many.
  if (vary.size() > 2)
    throw RequestError("at most two inputs can vary", Rule::too_many, Part::vary, Part::none, vary[2].key);
  const bool withCurve = curve || !curve_file.empty();
  // findInput cannot return null here: the loop above refused every unknown key.
  for (const Axis &a : vary)
    if (findInput(a.key)->hygroscopic && !withCurve)
      throw RequestError("varying " + a.key + " needs a desorption curve (the hygroscopic case)", Rule::needs,
                         Part::vary, Part::curve, a.key);
  // A hygroscopic input that is given fixed needs the curve just as a varied one does.
  for (const InputInfo &i : kalvo::inputs())
    if (i.hygroscopic && given(i.key) && !withCurve)
      throw RequestError(std::string(i.key) + " needs a desorption curve (the hygroscopic case)", Rule::needs,
                         Part::input, Part::curve, std::string(i.key));
  // The spray is checked only after every input key of the other parts is known to exist.
  checkSpray(*this);

  // A tornado or samples are of one point: no axis, no rows, no design target.
  const bool tornado = sensitivity_all || sensitivity_plant || !sensitivity.empty();
  const bool drawn = this->drawn();
  const bool guarantee = confidence.has_value();
  // This is the part blamed when varied inputs, rows or a solve clash with a study of one point.
  const Part onePart = tornado ? Part::sensitivity : Part::uncertain;
  if (tornado && drawn)
    throw RequestError("a tornado and samples cannot go together: run one, then the other", Rule::not_with,
                       Part::sensitivity, Part::uncertain);
  // The fit file is checked by itself first, and then its keys are checked against the given and
  // uncertain inputs, each key in turn.
  if (uncertain_from) {
    try {
      uncertain_from->check();
    } catch (const InputError &e) {
      throw RequestError(e.what(), Rule::refused, Part::uncertain_from, Part::none, e.input());
    }
    for (const std::string &key : uncertain_from->keys) {
      if (given(key))
        throw RequestError(key + " is both fixed and drawn from the fit file", Rule::both,
                           Part::uncertain_from, Part::input, key);
      for (const UncertainInput &u : uncertain)
        if (u.key == key)
          throw RequestError(key + " is both uncertain and drawn from the fit file", Rule::both,
                             Part::uncertain_from, Part::uncertain, key);
    }
  }
  // A guarantee: a design target met with a confidence over the samples, at every point of a grid.
  if (guarantee) {
    // Written negated, so NaN is refused along with 0 and 1; 0.95 passes.
    if (!(*confidence > 0.0f && *confidence < 1.0f))
      throw RequestError("the confidence must lie between 0 and 1, both excluded (0.95 for 95 %)",
                         Rule::refused, Part::confidence);
    // The guarantee's needs are tested in order: samples, then the solve, then the target.
    if (!drawn)
      throw RequestError("a confidence needs uncertain inputs: the probability is over their samples",
                         Rule::needs, Part::confidence, Part::uncertain);
    if (!solve)
      throw RequestError("a confidence needs the input solved for and its bracket", Rule::needs,
                         Part::confidence, Part::solve);
    if (!target)
      throw RequestError("a confidence needs a target with its direction, QUANTITY<=VALUE or QUANTITY>=VALUE",
                         Rule::needs, Part::confidence, Part::target);
    if (keep_samples)
      throw RequestError("the samples' rows go with a Monte Carlo run; a confidence tries many values of " +
                             solve->input,
                         Rule::not_with, Part::keep_samples, Part::confidence);
    if (!y.empty())
      throw RequestError("with a confidence the chart draws the input solved for", Rule::not_with, Part::y,
                         Part::confidence, y);
  }
  // A guarantee is left out because it runs over a grid (cost() multiplies its axes), so varied
  // inputs go with it; plain samples and a tornado refuse them.
  if ((tornado || (drawn && !guarantee)) && !vary.empty())
    throw RequestError(std::string("varied inputs cannot go with ") + onePoint(tornado) +
                           ": it is of one point",
                       Rule::not_with, Part::vary, onePart, vary[0].key);
  // Rows are refused with every drawn study, guarantees included.
  if ((tornado || drawn) && cases)
    throw RequestError(std::string("rows of cases cannot go with ") + onePoint(tornado) +
                           ": it is of one point",
                       Rule::not_with, Part::cases, onePart);
  // A guarantee needs its solve (tested above); only plain samples and a tornado refuse one.
  if ((tornado || (drawn && !guarantee)) && solve)
    throw RequestError(std::string("an input solved for cannot go with ") + onePoint(tornado), Rule::not_with,
                       Part::solve, onePart, solve->input);
  if (tornado && (target || tolerance))
    throw RequestError(
        "a target cannot go with a tornado (with samples it asks the probability of reaching it)",
        Rule::not_with, target ? Part::target : Part::tolerance, Part::sensitivity);
  if (sensitivity_all && !sensitivity.empty())
    throw RequestError("every real input of a tornado goes alone: no input besides", Rule::alone,
                       Part::sensitivity, Part::none, sensitivity.front().key);
  // When the list is empty, the clash must be with sensitivity_all, so "all" is named.
  if (sensitivity_plant && (sensitivity_all || !sensitivity.empty()))
    throw RequestError("the inputs of a plant's tornado go alone: no input besides", Rule::alone,
                       Part::sensitivity, Part::none, sensitivity.empty() ? "all" : sensitivity.front().key);
  const struct {
    bool given;
    Part part;
    const char *what;
  } ofSamples[] = {{seed.has_value(), Part::seed, "the seed"},
                   {samples.has_value(), Part::samples, "the number of samples"},
                   {keep_samples, Part::keep_samples, "the samples' rows"}};
  // The seed, the count and the rows kept all belong to sampling, so each one needs uncertain
  // inputs.
  for (const auto &s : ofSamples)
    if (s.given && !drawn)
      throw RequestError(std::string(s.what) + " needs uncertain inputs", Rule::needs, s.part,
                         Part::uncertain);
  if (drawn) {
    for (const UncertainInput &u : uncertain)
      if (given(u.key))
        throw RequestError(u.key + " is both fixed and uncertain", Rule::both, Part::uncertain, Part::input,
                           u.key);
    // A tolerance belongs to the plain design target, which a drawn request never has
    // (designTarget() returns nullopt for it).
    if (tolerance)
      throw RequestError("a tolerance goes only with a design target", Rule::not_with, Part::tolerance,
                         Part::uncertain);
  }
  // solve and target are both present here, since a guarantee without either was refused above.
  if (guarantee) {
    if (given(solve->input))
      throw RequestError(solve->input + " is both fixed and solved for", Rule::both, Part::solve, Part::input,
                         solve->input);
    for (const UncertainInput &u : uncertain)
      if (u.key == solve->input)
        throw RequestError(solve->input + " is both solved for and uncertain", Rule::both, Part::solve,
                           Part::uncertain, solve->input);
    if (uncertain_from)
      for (const std::string &key : uncertain_from->keys)
        if (key == solve->input)
          throw RequestError(key + " is both solved for and drawn from the fit file", Rule::both, Part::solve,
                             Part::uncertain_from, key);
    // An unknown quantity is not refused here; the check of a drawn target further down refuses
    // it.
    if (findQuantity(target->quantity) != nullptr)
      try {
        checkTarget(Target{target->quantity, target->value, solve->input, solve->low, solve->high});
      } catch (const InputError &e) {
        throw RequestError(e.what(), Rule::refused, Part::solve, Part::none, e.input());
      }
  }
  // An input as y passes the first check of y but not this one, for a tornado or samples.
  if ((tornado || drawn) && !y.empty() && findQuantity(y) == nullptr)
    throw RequestError(y + " is an input; " + (tornado ? "a tornado shows" : "the samples' chart draws") +
                           " a quantity",
                       Rule::not_quantity, Part::y, onePart, y);

  // A design target: the quantity and its value, the input solved for and its bracket.
  if (!drawn && (target || solve || tolerance)) {
    // Outside drawn studies, any one of target, solve or tolerance needs both target and solve.
    if (!target)
      throw RequestError(std::string(solve ? "the input solved for" : "a tolerance") +
                             " needs a target: the quantity and the value it must take",
                         Rule::needs, solve ? Part::solve : Part::tolerance, Part::target);
    if (!solve)
      throw RequestError("a target needs the input solved for and its bracket", Rule::needs, Part::target,
                         Part::solve);
    if (given(solve->input))
      throw RequestError(solve->input + " is both fixed and solved for", Rule::both, Part::solve, Part::input,
                         solve->input);
    if (findQuantity(target->quantity) == nullptr)
      throw RequestError("no quantity is called '" + printable(target->quantity) + "'", Rule::unknown,
                         Part::target, Part::none, {}, target->quantity);
    // A direction is of a probability; a plain design target needs the exact value. For example,
    // so2_removal>=0.9 is refused here.
    if (target->comparison != Comparison::equals)
      throw RequestError("a design target takes " + target->quantity +
                             "=VALUE, the value the quantity must take; a direction (" +
                             quantityValueText(*target) + ") is of a probability, with uncertain inputs",
                         Rule::direction, Part::target, Part::solve, {}, target->quantity);
    // Written negated, so 0, negative numbers, NaN and infinity are all refused.
    if (tolerance && !(*tolerance > 0.0f && std::isfinite(*tolerance)))
      throw RequestError("the tolerance must be a number above 0", Rule::refused, Part::tolerance);
    try {
      // designTarget() is non-empty here: target and solve are set and nothing is drawn.
      checkTarget(*designTarget());
    } catch (const InputError &e) {
      throw RequestError(e.what(), Rule::refused, Part::solve, Part::none, e.input());
    }
  }
  if (drawn && target && findQuantity(target->quantity) == nullptr)
    throw RequestError("no quantity is called '" + printable(target->quantity) + "'", Rule::unknown,
                       Part::target, Part::none, {}, target->quantity);
  // With samples, = is read by probabilityComparison, which refuses it on a quantity that is
  // better lower.
  if (drawn && target) {
    try {
      (void)probabilityComparison(*target);
    } catch (const InputError &e) {
      throw RequestError(e.what(), Rule::direction, Part::target, Part::uncertain, {}, target->quantity);
    }
  }

  // Rows of cases, the quantity measured in them and the inputs fitted to it.
  if (cases && !vary.empty())
    throw RequestError("rows of cases give the operating points; they cannot go with varied inputs",
                       Rule::not_with, Part::cases, Part::vary, vary[0].key);
  // Whichever of fit or measured is present is named; the fit is preferred when both are.
  if (!cases && (!fit.empty() || measured))
    throw RequestError(std::string(fit.empty() ? "a measured quantity" : "a fit") +
                           " needs rows of cases, with the measured values",
                       Rule::needs, fit.empty() ? Part::measured : Part::fit, Part::cases);
  if (measured && findQuantity(measured->quantity) == nullptr)
    throw RequestError("no quantity is called '" + printable(measured->quantity) + "'", Rule::unknown,
                       Part::measured, Part::none, {}, measured->quantity);
  if (parity_band && !measured)
    throw RequestError("the band of the parity chart needs the quantity measured and its column", Rule::needs,
                       Part::parity_band, Part::measured);
  // Written negated, so NaN is refused; 0 is allowed. Without a band, parityBand() gives 2.
  if (parity_band && !(*parity_band >= 0 && std::isfinite(*parity_band)))
    throw RequestError("'" + shortestDecimal(*parity_band) + "' is not a number from 0 on", Rule::refused,
                       Part::parity_band);
  if (!fit.empty()) {
    if (!measured)
      throw RequestError("a fit needs the quantity measured and its column", Rule::needs, Part::fit,
                         Part::measured);
    // The third fitted key is the one named.
    if (fit.size() > 2)
      throw RequestError("at most two inputs can be fitted", Rule::too_many, Part::fit, Part::none,
                         fit[2].key);
    // With at most two entries, one comparison finds any duplicate.
    if (fit.size() == 2 && fit[0].key == fit[1].key)
      throw RequestError(fit[0].key + " is fitted twice", Rule::twice, Part::fit, Part::none, fit[0].key);
    if (target)
      throw RequestError("a fit cannot go with a design target", Rule::not_with, Part::fit, Part::target);
    for (const FitInput &f : fit) {
      if (given(f.key))
        throw RequestError(f.key + " is both fixed and fitted", Rule::both, Part::fit, Part::input, f.key);
      try {
        // The refusal carries the fitted key as its input, whatever checkFitInput named.
        checkFitInput(f);
      } catch (const InputError &e) {
        throw RequestError(e.what(), Rule::refused, Part::fit, Part::none, f.key);
      }
    }
  }

  // The chart: something to draw.
  if (cases && !y.empty())
    throw RequestError("what a chart draws is chosen for varied inputs; the chart of cases is measured "
                       "against predicted",
                       Rule::not_with, Part::y, Part::cases, y);
  if (chart && cases && !measured)
    throw RequestError("the chart of cases draws measured against predicted: it needs the quantity measured",
                       Rule::needs, Part::chart, Part::measured);
  if (fit_out && fit.empty())
    throw RequestError("a fit file is written by a calibration: it needs inputs fitted", Rule::needs,
                       Part::fit_out, Part::fit);
  // The chart of a confidence needs a varied input as its horizontal axis.
  if (chart && guarantee && vary.empty())
    throw RequestError(
        "the chart of a confidence draws the input solved for against a varied input: it needs "
        "one",
        Rule::needs, Part::chart, Part::vary);
  // Each kind of chart listed here has something to draw; a chart with none of them is refused.
  if (chart && vary.empty() && !cases && !tornado && !drawn)
    throw RequestError(
        "a chart needs at least one varied input to draw (or cases with a measured quantity, a "
        "tornado or samples)",
        Rule::needs, Part::chart, Part::vary);

  // These three checks run last, so every rule above has been met before them. The columns are
  // checked only when the rows were read.
  checkLogParts(*this);
  checkOptimum(*this);
  if (case_rows)
    checkColumns(*this);
}

std::optional<Prices> StudyRequest::pricing() const {
  if (prices.empty())
    return std::nullopt;
  // The currency may be empty here; checkOptimum refuses it only when it stands without prices.
  return Prices{prices, currency};
}

// The given inputs are set first and the spray after them, and the curve is copied as it stands.
// check() refuses inputs that clash with a spray.
Inputs StudyRequest::base() const {
  Inputs in;
  for (const InputValue &i : inputs)
    setInput(in, i.key, i.value);
  if (!spray.empty())
    setSpray(in, spray);
  in.curve = curve;
  return in;
}

// Sampling's own defaults stay for the seed and the count when the request gives neither.
Sampling StudyRequest::sampling() const {
  Sampling s;
  s.inputs = uncertain;
  s.joint = uncertain_from;
  if (seed)
    s.seed = *seed;
  if (samples)
    s.samples = *samples;
  return s;
}

float StudyRequest::parityBand() const {
  return parity_band.value_or(2.0f);
}

// A drawn request turns its target into a probability, so it has no design target.
std::optional<Target> StudyRequest::designTarget() const {
  if (!target || !solve || drawn())
    return std::nullopt;
  Target t{target->quantity, target->value, solve->input, solve->low, solve->high};
  if (tolerance)
    t.tolerance = *tolerance;
  return t;
}

// check() has already refused = on a quantity that is better lower, so probabilityComparison here
// does not throw for a checked request.
std::optional<ChanceTarget> StudyRequest::chanceTarget() const {
  if (!confidence || !target || !solve)
    return std::nullopt;
  return ChanceTarget{target->quantity, target->value, probabilityComparison(*target),
                      solve->input,     solve->low,    solve->high,
                      *confidence};
}

// The branches are tried in order. A solve with a confidence is tested apart from the one below,
// because a confidence is always drawn and would fail that test.
std::string StudyRequest::chartKey() const {
  if (!y.empty())
    return y;
  if (solve && confidence)
    return solve->input;
  if (solve && !drawn())
    return solve->input;
  if (target && drawn())
    return target->quantity;
  return "so2_removal";
}

namespace {

/// The point computations of a point with `nsub` subintervals (see StudyRequest::cost).
size_t pointCost(bool hygroscopic, double nsub, double curvePoints) {
  // A point without a curve costs 1. Otherwise the cost is ceil(nsub/1000) + floor(nsub × points /
  // 1e6). For example, nsub 5000 with 300 points gives 5 + 1 = 6, and nsub below 1 is taken as 1,
  // giving at least 1.
  if (!hygroscopic)
    return 1;
  nsub = std::max(1.0, nsub);
  return static_cast<size_t>(std::ceil(nsub / 1000.0) + std::floor(nsub * curvePoints / 1.0e6));
}

/// a * b, at most SIZE_MAX.
size_t times(size_t a, size_t b) {
  // A zero b gives 0; otherwise a > SIZE_MAX / b means the product would overflow, so it
  // saturates.
  return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

size_t plus(size_t a, size_t b) {
  // Saturates at SIZE_MAX, so sums of saturated products stay at the top and never wrap.
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

} // namespace

// This is an estimate in point computations. The estimates saturate at SIZE_MAX instead of
// wrapping.
size_t StudyRequest::cost() const {
  const bool hygroscopic = curve || !curve_file.empty();
  // With only a curve file, which is not read here, the most points a curve can have is assumed.
  const double points = curve ? static_cast<double>(curve->size()) : DesorptionCurve::max_points;
  // The default subintervals apply unless nsub is given; a given nsub replaces them.
  double nsub = Inputs{}.subintervals;
  for (const InputValue &i : inputs)
    if (i.key == "nsub")
      nsub = i.value;
  // Each point of a design target costs TARGET_POINTS tries of its solve.
  const size_t per = designTarget() ? TARGET_POINTS : 1;
  const size_t point = pointCost(hygroscopic, nsub, points);
  size_t total = 0;
  switch (kind()) {
  case StudyKind::optimum:
    total = times(OPTIMUM_POINTS, point);
    break;
  case StudyKind::tornado: {
    // One base point plus four computations for each input swung: three inputs cost 13 points.
    const size_t n = sensitivity_all || sensitivity_plant ? input_count : sensitivity.size();
    total = times(1 + 4 * n, point);
    break;
  }
  case StudyKind::samples:
    total = times(sampling().samples, point);
    break;
  case StudyKind::guarantee: {
    // Every point of the grid: each pass over the samples, and the plain design target beside it.
    size_t points = 1;
    for (const Axis &a : vary)
      points = times(points, a.values.size());
    // Each grid point costs the samples times GUARANTEE_PASSES, plus TARGET_POINTS for the plain
    // target. That whole is then multiplied by the cost of a point and by the grid's size.
    total = times(points, times(plus(times(sampling().samples, GUARANTEE_PASSES), TARGET_POINTS), point));
    break;
  }
  case StudyKind::cases: {
    // No rows read means the cost is 0.
    if (!case_rows)
      break;
    // The subintervals of each row: its nsub column where it has one.
    const CaseSheet &sheet = *case_rows;
    size_t column = SheetColumns::none;
    // Without a callback, a refused sheet only throws. The catch leaves the column as none, so
    // every row is costed with the request's nsub.
    try {
      const SheetColumns s = sheetColumns(sheet.names(), *this);
      for (size_t k = 0; k < s.keys.size(); ++k)
        if (s.keys[k] == "nsub")
          column = s.input[k];
    } catch (const InputError &) {
      // the check refuses the columns
    }
    std::string why;
    for (size_t r = 0; r < sheet.rows(); ++r) {
      float v = 0;
      // A row uses its own nsub only where its field reads as a number; otherwise it falls back to
      // the request's.
      const bool own = column != SheetColumns::none && sheet.number(sheet.field(r, column), v, why);
      total = plus(total, times(per, pointCost(hygroscopic, own ? v : nsub, points)));
    }
    // A fit repeats every row FIT_PASSES times, and four times that when two inputs are fitted.
    if (!fit.empty())
      total = times(total, FIT_PASSES * (fit.size() > 1 ? 4 : 1));
    break;
  }
  case StudyKind::points: {
    // A grid: the product of the axes, the subintervals of each point as its axis gives them.
    size_t others = 1;
    const Axis *subintervals = nullptr;
    // An nsub axis is costed value by value, each value times the product of the other axes.
    for (const Axis &a : vary)
      if (a.key == "nsub")
        subintervals = &a;
      else
        others = times(others, a.values.size());
    if (subintervals == nullptr) {
      total = times(others, times(per, point));
    } else {
      for (float v : subintervals->values)
        total = plus(total, times(others, times(per, pointCost(hygroscopic, v, points))));
    }
    break;
  }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Text

QuantityValue readQuantityValue(std::string_view text) {
  // The first of <, > or = splits the name from the number. '<' or '>' must be followed by '=', so
  // "x<5" is refused, "x<=5" is at most and "x=5" is equals.
  const size_t at = text.find_first_of("<>=");
  const bool directed = at != std::string_view::npos && text[at] != '=';
  if (at == std::string_view::npos || (directed && (at + 1 >= text.size() || text[at + 1] != '=')))
    throw InputError("'" + printable(text) +
                     "' is no target: QUANTITY=VALUE, QUANTITY>=VALUE or QUANTITY<=VALUE");
  std::string_view name = text.substr(0, at);
  // Only spaces and tabs are trimmed, and only at the two ends of the name.
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
    name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.remove_suffix(1);
  if (findQuantity(name) == nullptr)
    throw InputError("no quantity is called '" + printable(name) + "'");
  // The number starts after an operator of two characters when directed and one otherwise.
  std::string_view number = text.substr(at + (directed ? 2 : 1));
  while (!number.empty() && (number.front() == ' ' || number.front() == '\t'))
    number.remove_prefix(1);
  while (!number.empty() && (number.back() == ' ' || number.back() == '\t'))
    number.remove_suffix(1);
  QuantityValue t{std::string(name), readNumber(number), Comparison::equals};
  if (directed)
    t.comparison = text[at] == '<' ? Comparison::at_most : Comparison::at_least;
  return t;
}

std::string quantityValueText(const QuantityValue &t) {
  return t.quantity + std::string(comparisonText(t.comparison)) + shortestDecimal(t.value, true);
}

// = on a quantity that is better lower is refused as ambiguous. Otherwise = reads as at least, so
// removal=0.9 asks P(removal >= 0.9).
Comparison probabilityComparison(const QuantityValue &t) {
  const QuantityInfo *q = findQuantity(t.quantity);
  if (q == nullptr)
    throw InputError("no quantity is called '" + printable(t.quantity) + "'");
  if (t.comparison != Comparison::equals)
    return t.comparison;
  if (q->direction == Direction::less) {
    const std::string v = shortestDecimal(t.value, true);
    throw InputError(t.quantity + " is better lower, so " + t.quantity + "=" + v +
                     " does not say which probability: write " + t.quantity + "<=" + v + " (at most) or " +
                     t.quantity + ">=" + v + " (at least)");
  }
  return Comparison::at_least;
}

std::string probabilityName(const QuantityValue &t) {
  return "P(" + t.quantity + " " + std::string(comparisonText(probabilityComparison(t))) + " " +
         shortestDecimal(t.value, true) + ")";
}

namespace {

/// Outside text in quotes, as a reason shows it (built in place: GCC 12 warns wrongly of
/// "'" + text + "'").
std::string quoted(std::string_view text) {
  // printable() is applied first, and the quotes are added around its result.
  std::string q = printable(text);
  q.insert(q.begin(), '\'');
  q += '\'';
  return q;
}

} // namespace

float readNumber(std::string_view text) {
  float v = 0;
  std::string reason;
  // The parser's own reason is kept in brackets after the quoted text.
  if (!parseReal(text, v, reason))
    throw InputError(quoted(text) + " is not a number (" + reason + ")");
  return v;
}

namespace {

/// `value` of `input`, shown as `shown` in the reason, checked as setInput checks it.
float checked(const InputInfo &input, float value, const std::string &shown) {
  // Only not_physical refuses; any other standing lets the value through. The input's key goes
  // with the error.
  const InputCheck c = checkInput(input.key, value);
  if (c.standing == Standing::not_physical)
    throw InputError(shown + ": " + c.message, std::string(input.key));
  return value;
}

const InputInfo &inputCalled(std::string_view key) {
  const InputInfo *input = findInput(key);
  if (input == nullptr)
    throw InputError("no input is called '" + printable(key) + "'", std::string(key));
  return *input;
}

} // namespace

float readValue(std::string_view key, std::string_view text) {
  const InputInfo &input = inputCalled(key);
  float v = 0;
  try {
    // A reading error is thrown again with the key attached, so the reason names the input.
    v = readNumber(text);
  } catch (const InputError &e) {
    throw InputError(e.what(), std::string(key));
  }
  return checked(input, v, quoted(text));
}

Axis readAxis(std::string_view key, std::string_view text) {
  const InputInfo &input = inputCalled(key);
  Axis axis{std::string(key), {}};
  std::vector<float> &values = axis.values;
  auto refuse = [&](const std::string &why) { return InputError(why, axis.key); };
  // Without a colon the text is a comma list; with one, it is a range start:stop:count.
  const size_t a = text.find(':');
  if (a == std::string_view::npos) {
    for (size_t at = 0;;) {
      const size_t comma = text.find(',', at);
      // With no comma left, the length is npos and substr takes the rest. Each item is read and
      // checked as a typed value.
      values.push_back(readValue(key, text.substr(at, comma == std::string_view::npos ? comma : comma - at)));
      // The test comes after the push, so a list of max_axis_values + 1 items is the first
      // refused.
      if (values.size() > max_axis_values)
        throw refuse("more than " + std::to_string(max_axis_values) + " values");
      if (comma == std::string_view::npos)
        return axis;
      at = comma + 1;
    }
  }
  const size_t b = text.find(':', a + 1);
  // Exactly two colons are allowed: "0:1" and "0:1:5:2" are both refused.
  if (b == std::string_view::npos || text.find(':', b + 1) != std::string_view::npos)
    throw refuse(quoted(text) + " is no range start:stop:count");
  float start = 0, stop = 0, count = 0;
  std::string reason;
  if (!parseReal(text.substr(0, a), start, reason) || !parseReal(text.substr(a + 1, b - a - 1), stop, reason))
    throw refuse(quoted(text) + ": start and stop must be numbers (" + reason + ")");
  // The count must be whole and from 2 to the maximum. For example, "0:1:5" gives 0, 0.25, 0.5,
  // 0.75, 1.
  if (!parseReal(text.substr(b + 1), count, reason) || std::trunc(count) != count || count < 2.0f ||
      count > static_cast<float>(max_axis_values))
    throw refuse(quoted(text) + ": the count must be a whole number from 2 to " +
                 std::to_string(max_axis_values));
  const int n = static_cast<int>(count);
  for (int i = 0; i < n; ++i) {
    // Evenly spaced, both ends exact: start + (stop - start) i / (n - 1), formed in double.
    const double v =
        i == n - 1 ? static_cast<double>(stop) : start + (static_cast<double>(stop) - start) * i / (n - 1.0);
    values.push_back(static_cast<float>(v));
  }
  // The values of a range pass the same check as typed ones, each shown with every digit that tells
  // it from its neighbours.
  for (float v : values) {
    char shown[32];
    // Nine significant digits tell any two floats apart, so neighbouring range values never show
    // the same.
    std::snprintf(shown, sizeof shown, "%.9g", static_cast<double>(v));
    // Range values are formed in code and never pass through readValue, so they get its check
    // here.
    checked(input, v, std::string("the range value ") + shown);
  }
  return axis;
}

KALVO_NAMESPACE_END

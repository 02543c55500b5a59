// kalvo-web's JSON API over HTTP: the server is started on a free port of the loopback address and
// driven with requests. Each number is held to what the dialog prints for the same answers, each
// study to kalvo-sweep's CSV for the same options, each refusal to kalvo-sweep's reason.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"

extern char **environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The programs' paths, the fixtures folder and the plant log come from macros the build defines;
// as std::string they can be joined straight into shell commands and file paths.
const std::string WEB = KALVO_WEB_EXE;
const std::string SWEEP = KALVO_SWEEP_EXE;
const std::string DIALOG = KALVO_EXE;
const std::string FIXTURES = KALVO_FIXTURES;
const std::string PLANT = KALVO_PLANT; ///< the made-up plant log of the README

/// The README's point.
const json README_POINT = {{"tgin", 150}, {"tgout", 70},   {"h2o", 10},  {"so2", 1000},
                           {"sr", 1.5},   {"frecir", 0.2}, {"diam", 50}, {"bsorb", 0.5}};

/// A program's standard output (or, with `err`, its standard error) run through the shell in `dir`.
std::string run(const std::string &command, const std::string &dir = ".", bool err = false) {
  // The braces make one redirection cover the whole command. With `err`, "2>&1 >/dev/null" first
  // points stderr at the pipe and only then sends stdout to /dev/null, so only stderr is read; in
  // the other order both would be lost. Without `err`, stderr is dropped and stdout is read.
  const std::string line =
      "cd '" + dir + "' && { " + command + "; }" + (err ? " 2>&1 >/dev/null" : " 2>/dev/null");
  // The child's output is read to end of file in 64 KiB blocks. pclose waits for the shell but its
  // exit status is dropped, so callers judge a run only by its text.
  std::FILE *p = ::popen(line.c_str(), "r");
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

/// kalvo-sweep's one-line reason for `args`, without "kalvo-sweep: " and the line end.
std::string sweepReason(const std::string &args, const std::string &dir = ".") {
  // Only stderr is captured. The prefix test rfind(..., 0) == 0 matches only at the start, and 13
  // is the length of "kalvo-sweep: ". Trailing line ends are stripped so the text compares equal
  // to a JSON "error", which has none.
  std::string e = run("'" + SWEEP + "' " + args, dir, true);
  if (e.rfind("kalvo-sweep: ", 0) == 0)
    e.erase(0, 13);
  while (!e.empty() && e.back() == '\n')
    e.pop_back();
  return e;
}

// Read in binary so bytes, line ends included, compare exactly with what the server sends. A file
// that cannot be opened reads as an empty string.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// `j` with the keys and values of `change`.
json merged(json j, const json &change) {
  // update overwrites keys already in `j` and adds new ones. It is shallow: a nested object in
  // `change` replaces the whole value rather than being merged into it.
  j.update(change);
  return j;
}

/// `j` without the keys.
json minus(json j, std::initializer_list<const char *> keys) {
  // Erasing a key that is not there does nothing, so a key list may name inputs the object lacks.
  for (const char *k : keys)
    j.erase(k);
  return j;
}

/// The options of kalvo-sweep for the inputs of a JSON object.
std::string options(const json &inputs) {
  // Each input becomes " --KEY VALUE", e.g. {"sr": 1.5} gives " --sr 1.5". A string goes in as
  // written, so "1.5D0" reaches kalvo-sweep as typed; a number goes through dump, so 1e39 becomes
  // "1e+39". The object iterates its keys in sorted order, so the option order is alphabetical.
  std::string o;
  for (const auto &[k, v] : inputs.items())
    o += " --" + k + " " + (v.is_string() ? v.get<std::string>() : v.dump());
  return o;
}

/// kalvo-web, started on a free port with its own TMPDIR; stopped with SIGTERM (and expected to end
/// with status 0 leaving nothing in TMPDIR) when the test ends.
class Web {
public:
  // Each instance gets its own folder, named by the process id and a counter. Two servers in one
  // test, or one after another, then never share a stderr file or a TMPDIR.
  explicit Web(std::vector<std::string> args = {}) {
    tmp_ = fs::temp_directory_path() /
           ("kalvo-web-test." + std::to_string(::getpid()) + "." + std::to_string(++count_));
    fs::create_directories(tmp_);
    err_ = (tmp_ / "stderr").string();
    // The server's stdout goes to a pipe because its first line is the only place the chosen port
    // appears.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, stdout becomes the pipe's write end and the read end is closed. Stderr goes to
    // a file, truncated, that stderrText reads back.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // "--port 0" lets the system choose a free port, so parallel test runs do not collide; the
    // real port is read from the first line.
    args.insert(args.begin(), {WEB, "--port", "0"});
    std::vector<char *> argv;
    // argv points into the strings of `args`, which outlive the posix_spawn call below; data() is
    // non-const on std::string since C++17.
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child sees only TMPDIR and PATH. TMPDIR is the subfolder "t", which stop() then requires
    // to be empty, so anything the server leaves behind in its temporary folder is caught.
    std::vector<std::string> env = {"TMPDIR=" + (tmp_ / "t").string(),
                                    "PATH=" + std::string(std::getenv("PATH"))};
    fs::create_directories(tmp_ / "t");
    std::vector<char *> envp;
    for (std::string &e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn does not search PATH, so WEB must be a path to the program.
    EXPECT_EQ(posix_spawn(&pid_, WEB.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The first line names the address: "kalvo-web: open http://ADDRESS:PORT/ ...".
    std::string line;
    // One byte at a time, each read waiting up to 10 s, until the first line end. Nothing past
    // that line is needed, and a server that never prints gives an empty line, port 0 and the
    // failure below.
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1)
      line += c;
    ::close(out[0]);
    const size_t slash = line.find('/', line.find("http://") + 7);
    const size_t colon = line.rfind(':', slash);
    port = slash == std::string::npos || colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    EXPECT_GT(port, 0) << line << stderrText();
  }
  // stop() sets pid_ to 0, so a server already stopped by the test is not signalled twice. Removal
  // takes an error_code so a destructor never throws.
  ~Web() {
    if (pid_ > 0) {
      EXPECT_EQ(stop(SIGTERM), 0);
    }
    std::error_code ignored;
    fs::remove_all(tmp_, ignored);
  }
  /// Sends the signal and returns the exit status; the program's folder must be gone.
  int stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    EXPECT_TRUE(fs::is_empty(tmp_ / "t")) << "kalvo-web left files in its TMPDIR";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Read afresh on each call, so it holds everything the server has written to stderr so far.
  std::string stderrText() const { return readFile(err_); }
  pid_t pid() const { return pid_; }
  // A new client object, and so a new connection, for each call; 60 s of read timeout leaves room
  // for long studies.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    return c;
  }
  // The body is serialized with dump and always sent as application/json, the one type the server
  // reads.
  httplib::Result post(const std::string &path, const json &body) const {
    return client().Post(path.c_str(), body.dump(), "application/json");
  }
  int port = 0;

private:
  // Shared by all instances and only ever incremented, so folder names stay unique within one test
  // process.
  static inline int count_ = 0;
  fs::path tmp_;
  std::string err_;
  pid_t pid_ = 0;
};

/// The values the dialog prints for its answers, in order: the number after each "=" of a result
/// line (a prompt and the result after it share a line when the answers come from a pipe).
std::vector<std::string> dialogValues(const std::string &answers, const std::string &dir) {
  // The answers go inside printf's single quotes. Each "\\n" in the test's source is the two
  // characters backslash and n, which printf turns into an Enter; an empty answer takes the
  // prompt's default.
  std::vector<std::string> values;
  const std::string out = run("printf '" + answers + "' | '" + DIALOG + "'", dir);
  // Captures the number after "=" and at least one blank, e.g. "=   48.480" gives "48.480", in the
  // order the dialog prints them.
  const std::regex value("=\\s+(-?[0-9][0-9.]*)");
  for (auto m = std::sregex_iterator(out.begin(), out.end(), value); m != std::sregex_iterator(); ++m)
    values.push_back((*m)[1]);
  return values;
}

/// The printed texts of a point report in the order of the quantity table.
std::vector<std::string> printedValues(const json &report, const json &quantities) {
  // The quantity table's order is kept, and only keys the report printed are taken. The vector
  // then lines up with the dialog's result lines, and comparing vectors checks the count as well
  // as each text.
  std::vector<std::string> values;
  for (const json &q : quantities["quantities"])
    if (report["printed"].contains(q["key"].get<std::string>()))
      values.push_back(report["printed"][q["key"].get<std::string>()]);
  return values;
}

/// A connection to the server on which `text` is sent and nothing more.
int sendOnly(int port, const std::string &text);

/// The Host header a client of the server at `port` sends.
std::string hostHeader(int port) {
  // Raw requests must carry a Host the server answers for; the host test further down shows any
  // other is refused with 421.
  return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// The indices used below follow the key list: 0 tgin, 2 rhow, 8 diff, 15 meth, 19 sr, 20 frecir,
// 21 diam, 24 flow, 26 o2_ref.
TEST(WebApi, TablesAreTheLibrarysInOrder) {
  Web web;
  auto in = web.client().Get("/api/inputs");
  ASSERT_TRUE(in);
  ASSERT_EQ(in->status, 200);
  const json inputs = json::parse(in->body);
  const std::vector<std::string> keys = {
      "tgin",   "tgout",     "rhow",     "rhopr",     "rhoabs",     "wcaoh2", "amgas",
      "cpgas",  "diff",      "xnu",      "ratek",     "ptot",       "xkfilm", "hevap",
      "tsfin",  "meth",      "nsub",     "h2o",       "so2",        "sr",     "frecir",
      "diam",   "bsorb",     "approach", "flow",      "o2",         "o2_ref", "filter_removal",
      "volume", "spray_d63", "spray_n",  "spray_d50", "spray_sigma"};
  // Asserted before any index is read: operator[] on a const json array past its end is undefined,
  // so a shorter table must stop the test here.
  ASSERT_EQ(inputs["inputs"].size(), keys.size());
  for (size_t k = 0; k < keys.size(); ++k)
    EXPECT_EQ(inputs["inputs"][k]["key"], keys[k]);
  // Defaults, units and flags as the dialog's prompts show them.
  EXPECT_EQ(inputs["inputs"][2]["default"], "980");
  // Index 2 is rhow: its default, unit and physical flag as the dialog's prompt shows them. Index
  // 0, tgin, has no default and reads "required".
  EXPECT_EQ(inputs["inputs"][2]["unit"], "kg/m3");
  EXPECT_TRUE(inputs["inputs"][2]["physical"]);
  EXPECT_EQ(inputs["inputs"][0]["default"], "required");
  // Index 15 (meth) takes only whole numbers; index 24 (flow) belongs to the plant step.
  EXPECT_TRUE(inputs["inputs"][15]["integer"]);
  EXPECT_TRUE(inputs["inputs"][24]["plant"]);
  // The ranges of the library's table (README, "Inputs out of range"): the droplet diameter is
  // physical above 0 micro m, usual from 10 to 300; an open end is null. Each text also with its
  // unit set as a report prints it, which the page shows.
  const json &diam = inputs["inputs"][21];
  // The whole objects are compared, so an extra, missing or renamed field fails as well as a wrong
  // bound. A null "high" with "high_included" true marks an open upper end.
  EXPECT_EQ(diam["hard"],
            json::parse(R"({"low": 0, "low_included": false, "high": null, "high_included": true,
                                          "text": "above 0 micro m", "text_typeset": "above 0 µm"})"));
  EXPECT_EQ(diam["usual"],
            json::parse(R"({"low": 10, "low_included": true, "high": 300, "high_included": true,
                                           "text": "from 10 to 300 micro m", "text_typeset": "from 10 to 300 µm"})"));
  EXPECT_EQ(diam["unit_text"], "µm");
  EXPECT_FALSE(diam["usual_source"].get<std::string>().empty());
  // Index 20 is frecir, whose usual range is open above 1; index 8 is diff, whose bound must dump
  // in the CSV's "1e-05" form.
  EXPECT_EQ(inputs["inputs"][20]["usual"]["text"], "from 0 to below 1"); // frecir
  EXPECT_EQ(inputs["inputs"][8]["usual"]["low"].dump(), "1e-05");        // diff, as the CSV writes it
  // These limits, 1 MiB of body and 10000 point computations, are the ones the body and study-size
  // tests below run into.
  EXPECT_EQ(inputs["limits"]["body_bytes"], 1048576);
  EXPECT_EQ(inputs["limits"]["point_computations"], 10000);

  auto q = web.client().Get("/api/quantities");
  ASSERT_TRUE(q);
  const json quantities = json::parse(q->body);
  // Index 26 is so2_removal and index 49 so2_out_ref; "more" and "less" say which way a quantity
  // is better.
  EXPECT_EQ(quantities["quantities"].size(), 59u);
  EXPECT_EQ(quantities["quantities"][26]["key"], "so2_removal");
  EXPECT_EQ(quantities["quantities"][26]["unit"], "%");
  EXPECT_EQ(quantities["quantities"][26]["step"], "conversion");
  EXPECT_EQ(quantities["quantities"][26]["direction"], "more");
  EXPECT_EQ(quantities["quantities"][49]["direction"], "less"); // so2_out_ref
  // The steps in the order the page shows them; each must also have a non-empty title in
  // step_titles.
  EXPECT_EQ(quantities["steps"],
            json({"gas", "drying", "diffusion", "drying_time", "conversion", "plant", "emission"}));
  // Every step with the heading the page gives its results, the emission's too.
  for (const json &step : quantities["steps"])
    EXPECT_FALSE(quantities["step_titles"][step.get<std::string>()].get<std::string>().empty()) << step;
  // Index 19 (sr) belongs to the drying step, and index 26 (o2_ref) is flagged as an emission
  // input.
  EXPECT_EQ(inputs["inputs"][19]["step"], "drying"); // sr
  EXPECT_TRUE(inputs["inputs"][26]["emission"]);     // o2_ref
  EXPECT_EQ(quantities["conditions"][0]["name"], "below_dew_point");
}

TEST(WebApi, APointGivesTheDialogsNumbers) {
  Web web;
  const json quantities = json::parse(web.client().Get("/api/quantities")->body);
  struct Case {
    const char *name;
    json body;
    std::string answers; // the same point typed into the dialog
    const char *removal;
  };
  // The server gets the curve's text in the body; the dialog reads the same file by name, which is
  // why it runs in the fixtures folder.
  std::string five = readFile(FIXTURES + "/five.dat");
  // In each case the JSON body and the dialog's typed answers describe the same point. The
  // hygroscopic run answers "five.dat" at the curve prompt and 65 for tsfin. The third case types
  // the numbers in the dialog's own spellings, which the API must accept as text. A null removal
  // marks the run that ends below the dew point.
  const std::vector<Case> cases = {
      {"the README's point",
       {{"inputs", README_POINT}},
       "150\\n70\\n\\n\\n10\\n1000\\n1.5\\n0.2\\n50\\n0.5\\n\\n",
       "48.480"},
      {"the README's hygroscopic run",
       {{"inputs", merged(README_POINT, {{"tsfin", 65}})}, {"curve", {{"name", "five.dat"}, {"text", five}}}},
       "150\\n70\\n\\nfive.dat\\n65\\n\\n10\\n1000\\n1.5\\n0.2\\n50\\n0.5\\n\\n",
       "49.322"},
      {"numbers as text in the dialog's forms",
       {{"inputs", merged(README_POINT, {{"sr", "1.5D0"}, {"so2", "1e3"}})}},
       "150\\n70\\n\\n\\n10\\n1e3\\n1.5D0\\n0.2\\n50\\n0.5\\n\\n",
       "48.480"},
      {"below the dew point",
       {{"inputs", merged(README_POINT, {{"tgout", 50}})}},
       "150\\n50\\n\\n\\n10\\n1000\\n\\n",
       nullptr},
  };
  // Every printed text must equal the dialog's, character for character and in order, so rounding
  // and format both count.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = web.post("/api/point", c.body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json report = json::parse(r->body);
    EXPECT_EQ(printedValues(report, quantities), dialogValues(c.answers, FIXTURES));
    // A removal is given only for the three cases that finish; the last must report
    // below_dew_point and a null removal.
    if (c.removal) {
      EXPECT_EQ(report["printed"]["so2_removal"], c.removal);
      EXPECT_EQ(report["state"], "ok");
    } else {
      EXPECT_EQ(report["state"], "below_dew_point");
      EXPECT_TRUE(report["quantities"]["so2_removal"].is_null());
    }
  }
  // The values are the floats the CSV writes; the inputs as used, with the derived defaults.
  const json r = json::parse(web.post("/api/point", {{"inputs", README_POINT}})->body);
  // dump compares text. The value must carry the float's shortest digits, as the CSV writes them;
  // a float widened to double would dump many more.
  EXPECT_EQ(r["quantities"]["so2_removal"].dump(), "48.48017");
  EXPECT_EQ(r["inputs"]["frecir"].dump(), "0.2");
  // hevap, not given, comes back filled with its derived default; tsfin, not given and with no
  // curve, stays null.
  EXPECT_FALSE(r["inputs"]["hevap"].is_null());
  EXPECT_TRUE(r["inputs"]["tsfin"].is_null());
}

TEST(WebApi, AWarningStandsUnderTheStepThatRaisedIt) {
  Web web;
  // The README's warning of a root search: a final surface temperature below the wet bulb.
  const json body = {{"inputs", merged(README_POINT, {{"tsfin", 55}})},
                     {"curve", {{"name", "five.dat"}, {"text", readFile(FIXTURES + "/five.dat")}}}};
  const json r = json::parse(web.post("/api/point", body)->body);
  // Exactly one warning, so the root search is reported once and under drying, with the library's
  // message word for word.
  ASSERT_EQ(r["warnings"].size(), 1u) << r.dump();
  EXPECT_EQ(r["warnings"][0]["condition"], "root_search_failed");
  EXPECT_EQ(r["warnings"][0]["step"], "drying");
  EXPECT_EQ(r["warnings"][0]["message"],
            "the search for u(tw) found no sign change in [1e-07, 20]; the end 1e-07 is used");
  // The curve is echoed with its uploaded name and its five moisture points.
  EXPECT_EQ(r["curve"]["source"], "five.dat");
  EXPECT_EQ(r["curve"]["moisture"].size(), 5u);
}

TEST(WebApi, AnInputOutsideItsUsualRangeIsComputedAndFlaggedBesideIt) {
  Web web;
  // A droplet of 500 micro m and a recirculated fraction of 1.2 (usual: 10 to 300, 0 to below 1):
  // computed, the state kalvo-sweep's, each input flagged in the library's words.
  const json point = merged(README_POINT, {{"diam", 500}, {"frecir", 1.2}});
  auto r = web.post("/api/point", {{"inputs", point}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json report = json::parse(r->body);
  // The same point on kalvo-sweep's command line; `row` is everything after the CSV's header line.
  const std::string csv = run("'" + SWEEP + "'" + options(point));
  const std::string row = csv.substr(csv.find('\n') + 1);
  // The state lists its conditions joined by ';'. Searching for it with a comma on each side
  // requires it to be a whole field inside the row, neither the first nor the last.
  EXPECT_EQ(report["state"], "recirculation_reset;outside_usual_range:frecir;outside_usual_range:diam");
  EXPECT_NE(row.find("," + report["state"].get<std::string>() + ","), std::string::npos) << row;
  EXPECT_FALSE(report["quantities"]["so2_removal"].is_null());
  std::map<std::string, std::string> flags;
  // Warnings about an input carry its name and no step. The one without an input is the
  // recirculation reset, still under drying.
  for (const json &w : report["warnings"])
    if (!w["input"].is_null()) {
      EXPECT_EQ(w["condition"], "outside_usual_range");
      EXPECT_TRUE(w["step"].is_null());
      flags[w["input"]] = w["message"];
    } else {
      EXPECT_EQ(w["condition"], "recirculation_reset"); // under its step, as before
      EXPECT_EQ(w["step"], "drying");
    }
  // Comparing a map makes the order of the input warnings irrelevant; only the pairs and their
  // texts count.
  EXPECT_EQ(flags, (std::map<std::string, std::string>{
                       {"diam", "droplet diameter 500 micro m lies outside the range usual in spray dryer "
                                "absorbers (from 10 to 300 micro m)"},
                       {"frecir", "fraction recirculated 1.2 lies outside the range usual in spray dryer "
                                  "absorbers (from 0 to below 1)"}}));

  // The input solved for of a design target, found outside its usual range (a ratio above 4 for
  // 73 % removal, near the diffusion limit of 73.465 %): flagged too.
  const json solved =
      json::parse(web.post("/api/solve", {{"inputs", minus(README_POINT, {"sr"})},
                                          {"target", {{"quantity", "so2_removal"}, {"value", 73}}},
                                          {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 8}}}})
                      ->body);
  // sr is left out of the inputs and solved for within 0.5 to 8. The solution lies outside sr's
  // usual range, so that input alone is flagged.
  EXPECT_EQ(solved["state"], "outside_usual_range:sr");
  ASSERT_GT(solved["solved"]["value"].get<double>(), 4.0) << solved.dump();
  ASSERT_EQ(solved["warnings"].size(), 1u) << solved.dump();
  EXPECT_EQ(solved["warnings"][0]["input"], "sr");
  // The message must begin with the input's words and the solved value as JSON dumps it, so both
  // show the same digits.
  EXPECT_EQ(solved["warnings"][0]["message"].get<std::string>().rfind(
                "stoichiometric ratio Ca/S " + solved["solved"]["value"].dump() + " lies outside", 0),
            0u)
      << solved.dump();

  // Outside the physical bounds: refused, naming the input, with the library's reason.
  auto zero = web.post("/api/point", {{"inputs", merged(README_POINT, {{"diam", 0}})}});
  // A diameter of 0 is outside the physical bounds: no result, a 400 naming "diam", and the text
  // as given ('0') quoted in the reason.
  ASSERT_EQ(zero->status, 400);
  EXPECT_EQ(json::parse(zero->body),
            json({{"error", "'0': droplet diameter 0 micro m is not physical (it must be above 0 micro m)"},
                  {"input", "diam"}}));
}

TEST(WebApi, AStudyIsKalvoSweepsCsv) {
  Web web;
  struct Case {
    const char *name;
    json body;
    std::string args; // the same study on kalvo-sweep's command line, run in the fixtures folder
    const char *endpoint;
  };
  // Neither tgout nor sr is here: the studies below take the approach in place of tgout, and vary
  // or solve sr.
  const json fixed = {{"tgin", 150},   {"h2o", 10},  {"so2", 1000},
                      {"frecir", 0.2}, {"diam", 50}, {"bsorb", 0.5}};
  // A range "A:B:N" is N values from A to B: "8:20:13" gives 13 approaches, and a study of
  // "1:2:101" by "10:100:100" asks 101 x 100 = 10100 rows. Each args string is the same study as
  // kalvo-sweep options, so the CSV bodies must be equal byte for byte.
  const std::vector<Case> cases = {
      {"the README's study",
       {{"inputs", fixed},
        {"vary",
         {{{"input", "approach"}, {"values", "8:20:13"}}, {{"input", "sr"}, {"values", {1.0, 1.5, 2.0}}}}}},
       options(fixed) + " --vary approach=8:20:13 --vary sr=1,1.5,2",
       "/api/sweep"},
      {"the README's design target",
       {{"inputs", minus(fixed, {"frecir"})},
        {"vary",
         {{{"input", "approach"}, {"values", "8:20:13"}}, {{"input", "frecir"}, {"values", "0.2,0.5"}}}},
        {"target", {{"quantity", "so2_removal"}, {"value", 70}}},
        {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}}},
       options(minus(fixed, {"frecir"})) +
           " --target so2_removal=70 --solve sr=0.5:6 --vary approach=8:20:13 --vary frecir=0.2,0.5",
       "/api/solve"},
      {"a guarantee: the ratio for 95 % of the samples at or below 1000 mg/Nm3 against the approach",
       {{"inputs", minus(merged(fixed, {{"o2", 6}, {"o2_ref", 6}}), {"bsorb"})},
        {"vary", {{{"input", "approach"}, {"values", "10,14"}}}},
        {"target", {{"quantity", "so2_out_ref"}, {"value", 1000}, {"direction", "<="}}},
        {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}},
        {"confidence", 0.95},
        {"uncertain", {{"bsorb", "normal:0.5:0.05"}}},
        {"samples", 100},
        {"seed", 7}},
       options(minus(fixed, {"bsorb"})) +
           " --o2 6 --o2_ref 6 --uncertain bsorb=normal:0.5:0.05 --samples 100 --seed 7 "
           "--target 'so2_out_ref<=1000' --confidence 0.95 --solve sr=0.5:6 --vary approach=10,14",
       "/api/solve"},
      {"a plant balance",
       {{"inputs", minus(merged(README_POINT, {{"flow", 500000}}), {"tgout"})},
        {"vary", {{{"input", "tgout"}, {"values", "50,70"}}}}},
       options(minus(README_POINT, {"tgout"})) + " --flow 500000 --vary tgout=50,70",
       "/api/sweep"},
      {"an uploaded curve",
       {{"inputs", merged(README_POINT, {{"nsub", 200}})},
        {"curve", {{"name", "five.dat"}, {"text", readFile(FIXTURES + "/five.dat")}}},
        {"vary", {{{"input", "tsfin"}, {"values", "55:69:8"}}}}},
       options(README_POINT) + " --nsub 200 --curve five.dat --vary tsfin=55:69:8",
       "/api/sweep"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const json &body = c.body;
    const std::string &args = c.args;
    // Asked as CSV through the query string; kalvo-sweep runs in the fixtures folder so that
    // "--curve five.dat" finds the file.
    auto csv = web.post(std::string(c.endpoint) + "?format=csv", body);
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->status, 200) << csv->body;
    const std::string expected = run("'" + SWEEP + "'" + args, FIXTURES);
    // Guards against an empty expectation: kalvo-sweep's stderr is dropped, and a refusal there
    // would otherwise surface only as an unexplained mismatch.
    ASSERT_FALSE(expected.empty()) << args;
    EXPECT_EQ(csv->body, expected);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv");

    // The same rows as JSON: the columns of the header, numbers as the CSV writes them.
    auto js = web.post(c.endpoint, body);
    ASSERT_EQ(js->status, 200);
    const json table = json::parse(js->body);
    // Every CSV line ends in '\n', so the count of line ends is the header plus the rows.
    size_t lines = 0;
    for (char ch : expected)
      lines += ch == '\n';
    EXPECT_EQ(table["rows"].size(), lines - 1);
    // Each JSON row is as wide as the header, and its first cell must dump to the first CSV field,
    // e.g. 150 as "150", so numbers keep the CSV's digits.
    EXPECT_EQ(table["columns"].size(), table["rows"][0].size());
    EXPECT_EQ(table["columns"][0], "tgin");
    EXPECT_EQ(table["units"][0], "C");
    const std::string firstRow = expected.substr(expected.find('\n') + 1);
    EXPECT_EQ(firstRow.substr(0, firstRow.find(',')), table["rows"][0][0].dump());
  }
}

TEST(WebApi, ATornadoIsKalvoSweepsSensitivity) {
  Web web;
  struct Case {
    const char *name;
    json sensitivity;
    std::string args; // the same tornado on kalvo-sweep's command line
    const char *y;
  };
  // The sensitivity field takes a list of names or objects with their bounds, or the words "all"
  // or "plant"; y names the quantity the tornado is of.
  const std::vector<Case> cases = {
      {"inputs named, one with its bounds",
       {"bsorb", {{"input", "sr"}, {"low", 1.2}, {"high", 1.8}}},
       " --sensitivity bsorb --sensitivity sr=1.2:1.8",
       "so2_removal"},
      {"every input with a value", "all", " --sensitivity all", "so2_removal"},
      {"the plant's ranges, of another quantity", "plant", " --sensitivity plant --y drying_time",
       "drying_time"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const json body = {{"inputs", README_POINT}, {"sensitivity", c.sensitivity}, {"y", c.y}};
    auto csv = web.post("/api/tornado?format=csv", body);
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->status, 200) << csv->body;
    // Run in the current folder: these tornadoes need no curve file.
    const std::string expected = run("'" + SWEEP + "'" + options(README_POINT) + c.args);
    ASSERT_FALSE(expected.empty()) << c.args;
    EXPECT_EQ(csv->body, expected);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv");

    // As JSON: the rows in the CSV's order, each number the CSV's field.
    auto js = web.post("/api/tornado", body);
    ASSERT_EQ(js->status, 200) << js->body;
    const json t = json::parse(js->body);
    EXPECT_EQ(t["quantity"], c.y);
    // The expected CSV is read line by line alongside the JSON rows, so a row out of order fails
    // on its input name.
    std::istringstream lines(expected);
    std::string line;
    std::getline(lines, line); // the header
    for (const json &row : t["rows"]) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line.substr(0, line.find(',')), row["input"]);
      // The numbers after the meaning (which may be quoted) and the unit: base, low, high, y at
      // low, base and high, change, derivative, elasticity.
      std::string tail = line;
      // Skips the first three fields: the input, its meaning and the unit. Only the meaning may be
      // quoted and hold commas, so from a leading quote the comma searched for is the one after
      // the closing quote.
      for (int k = 0; k < 3; ++k) {
        const size_t cut = k == 2 ? tail.find(',') : tail.find(',', tail[0] == '"' ? tail.find('"', 1) : 0);
        tail.erase(0, cut + 1);
      }
      // Each the same number (JSON may write 7.43866e-05 where the CSV writes 0.0000743866); an
      // empty field null.
      std::vector<json> values;
      // Collected in the CSV's column order. y_base is one value for the whole tornado and sits in
      // the middle, between y_low and y_high.
      for (const char *f : {"base", "low", "high", "y_low"})
        values.push_back(row[f]);
      values.push_back(t["y_base"]);
      for (const char *f : {"y_high", "change", "derivative", "elasticity"})
        values.push_back(row[f]);
      std::istringstream fields(tail);
      std::string field;
      for (const json &v : values) {
        ASSERT_TRUE(std::getline(fields, field, ','));
        // An empty CSV field must be a JSON null. Otherwise the numbers are compared as doubles,
        // since JSON and the CSV may spell the same value differently.
        if (field.empty())
          EXPECT_TRUE(v.is_null()) << v;
        else
          EXPECT_EQ(std::stod(field), v.get<double>()) << field;
      }
      // getline without a delimiter takes the rest of the line: the low and high states, joined by
      // a comma.
      std::getline(fields, field);
      EXPECT_EQ(field, row["state_low"].get<std::string>() + "," + row["state_high"].get<std::string>());
    }
    EXPECT_FALSE(std::getline(lines, line)) << "a row of the CSV is missing from the JSON";
  }
  // The README's point: the removal of 48.480 % the dialog prints is the tornado's base.
  auto js = web.post("/api/tornado", {{"inputs", README_POINT}, {"sensitivity", {"sr"}}});
  // The base of a tornado at the README's point is the point's own removal, compared as a number.
  EXPECT_EQ(json::parse(js->body)["y_base"], 48.48017);

  // Refusals: the library's reason, as kalvo-sweep gives it, and the part of the body it concerns.
  struct Refusal {
    const char *name;
    json body;
    std::string args; // the same on kalvo-sweep's command line, or empty where its option says it
    const char *input;
  };
  // Where args is given, the answer's error must be kalvo-sweep's reason word for word. Where it
  // is empty, the field belongs to the web API alone and only the named part of the body is
  // checked; an empty input means the body as a whole.
  const std::vector<Refusal> refusals = {
      {"an input twice",
       {{"inputs", README_POINT}, {"sensitivity", {"sr", "sr"}}},
       options(README_POINT) + " --sensitivity sr --sensitivity sr",
       "sensitivity"},
      {"the point's inputs missing",
       {{"inputs", {{"tgin", 150}}}, {"sensitivity", "all"}},
       " --tgin 150 --sensitivity all",
       "tgout"},
      {"an input given and varied",
       {{"inputs", README_POINT}, {"sensitivity", {"sr"}}, {"y", "tgin"}},
       "",
       "y"},
      {"neither all, plant nor a list",
       {{"inputs", README_POINT}, {"sensitivity", "some"}},
       "",
       "sensitivity"},
      {"no sensitivity", {{"inputs", README_POINT}}, "", "sensitivity"},
      {"bounds not low < high",
       {{"inputs", README_POINT}, {"sensitivity", {{{"input", "sr"}, {"low", 1.8}, {"high", 1.2}}}}},
       options(README_POINT) + " --sensitivity sr=1.8:1.2",
       "sensitivity"},
      {"a field of another endpoint",
       {{"inputs", README_POINT}, {"sensitivity", "all"}, {"vary", json::array()}},
       "",
       ""},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    auto a = web.post("/api/tornado", r.body);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400) << a->body;
    const json answer = json::parse(a->body);
    // Each reason is a single line, as the API writes all its errors.
    const std::string why = answer["error"];
    EXPECT_EQ(why.find('\n'), std::string::npos);
    if (!r.args.empty()) {
      EXPECT_EQ(why, sweepReason(r.args));
    }
    EXPECT_EQ(answer["input"], std::string(r.input)) << why;
  }
  // A tornado has no chart; the refusal names the query's format rather than a field of the body.
  auto chart = web.post("/api/tornado?format=svg", {{"inputs", README_POINT}, {"sensitivity", "all"}});
  EXPECT_EQ(chart->status, 400);
  EXPECT_EQ(json::parse(chart->body)["input"], "format");
}

TEST(WebApi, ADesignTargetAtOnePointIsThePointAtTheSolution) {
  Web web;
  json inputs = README_POINT;
  inputs.erase("sr");
  const json r = json::parse(web.post("/api/solve", {{"inputs", inputs},
                                                     {"target", {{"quantity", "so2_removal"}, {"value", 70}}},
                                                     {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}}})
                                 ->body);
  // The README's Python example: the ratio 3.37890625 for 70 % removal, the removal 70.00848.
  EXPECT_EQ(r["solved"]["input"], "sr");
  // 3.37890625 is exact as a float. "3.3789062" is the shortest text that reads back to that
  // float, so a value carried as a double would dump all ten digits.
  EXPECT_EQ(r["solved"]["value"].dump(), "3.3789062");
  EXPECT_EQ(r["printed"]["so2_removal"], "70.008");
  EXPECT_EQ(r["state"], "ok");
}

TEST(WebApi, EveryBadInputIsA400WithKalvoSweepsReason) {
  Web web;
  json point = README_POINT;
  const std::string five = readFile(FIXTURES + "/five.dat");
  struct Case {
    const char *name;
    const char *endpoint;
    json body;
    std::string input;   // the input the answer names
    std::string sweep;   // kalvo-sweep's options for the same: its reason is the answer's ("" none)
    std::string prefix;  // what kalvo-sweep's reason has before the answer's
    std::string exactly; // the reason, where kalvo-sweep has none
  };
  // Both lambdas read `point` by reference, so each case starts from the README's point with one
  // change.
  auto with = [&](const json &change) { return merged(point, change); };
  auto without = [&](const char *key) { return minus(point, {key}); };
  // The first field is the name, then the endpoint and the body. After that come: the input the
  // answer must name; kalvo-sweep options whose reason, after `prefix`, must be the error; and an
  // exact error where kalvo-sweep has no counterpart. Worked limits: 1e39 exceeds the largest
  // float (about 3.4e38), and "1:2:101" by "10:100:100" asks 101 x 100 = 10100 rows, above the
  // 10000 allowed.
  const std::vector<Case> cases = {
      {"a malformed number",
       "/api/point",
       {{"inputs", with({{"sr", "abc"}})}},
       "sr",
       options(with({{"sr", "abc"}})),
       "option '--sr': ",
       ""},
      {"a number too large for a float",
       "/api/point",
       {{"inputs", with({{"so2", 1e39}})}},
       "so2",
       options(with({{"so2", "1e+39"}})),
       "option '--so2': ",
       ""},
      {"a method that is none",
       "/api/point",
       {{"inputs", with({{"meth", 4}})}, {"curve", {{"name", "five.dat"}, {"text", five}}}},
       "meth",
       options(with({{"meth", 4}})) + " --curve five.dat",
       "option '--meth': ",
       ""},
      {"subintervals not whole",
       "/api/point",
       {{"inputs", with({{"nsub", 0.5}})}, {"curve", {{"name", "five.dat"}, {"text", five}}}},
       "nsub",
       options(with({{"nsub", 0.5}})) + " --curve five.dat",
       "option '--nsub': ",
       ""},
      {"an approach not above 0",
       "/api/point",
       {{"inputs", merged(without("tgout"), {{"approach", -1}})}},
       "approach",
       options(merged(without("tgout"), {{"approach", -1}})),
       "option '--approach': ",
       ""},
      {"a required input missing",
       "/api/point",
       {{"inputs", without("sr")}},
       "sr",
       options(without("sr")),
       "",
       ""},
      {"tgout with the approach",
       "/api/point",
       {{"inputs", with({{"approach", 10}})}},
       "tgout",
       options(with({{"approach", 10}})),
       "",
       ""},
      // A rule between parts names the fields of the body where kalvo-sweep names its options.
      {"a hygroscopic input without a curve",
       "/api/point",
       {{"inputs", with({{"tsfin", 60}})}},
       "tsfin",
       "",
       "",
       "\"tsfin\" needs \"curve\" (the hygroscopic case)"},
      {"an input that is none",
       "/api/point",
       {{"inputs", with({{"tgi", 150}})}},
       "tgi",
       "",
       "",
       "no input is called 'tgi'"},
      {"a curve in per cent",
       "/api/point",
       {{"inputs", point}, {"curve", {{"name", "pct.dat"}, {"text", readFile(FIXTURES + "/pct.dat")}}}},
       "curve",
       options(point) + " --curve pct.dat",
       "",
       ""},
      {"a curve not increasing",
       "/api/point",
       {{"inputs", point}, {"curve", {{"name", "unord.dat"}, {"text", readFile(FIXTURES + "/unord.dat")}}}},
       "curve",
       options(point) + " --curve unord.dat",
       "",
       ""},
      {"a curve of one point",
       "/api/point",
       {{"inputs", point}, {"curve", {{"moisture", {0.1}}, {"humidity", {0.5}}, {"base", 1}}}},
       "curve",
       "",
       "",
       "desorption curve has 1 points; it needs 2 to 500"},
      {"a curve point not a number",
       "/api/point",
       {{"inputs", point}, {"curve", {{"moisture", {0.1, "x"}}, {"humidity", {0.5, 0.6}}, {"base", 1}}}},
       "curve",
       "",
       "",
       "moisture content 2 must be a number"},
      {"an axis of one value in a range",
       "/api/sweep",
       {{"inputs", without("tgout")}, {"vary", {{{"input", "approach"}, {"values", "8:20:1"}}}}},
       "approach",
       options(without("tgout")) + " --vary approach=8:20:1",
       "option '--vary approach': ",
       ""},
      {"three axes",
       "/api/sweep",
       {{"inputs", minus(point, {"sr", "frecir", "diam"})},
        {"vary",
         {{{"input", "sr"}, {"values", "1,2"}},
          {{"input", "frecir"}, {"values", "0.1,0.2"}},
          {{"input", "diam"}, {"values", "40,50"}}}}},
       "diam",
       "",
       "",
       "at most two inputs can vary"},
      {"an input both given and varied",
       "/api/sweep",
       {{"inputs", point}, {"vary", {{{"input", "sr"}, {"values", "1,2"}}}}},
       "sr",
       "",
       "",
       "sr is both fixed (\"inputs\") and varied (\"vary\")"},
      {"a target of no quantity",
       "/api/solve",
       {{"inputs", without("sr")},
        {"target", {{"quantity", "removal"}, {"value", 70}}},
        {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}}},
       "target",
       "",
       "",
       "\"target\": no quantity is called 'removal'"},
      {"a bracket the wrong way round",
       "/api/solve",
       {{"inputs", without("sr")},
        {"target", {{"quantity", "so2_removal"}, {"value", 70}}},
        {"solve", {{"input", "sr"}, {"low", 6}, {"high", 0.5}}}},
       "target",
       "",
       "",
       "\"solve\": the bracket of sr must run from a lower to a higher number"},
      {"an input both varied and solved for",
       "/api/solve",
       {{"inputs", without("sr")},
        {"vary", {{{"input", "sr"}, {"values", "1,2"}}}},
        {"target", {{"quantity", "so2_removal"}, {"value", 70}}},
        {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}}},
       "sr",
       options(without("sr")) + " --vary sr=1,2 --target so2_removal=70 --solve sr=0.5:6",
       "",
       ""},
      {"a probability of an emission with a bare =",
       "/api/solve",
       {{"inputs", minus(merged(point, {{"o2", 6}, {"o2_ref", 6}}), {"sr", "bsorb"})},
        {"target", {{"quantity", "so2_out_ref"}, {"value", 1000}}},
        {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}},
        {"confidence", 0.95},
        {"uncertain", {{"bsorb", "normal:0.5:0.05"}}}},
       "target",
       options(minus(point, {"sr", "bsorb"})) +
           " --o2 6 --o2_ref 6 --uncertain bsorb=normal:0.5:0.05 --target so2_out_ref=1000 --confidence 0.95 "
           "--solve sr=0.5:6",
       "option '--target': ",
       ""},
      {"a confidence of 1",
       "/api/solve",
       {{"inputs", without("sr")},
        {"target", {{"quantity", "so2_removal"}, {"value", 70}, {"direction", ">="}}},
        {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}},
        {"confidence", 1}},
       "confidence",
       "",
       "",
       "\"confidence\": the confidence must lie between 0 and 1, both excluded (0.95 for 95 %)"},
      {"a confidence without uncertain inputs",
       "/api/solve",
       {{"inputs", without("sr")},
        {"target", {{"quantity", "so2_removal"}, {"value", 70}, {"direction", ">="}}},
        {"solve", {{"input", "sr"}, {"low", 0.5}, {"high", 6}}},
        {"confidence", 0.95}},
       "confidence",
       "",
       "",
       "\"confidence\": a confidence needs uncertain inputs: the probability is over their samples"},
      {"a chart of nothing",
       "/api/sweep",
       {{"inputs", without("sr")}, {"vary", {{{"input", "sr"}, {"values", "1,2"}}}}, {"y", "removal"}},
       "y",
       "",
       "",
       "\"y\": no quantity or input is called 'removal'"},
      {"a study too large",
       "/api/sweep",
       {{"inputs", minus(point, {"sr", "diam"})},
        {"vary", {{{"input", "sr"}, {"values", "1:2:101"}}, {{"input", "diam"}, {"values", "10:100:100"}}}}},
       "vary",
       "",
       "",
       "the study asks 10100 point computations (10100 rows; a row of a design target counts 40, a "
       "hygroscopic point one per 1000 subintervals and one more per million subintervals times curve "
       "points); a request may ask 10000, and kalvo-sweep any number"},
      {"a point that varies",
       "/api/point",
       {{"inputs", without("sr")}, {"vary", {{{"input", "sr"}, {"values", "1,2"}}}}},
       "",
       "",
       "",
       "the body has no field 'vary' here (the fields are inputs, curve)"},
      {"a design target without its bracket",
       "/api/solve",
       {{"inputs", without("sr")}, {"target", {{"quantity", "so2_removal"}, {"value", 70}}}},
       "target",
       "",
       "",
       "a design target needs \"target\": {\"quantity\", \"value\"} and \"solve\": {\"input\", \"low\", "
       "\"high\"}"},
      {"a value that is no number",
       "/api/point",
       {{"inputs", with({{"sr", true}})}},
       "sr",
       "",
       "",
       "input sr must be a number, or a number as text"},
      {"inputs that are no object",
       "/api/point",
       {{"inputs", {1, 2}}},
       "",
       "",
       "",
       "inputs must be an object of input names and values"},
      {"a body that is no object", "/api/point", {1, 2, 3}, "", "", "", "the body must be a JSON object"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = web.post(c.endpoint, c.body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 400) << r->body;
    // A refusal is JSON even though the request asked for nothing else.
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    const json answer = json::parse(r->body);
    EXPECT_EQ(answer["input"], c.input);
    if (!c.sweep.empty()) {
      // Run in the fixtures folder so the curve files the options name are found. The prefix must
      // lead kalvo-sweep's reason, and what follows it is the answer's text.
      const std::string reason = sweepReason(c.sweep, FIXTURES);
      ASSERT_EQ(reason.rfind(c.prefix, 0), 0u) << reason;
      EXPECT_EQ(answer["error"], reason.substr(c.prefix.size()));
    } else {
      EXPECT_EQ(answer["error"], c.exactly);
    }
  }
}

TEST(WebApi, AMalformedBodyIsA400AndNeverA500) {
  Web web;
  // Covered bodies include empty, truncated, not JSON, nesting 100 deep, control characters, the
  // wrong top-level type, wrongly shaped fields and an overflowing number. Each must be answered
  // 400 with a one-line error, never a server error.
  const std::vector<std::string> bodies = {"",
                                           "{",
                                           "not json",
                                           "{\"inputs\": {\"tgin\": }",
                                           std::string(100, '[') + std::string(100, ']'),
                                           "{\"inputs\": {\"tgin\": \"\\u0000\\u001f\\u00ff\"}}",
                                           "{\"x\": 1}",
                                           "\"text\"",
                                           "{\"inputs\": null}",
                                           "{\"curve\": \"file.dat\"}",
                                           "{\"curve\": {\"text\": 5}}",
                                           "{\"inputs\": {\"tgin\": 1e999}}"};
  for (const char *endpoint : {"/api/point", "/api/sweep", "/api/solve"})
    for (const std::string &b : bodies) {
      SCOPED_TRACE(std::string(endpoint) + " " + b.substr(0, 40));
      auto r = web.client().Post(endpoint, b, "application/json");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400) << r->body;
      const json answer = json::parse(r->body);
      EXPECT_TRUE(answer["error"].is_string());
      EXPECT_EQ(answer["error"].get<std::string>().find('\n'), std::string::npos);
    }
  // The parser's reason, one line.
  const json answer = json::parse(web.client().Post("/api/point", "{", "application/json")->body);
  // A body that does not parse is refused with the parser's reason after this fixed prefix.
  EXPECT_EQ(answer["error"].get<std::string>().rfind("the body is not JSON: ", 0), 0u) << answer.dump();
}

TEST(WebApi, TheBodyIsLimitedAndA500PointCurveFits) {
  Web web;
  // 500 points, the most a curve holds, as a file of 500 lines.
  std::string curve = "500 1.0\n";
  for (int k = 1; k <= 500; ++k)
    curve += std::to_string(0.002 * k) + " " + std::to_string(0.1 + 0.0017 * k) + "\n";
  auto r =
      web.post("/api/point", {{"inputs", README_POINT}, {"curve", {{"name", "big.dat"}, {"text", curve}}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body)["curve"]["moisture"].size(), 500u);

  // 100 MB announced: refused with 413 at once, the body never stored (what arrives of it for a
  // second after the answer is dropped).
  const int fd =
      sendOnly(web.port, "POST /api/point HTTP/1.1\r\n" + hostHeader(web.port) +
                             "Content-Type: application/json\r\nContent-Length: 104857600\r\n\r\n{");
  // Reading stops at the first "}", the end of the JSON error, without waiting for the server to
  // close.
  std::string text; // the whole answer: until the server closes, or 20 s without a byte
  pollfd p{fd, POLLIN, 0};
  char buf[2048];
  for (ssize_t n; ::poll(&p, 1, 20000) == 1 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    text.append(buf, static_cast<size_t>(n));
    if (text.find("}") != std::string::npos)
      break;
  }
  ::close(fd);
  EXPECT_EQ(text.rfind("HTTP/1.1 413 ", 0), 0u) << text;
  EXPECT_NE(text.find("{\"error\":\"the body is larger than 1048576 bytes\"}"), std::string::npos) << text;
  // The refusal must leave the server serving others.
  auto after = web.post("/api/point", {{"inputs", README_POINT}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST(WebApi, PagesAndMethods) {
  Web web;
  auto page = web.client().Get("/?tgin=150");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>KALVO"), std::string::npos);
  // The page's Content-Security-Policy must begin with default-src 'self'. Each asset must be
  // larger than 1000 bytes, so an empty or placeholder file fails.
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0u);
  for (const char *asset : {"/app.js", "/style.css"}) {
    auto a = web.client().Get(asset);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200) << asset;
    EXPECT_GT(a->body.size(), 1000u) << asset;
  }
  auto chart = web.client().Get("/chart.js");
  ASSERT_TRUE(chart);
  // chart.js is served only when the build's file exists, and is otherwise 404.
  EXPECT_EQ(chart->status, fs::exists(KALVO_CHARTJS) ? 200 : 404);
  auto none = web.client().Get("/no/such/page");
  EXPECT_EQ(none->status, 404);
  EXPECT_TRUE(json::parse(none->body)["error"].is_string());
  // An API endpoint asked with the wrong method gives 405 and an Allow header naming POST.
  auto get = web.client().Get("/api/point");
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->get_header_value("Allow"), "POST");
  auto post = web.client().Post("/api/inputs", "{}", "application/json");
  EXPECT_EQ(post->status, 405);
  // An unknown format is a 400 naming "format".
  auto format = web.post("/api/sweep?format=xml", {{"inputs", README_POINT}});
  EXPECT_EQ(format->status, 400);
  EXPECT_EQ(json::parse(format->body)["input"], "format");
}

TEST(WebApi, TheChartIsKalvoSweepsChart) {
  if (!kalvo::test_support::gnuplotInstalled())
    NO_GNUPLOT;
  Web web;
  json fixed = README_POINT;
  fixed.erase("tgout");
  fixed.erase("sr");
  const json body = {
      {"inputs", fixed},
      {"vary",
       {{{"input", "approach"}, {"values", "8:20:13"}}, {{"input", "sr"}, {"values", "1.0,1.5,2.0"}}}},
      {"y", "drying_time"}};
  auto svg = web.post("/api/sweep?format=svg", body);
  ASSERT_TRUE(svg);
  ASSERT_EQ(svg->status, 200) << svg->body;
  EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml");
  // kalvo-sweep writes its chart into a folder of this test's own, and that file must equal the
  // served SVG byte for byte.
  const fs::path dir = fs::temp_directory_path() / ("kalvo-web-chart." + std::to_string(::getpid()));
  fs::create_directories(dir);
  run("'" + SWEEP + "'" + options(fixed) +
          " --vary approach=8:20:13 --vary sr=1.0,1.5,2.0 --y drying_time --plot chart.svg",
      dir.string());
  EXPECT_EQ(svg->body, readFile((dir / "chart.svg").string()));
  fs::remove_all(dir);
  auto png = web.post("/api/sweep?format=png", body);
  ASSERT_EQ(png->status, 200);
  // Bytes 1 to 3 of a PNG file's signature read "PNG".
  EXPECT_EQ(png->body.substr(1, 3), "PNG");
  // Nothing to draw: the request's doing.
  json below = body;
  // At a gas inlet of 40 C there are no rows to draw; the 400 says the request, not the server, is
  // at fault.
  below["inputs"]["tgin"] = 40;
  auto empty = web.post("/api/sweep?format=svg", below);
  EXPECT_EQ(empty->status, 400) << empty->body;
}

/// A folder of its own for files of cases, removed at the end.
struct Folder {
  // The folder is named by the process id alone, one per test; write returns the bare name so it
  // can be passed to kalvo-sweep run inside the folder.
  Folder() : path(fs::temp_directory_path() / ("kalvo-web-cases." + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::string write(const std::string &name, const std::string &text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return name;
  }
  fs::path path;
};

/// The lines kalvo-sweep writes on stderr for `args` run in `dir`, without "kalvo-sweep: ".
std::vector<std::string> sweepNotes(const std::string &args, const std::string &dir) {
  // Each stderr line with its prefix removed; lines without it are kept as they are.
  std::vector<std::string> lines;
  std::istringstream in(run("'" + SWEEP + "' " + args, dir, true));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.rfind("kalvo-sweep: ", 0) == 0 ? line.substr(13) : line);
  return lines;
}

TEST(WebApi, CasesAndTheirCalibrationAreKalvoSweeps) {
  Web web;
  Folder dir;
  const std::string plant = readFile(PLANT);
  dir.write("plant.csv", plant);
  const json fixed = {{"h2o", 10}, {"diam", 50}, {"o2_ref", 6}};
  const json measured = {{"quantity", "so2_removal"}, {"column", "removal_measured"}};
  // kalvo-sweep spells the option "--o2-ref" where the JSON key is o2_ref.
  const std::string options = " --h2o 10 --diam 50 --o2-ref 6 --measured so2_removal=removal_measured";

  // The README's calibration of b to the made-up plant log: kalvo-sweep's summary and rows.
  const json fit = {{"inputs", fixed},
                    {"cases", {{"name", "plant.csv"}, {"text", plant}}},
                    {"measured", measured},
                    {"fit", {{"input", "bsorb"}, {"low", 0.05}, {"high", 1}}}};
  const std::string fitArgs = "--cases plant.csv" + options + " --fit bsorb=0.05:1";
  auto csv = web.post("/api/fit?format=csv", fit);
  ASSERT_TRUE(csv);
  ASSERT_EQ(csv->status, 200) << csv->body;
  // The CSV of the fit equals kalvo-sweep's output, and the JSON summary equals its stderr lines.
  EXPECT_EQ(csv->body, run("'" + SWEEP + "' " + fitArgs, dir.path.string()));
  const json answer = json::parse(web.post("/api/fit", fit)->body);
  EXPECT_EQ(answer["summary"], json(sweepNotes(fitArgs, dir.path.string())));
  EXPECT_EQ(answer["fit"]["values"][0]["input"], "bsorb");
  // The float's shortest digits; rounded to six they give the README's 0.618912.
  EXPECT_EQ(answer["fit"]["values"][0]["value"].dump(), "0.61891156"); // the README's 0.618912
  // 23 of the log's 24 rows are used: one has no measured removal. largest_row and the null at
  // index 9 of the parity data pin down which rows these are.
  EXPECT_EQ(answer["fit"]["used"], 23);
  EXPECT_EQ(answer["fit"]["not_measured"], 1);
  EXPECT_EQ(answer["fit"]["largest_row"], 22);
  EXPECT_EQ(answer["parity"]["measured"][0].dump(), "63.5");
  EXPECT_TRUE(answer["parity"]["measured"][9].is_null()); // 09:00: the analyser measured nothing
  EXPECT_EQ(answer["parity"]["predicted"].size(), 24u);
  EXPECT_EQ(answer["rows"].size(), 24u);
  EXPECT_EQ(answer["columns"][0], "timestamp");
  EXPECT_EQ(answer["rows"][0][0], "2026-03-02 00:00");
  EXPECT_EQ(answer["refused"], 0);

  // The rows as JSON rows: the same as the file; rows that cannot be used are written in place,
  // their notes kalvo-sweep's.
  const json rows = {
      {"name", "log.csv"},
      {"columns", {"tgin [C]", "tgout", "so2", "sr", "frecir", "o2", "removal_measured", "remark"}},
      {"rows",
       {{152, 67.5, 1050, 1.51, 0.3, 7.3, 63.5, nullptr},
        {150, "x", 1100, 1.87, 0.25, 7.2, 65.3, "tgout, bad"},
        {155, 71.8, 900, 1.52},
        {145, 71.9, 900, 1.78, 0.3, 7.4, "n/a", "no analyser"}}}};
  dir.write("log.csv", "tgin [C],tgout,so2,sr,frecir,o2,removal_measured,remark\n"
                       "152,67.5,1050,1.51,0.3,7.3,63.5,\n150,x,1100,1.87,0.25,7.2,65.3,\"tgout, bad\"\n"
                       "155,71.8,900,1.52\n145,71.9,900,1.78,0.3,7.4,n/a,no analyser\n");
  const json cases = {{"inputs", merged(fixed, {{"bsorb", 0.619}})}, {"cases", rows}, {"measured", measured}};
  const std::string casesArgs = "--cases log.csv" + options + " --bsorb 0.619";
  auto casesCsv = web.post("/api/cases?format=csv", cases);
  ASSERT_EQ(casesCsv->status, 200) << casesCsv->body;
  EXPECT_EQ(casesCsv->body, run("'" + SWEEP + "' " + casesArgs, dir.path.string()));
  const json table = json::parse(web.post("/api/cases", cases)->body);
  std::vector<std::string> notes = sweepNotes(casesArgs, dir.path.string());
  // kalvo-sweep's last stderr line counts the refusals. The JSON gives that count in "refused",
  // and "notes" holds the lines before it.
  ASSERT_EQ(notes.back(), "2 of 4 rows refused (state bad_input)");
  notes.pop_back();
  EXPECT_EQ(table["notes"], json(notes));
  EXPECT_EQ(table["refused"], 2);
  EXPECT_EQ(table["rows"].size(), 4u);
  // The state column is looked up by name, so its position may change without the test changing.
  const size_t state =
      std::find(table["columns"].begin(), table["columns"].end(), "state") - table["columns"].begin();
  EXPECT_EQ(table["rows"][1][state], "bad_input");

  // The parity chart, as kalvo-sweep --plot draws it; without gnuplot, the server's fault and said so.
  auto svg = web.post("/api/fit?format=svg", fit);
  if (!kalvo::test_support::gnuplotInstalled()) {
    EXPECT_GE(svg->status, 500);
    EXPECT_NE(json::parse(svg->body)["error"].get<std::string>().find("gnuplot"), std::string::npos)
        << svg->body;
    NO_GNUPLOT;
  }
  ASSERT_EQ(svg->status, 200) << svg->body;
  run("'" + SWEEP + "' " + fitArgs + " --plot parity.svg", dir.path.string());
  EXPECT_EQ(svg->body, readFile((dir.path / "parity.svg").string()));
}

TEST(WebApi, AHistorianExportIsCalibratedAsKalvoSweepCalibratesIt) {
  Web web;
  Folder dir;
  const std::string text =
      readFile((std::filesystem::path(PLANT).parent_path() / "plant_historian.csv").string());
  dir.write("export.csv", text);
  // The input-to-column names of the export. The --map options are added in the object's order,
  // which is sorted by input name.
  const json map = {{"tgin", "FGD_TI101.PV"}, {"tgout", "FGD_TI102.PV"},      {"so2", "FGD_AI201.PV"},
                    {"sr", "FGD_FF301.SR"},   {"frecir", "FGD_FF302.RECIRC"}, {"o2", "FGD_AI202.PV"}};
  std::string args =
      "--cases export.csv --h2o 10 --diam 50 --o2-ref 6 --measured so2_removal=FGD_AI203.REMOVAL "
      "--fit bsorb=0.05:1 --where Analyser=OK --time Time --decimal-comma";
  for (const auto &[input, column] : map.items())
    args += " --map " + input + "=" + column.get<std::string>();
  const json fit = {{"inputs", {{"h2o", 10}, {"diam", 50}, {"o2_ref", 6}}},
                    {"cases", {{"name", "export.csv"}, {"text", text}}},
                    {"measured", {{"quantity", "so2_removal"}, {"column", "FGD_AI203.REMOVAL"}}},
                    {"fit", {{"input", "bsorb"}, {"low", 0.05}, {"high", 1}}},
                    {"map", map},
                    {"where", "Analyser=OK"},
                    {"time", "Time"},
                    {"decimal_comma", true}};
  auto csv = web.post("/api/fit?format=csv", fit);
  ASSERT_TRUE(csv);
  ASSERT_EQ(csv->status, 200) << csv->body;
  EXPECT_EQ(csv->body, run("'" + SWEEP + "' " + args, dir.path.string()));
  const json answer = json::parse(web.post("/api/fit", fit)->body);
  std::vector<std::string> notes = sweepNotes(args, dir.path.string());
  // Five stderr lines: the first about a converted column, which the JSON reports apart, and four
  // of summary.
  ASSERT_EQ(notes.size(), 5u); // the column converted, then the summary
  EXPECT_EQ(answer["notes_on_columns"].size(), 1u);
  notes.erase(notes.begin());
  EXPECT_EQ(answer["summary"], json(notes));
  // The same b as the plain log gives, so mapping, the condition and the decimal comma leave the
  // fit unchanged.
  EXPECT_EQ(answer["fit"]["values"][0]["value"].dump(), "0.61891156"); // the plain file's b
  EXPECT_EQ(answer["fit"]["left_out"], json::parse(R"([{"reason": "failing Analyser = OK", "rows": 3}])"));
  EXPECT_FALSE(answer["fit"]["bias"].get<bool>());
  EXPECT_EQ(answer["residuals"]["left_out"][9], "failing Analyser = OK");
  // The first two residual times lie 3600 s apart.
  EXPECT_EQ(answer["residuals"]["time"][1].get<double>() - answer["residuals"]["time"][0].get<double>(),
            3600.0);
}

TEST(WebApi, CarriedFieldsOfCasesStayAsWritten) {
  // Carried fields are text: tags that read as numbers once came back as 7, 1000, null, null, 0
  // and 1.5 in the JSON rows, where the CSV kept them.
  Web web;
  // Each tag reads as a number ("007", "1e3", "nan", "inf", "-0", "1.50"), yet must come back
  // exactly as written.
  const std::string text = "tag,tgout\n007,70\n1e3,65\nnan,60\ninf,75\n-0,80\n1.50,70\n";
  const json body = {{"inputs", minus(README_POINT, {"tgout"})},
                     {"cases", {{"name", "t.csv"}, {"text", text}}}};
  auto r = web.post("/api/cases", body);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json table = json::parse(r->body);
  const std::vector<std::string> tags = {"007", "1e3", "nan", "inf", "-0", "1.50"};
  ASSERT_EQ(table["rows"].size(), tags.size());
  for (size_t k = 0; k < tags.size(); ++k)
    EXPECT_EQ(table["rows"][k][0], tags[k]);
  // As JSON rows, a text stays as written, a number is the number as JSON writes it.
  const json rows = {{"inputs", minus(README_POINT, {"tgout"})},
                     {"cases", {{"columns", {"tag", "tgout"}}, {"rows", {{"007", 70}, {7, 65}}}}}};
  const json again = json::parse(web.post("/api/cases", rows)->body);
  EXPECT_EQ(again["rows"][0][0], "007");
  EXPECT_EQ(again["rows"][1][0], "7");
}

TEST(WebApi, SubintervalsOfAColumnOfCasesCountAsTheInputDoes) {
  // Once a column of cases skipped the limit: one row of 1e8 subintervals counted 1 computation
  // and held a worker for 30 s. Now it counts as the same input given does, and is refused at
  // once: 100000 per 1000 subintervals and 500 for the lookups of a five-point curve.
  Web web;
  const json curve = {{"name", "five.dat"}, {"text", readFile(FIXTURES + "/five.dat")}};
  // One row of 1e8 subintervals with a five-point curve: 1e8 / 1000 = 100000, plus 5 x 1e8 / 1e6 =
  // 500, gives 100500.
  const std::string says = "the study asks 100500 point computations (1 rows;";
  const json given = {{"inputs", merged(README_POINT, {{"nsub", 100000000}})}, {"curve", curve}};
  const json column = {{"inputs", minus(README_POINT, {"tgout"})},
                       {"curve", curve},
                       {"cases", {{"name", "c.csv"}, {"text", "tgout,nsub\n70,100000000\n"}}}};
  const json rows = {{"inputs", minus(README_POINT, {"tgout"})},
                     {"curve", curve},
                     {"cases", {{"columns", {"tgout", "nsub"}}, {"rows", {{70, 100000000}}}}}};
  // The same count whether nsub is given as an input, as a column of a file or as a column of JSON
  // rows.
  for (const auto &[endpoint, body] :
       {std::pair{"/api/sweep", given}, {"/api/cases", column}, {"/api/cases", rows}}) {
    SCOPED_TRACE(endpoint);
    const auto start = std::chrono::steady_clock::now();
    auto r = web.post(endpoint, body);
    ASSERT_TRUE(r);
    // An answer within 5 s shows the request was refused before any computing began.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)); // refused, not computed
    ASSERT_EQ(r->status, 400) << r->body;
    const json answer = json::parse(r->body);
    EXPECT_EQ(answer["error"].get<std::string>().rfind(says, 0), 0u) << answer.dump();
  }
  // A calibration counts its passes over every row: (10000 + 50 + 1) x 250 for rows of 1e7 and 1000
  // subintervals.
  const json fit = {{"inputs", minus(README_POINT, {"tgout", "bsorb"})},
                    {"curve", curve},
                    {"cases", {{"text", "tgout,nsub,m\n70,10000000,50\n65,1000,51\n"}}},
                    {"measured", {{"quantity", "so2_removal"}, {"column", "m"}}},
                    {"fit", {{"input", "bsorb"}, {"low", 0.1}, {"high", 1}}}};
  // Per pass, the first row counts 10000 + 50 and the second 1; 10051 x 250 passes is the 2512750
  // in the reason.
  auto f = web.post("/api/fit", fit);
  ASSERT_EQ(f->status, 400) << f->body;
  EXPECT_EQ(json::parse(f->body)["error"].get<std::string>().rfind("the calibration may ask 2512750 ", 0), 0u)
      << f->body;
}

TEST(WebApi, CasesThatCannotBeUsedAreA400WithKalvoSweepsReason) {
  Web web;
  Folder dir;
  const std::string plant = readFile(PLANT);
  struct Case {
    const char *name;
    const char *endpoint;
    std::string text; // the cases file
    json extra;       // the body's other fields
    std::string args; // kalvo-sweep's options besides --cases FILE
    std::string input;
    std::string words = ""; // the reason naming the body's fields, where kalvo-sweep's names its options
  };
  const json measured = {{"quantity", "so2_removal"}, {"column", "removal_measured"}};
  const json bsorb = {{"input", "bsorb"}, {"low", 0.05}, {"high", 1}};
  const std::string fixed = " --h2o 10 --diam 50";
  // A case with no words takes kalvo-sweep's last stderr line as the exact reason. "Too few rows"
  // keeps the header and one data row of the plant log; the 3e38 case holds a measured value that
  // no quantity can take.
  const std::vector<Case> cases = {
      {"a column in a unit its input cannot take",
       "/api/cases",
       "tgin [kPa],tgout\n420,340\n",
       {},
       fixed,
       "cases"},
      {"a column given as an option too",
       "/api/cases",
       plant,
       {{"inputs", {{"tgin", 150}}}},
       fixed + " --tgin 150",
       "cases",
       "plant.csv: tgin is both a column of the file and given (\"inputs\")"},
      {"no measured column",
       "/api/cases",
       plant,
       {{"measured", {{"quantity", "so2_removal"}, {"column", "eta"}}}},
       fixed + " --measured so2_removal=eta",
       "cases",
       "plant.csv: no column is called 'eta' (\"measured\")"},
      {"a quote never closed", "/api/cases", "tgin,tgout\n\"150,70\n", {}, fixed, "cases"},
      {"a fit without a measured quantity",
       "/api/fit",
       plant,
       {{"fit", bsorb}},
       fixed + " --fit bsorb=0.05:1",
       "fit",
       "\"fit\" needs \"measured\": the quantity to fit and its column"},
      {"bounds the wrong way round",
       "/api/fit",
       plant,
       {{"measured", measured}, {"fit", {{"input", "bsorb"}, {"low", 1}, {"high", 0.05}}}},
       fixed + " --measured so2_removal=removal_measured --fit bsorb=1:0.05",
       "fit",
       "\"fit\": the bounds of bsorb must run from a lower to a higher number"},
      {"a fit of a column",
       "/api/fit",
       plant,
       {{"measured", measured}, {"fit", {{"input", "sr"}, {"low", 1}, {"high", 3}}}},
       fixed + " --measured so2_removal=removal_measured --fit sr=1:3",
       "cases",
       "plant.csv: sr is both a column of the file and fitted (\"fit\")"},
      {"a map naming a column that is not there",
       "/api/cases",
       plant,
       {{"map", {{"tgin", "FGD_TI101.PV"}}}},
       fixed + " --map tgin=FGD_TI101.PV",
       "map",
       "plant.csv: no column is called 'FGD_TI101.PV' (mapped to tgin) (\"map\")"},
      {"a condition on a column that is not there",
       "/api/fit",
       plant,
       {{"inputs", {{"o2_ref", 6}}}, {"measured", measured}, {"fit", bsorb}, {"where", "status=OK"}},
       fixed + " --o2-ref 6 --measured so2_removal=removal_measured --fit bsorb=0.05:1 --where status=OK",
       "where",
       "plant.csv: no column is called 'status' (\"where\")"},
      {"too few rows to fit",
       "/api/fit",
       plant.substr(0, plant.find('\n', plant.find('\n') + 1) + 1),
       {{"inputs", {{"o2_ref", 6}}}, {"measured", measured}, {"fit", bsorb}},
       fixed + " --o2-ref 6 --measured so2_removal=removal_measured --fit bsorb=0.05:1",
       "fit"},
      {"an input fitted that changes no residual",
       "/api/fit",
       plant,
       {{"inputs", {{"o2_ref", 6}, {"bsorb", 0.5}}},
        {"measured", measured},
        {"fit", {{"input", "rhopr"}, {"low", 2000}, {"high", 3000}}}},
       fixed + " --o2-ref 6 --bsorb 0.5 --measured so2_removal=removal_measured --fit rhopr=2000:3000",
       "rhopr"},
      {"a measured value no quantity takes",
       "/api/fit",
       "tgin,tgout,so2,sr,frecir,removal\n150,70,1000,1.5,0.2,50\n150,65,1000,1.5,0.2,3e38\n",
       {{"measured", {{"quantity", "so2_removal"}, {"column", "removal"}}}, {"fit", bsorb}},
       fixed + " --measured so2_removal=removal --fit bsorb=0.05:1",
       "cases"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The folder's plant.csv is overwritten for each case, so kalvo-sweep reads the same text the
    // body carries.
    dir.write("plant.csv", c.text);
    json body = {{"inputs", {{"h2o", 10}, {"diam", 50}}},
                 {"cases", {{"name", "plant.csv"}, {"text", c.text}}}};
    // Extra inputs join the base inputs; every other extra field is set in the body as it stands.
    for (const auto &[k, v] : c.extra.items())
      if (k == "inputs")
        body["inputs"].update(v);
      else
        body[k] = v;
    auto r = web.post(c.endpoint, body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 400) << r->body;
    const json answer = json::parse(r->body);
    EXPECT_EQ(answer["input"], c.input);
    const std::vector<std::string> reason = sweepNotes("--cases plant.csv" + c.args, dir.path.string());
    // kalvo-sweep must refuse the same cases, so its stderr is never empty.
    ASSERT_FALSE(reason.empty()); // kalvo-sweep refuses it too
    EXPECT_EQ(answer["error"], c.words.empty() ? reason.back() : c.words);
  }
  // A calibration beyond the limit: 1001 rows of one input fitted.
  std::string many = "tgin,tgout,so2,sr,frecir,removal\n";
  for (int k = 0; k < 1001; ++k)
    many += "150,70,1000,1.5,0.2,48\n";
  auto big = web.post("/api/fit", {{"inputs", {{"h2o", 10}, {"diam", 50}}},
                                   {"cases", {{"text", many}}},
                                   {"measured", {{"quantity", "so2_removal"}, {"column", "removal"}}},
                                   {"fit", bsorb}});
  ASSERT_EQ(big->status, 400) << big->body;
  EXPECT_EQ(json::parse(big->body)["input"], "cases");
}

/// A connection to the server on which `text` is sent and nothing more.
int sendOnly(int port, const std::string &text) {
  // A plain socket lets a test send any bytes, including incomplete or malformed requests.
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
  // test; the caller closes the descriptor.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  return fd;
}

TEST(WebFaults, SlowClientsDoNotStopTheOthers) {
  Web web;
  // 20 clients that send half a request and stop: none holds a worker (a request reaches one only
  // when it has arrived whole).
  std::vector<int> slow;
  // Each slow client stops inside the header name, so its request head never ends.
  for (int k = 0; k < 20; ++k)
    slow.push_back(sendOnly(web.port, "POST /api/point HTTP/1.1\r\n" + hostHeader(web.port) + "Content-Le"));
  // The others are served meanwhile, each well within the slow ones' timeout.
  for (int k = 0; k < 12; ++k) {
    // Fresh clients with 3 s timeouts, so a server kept busy by the slow ones fails here rather
    // than hanging.
    httplib::Client c("127.0.0.1", web.port);
    c.set_read_timeout(3, 0);
    c.set_connection_timeout(3, 0);
    auto r = c.Post("/api/point", json({{"inputs", README_POINT}}).dump(), "application/json");
    ASSERT_TRUE(r) << "request " << k << " was not served: " << httplib::to_string(r.error());
    EXPECT_EQ(json::parse(r->body)["printed"]["so2_removal"], "48.480");
  }
  for (int fd : slow)
    ::close(fd);
}

TEST(WebFaults, AClientThatGoesAwayMidStudyFreesItsWorker) {
  Web web({"--workers", "1"});
  // 10000 hygroscopic points (the most a request may ask), on the one worker.
  const json body = {
      {"inputs", {{"tgin", 150}, {"h2o", 10}, {"so2", 1000}, {"frecir", 0.2}, {"diam", 50}, {"bsorb", 0.5}}},
      {"curve", {{"name", "five.dat"}, {"text", readFile(FIXTURES + "/five.dat")}}},
      {"vary", {{{"input", "approach"}, {"values", "8:20:100"}}, {{"input", "sr"}, {"values", "1:2:100"}}}}};
  const std::string text = body.dump();
  const int fd = sendOnly(web.port, "POST /api/sweep?format=csv HTTP/1.1\r\n" + hostHeader(web.port) +
                                        "Content-Type: application/json\r\nContent-Length: " +
                                        std::to_string(text.size()) + "\r\n\r\n" + text);
  char first[4096];
  pollfd p{fd, POLLIN, 0};
  // Waits up to 30 s for the first bytes; the connection is then closed while the study is still
  // running.
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  ASSERT_GT(::recv(fd, first, sizeof first, 0), 0); // the rows have begun
  ::close(fd);
  // The study stops at its next rows, and the worker serves the next request.
  auto r = web.post("/api/point", {{"inputs", README_POINT}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::string log = web.stderrText();
  // The server logs the client's departure, and "after 10000 of" must not appear, so the study
  // stopped before finishing.
  EXPECT_NE(log.find("POST /api/sweep: the client went away after "), std::string::npos) << log;
  EXPECT_EQ(log.find("after 10000 of"), std::string::npos) << log;
}

TEST(WebFaults, AConnectionKeptAliveGivesItsWorkerUp) {
  Web web({"--workers", "1"});
  const std::string body = json({{"inputs", README_POINT}}).dump();
  // A client that keeps its connection idle after one answer: the server closes it after a second
  // without a request, and the one worker serves the next client meanwhile.
  const std::string request = "POST /api/point HTTP/1.1\r\n" + hostHeader(web.port) +
                              "Content-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  // No Connection: close, so in HTTP/1.1 the connection stays open after its answer.
  const int idle = sendOnly(web.port, request);
  std::string answer;
  pollfd p{idle, POLLIN, 0};
  char buf[4096];
  // Reads until the answer's printed removal has arrived, then leaves the connection idle.
  for (ssize_t n; answer.find("\"so2_removal\":\"48.480\"") == std::string::npos &&
                  ::poll(&p, 1, 10000) == 1 && (n = ::recv(idle, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  {
    httplib::Client next("127.0.0.1", web.port);
    next.set_connection_timeout(3, 0);
    next.set_read_timeout(3, 0); // well within the 10 s the idle client could have to send a request
    auto r = next.Post("/api/point", body, "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
  }
  std::string rest;
  // After the other client is served, the idle connection must simply be closed: any byte here
  // would be an unasked-for answer.
  for (ssize_t n; ::poll(&p, 1, 10000) == 1 && (n = ::recv(idle, buf, sizeof buf, 0)) > 0;)
    rest.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(rest, "") << "the idle connection was closed without another answer";
  ::close(idle);

  // A client that sends without pause yields the worker after its 100th request and queues again,
  // so that a client waiting meanwhile is served before the busy one's 300 requests are done.
  std::atomic<int> answered{0};
  // A keep-alive client sending 300 requests back to back.
  std::thread busy([&] {
    httplib::Client c("127.0.0.1", web.port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true); // as browsers do: no wait for the acknowledgement of the headers
    c.set_read_timeout(30, 0);
    for (int k = 0; k < 300; ++k) {
      auto r = c.Post("/api/point", body, "application/json");
      EXPECT_TRUE(r && r->status == 200);
      ++answered;
    }
  });
  // Waits until the busy client has its first answer, so it already holds the worker when the
  // other client starts.
  while (answered == 0)
    std::this_thread::yield();
  httplib::Client waiting("127.0.0.1", web.port);
  waiting.set_read_timeout(30, 0);
  auto r = waiting.Post("/api/point", body, "application/json");
  // The busy client's count when the other one is answered: below 300 means the worker was given
  // up in between.
  const int busyAnswers = answered;
  busy.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(busyAnswers, 300) << "the waiting client was served only once the busy one had done";
}

/// A connection to the server at `port` from the loopback address `from` (127.0.0.2 and the
/// like: a client address of its own, as another machine's would be).
int connectFrom(const char *from, int port) {
  // Binding to another 127.x address before connecting gives the server a different client
  // address. Port 0 in the zeroed struct lets the kernel pick the local port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &a.sin_addr);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << std::strerror(errno);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << std::strerror(errno);
  return fd;
}

/// What the server sends on `fd` until it closes the connection, or `seconds` pass without a byte.
std::string answerOn(int fd, int seconds) {
  // Reads until the server closes or `seconds` pass without a byte, so it returns a whole answer
  // only when the connection ends.
  std::string text;
  pollfd p{fd, POLLIN, 0};
  char buf[65536];
  for (ssize_t n; ::poll(&p, 1, seconds * 1000) == 1 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  return text;
}

/// The whole answer to a request sent as it is on a connection of its own.
std::string roundTrip(int port, const std::string &request) {
  const int fd = sendOnly(port, request);
  std::string answer = answerOn(fd, 30);
  ::close(fd);
  return answer;
}

/// The status of an answer's first line (after a "100 Continue"), 0 for none.
int statusOf(const std::string &answer) {
  // A leading "100 Continue" is skipped. Then "HTTP/1.1 413 Payload ..." yields 413 via the 9
  // characters of "HTTP/1.1 "; anything else yields 0.
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  const size_t at = answer.rfind(interim, 0) == 0 ? interim.size() : 0;
  return answer.compare(at, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + at + 9) : 0;
}

/// A request for the README's point with `headers` (each ending in CRLF) and the body's own
/// Content-Length, on a connection that closes after it.
std::string pointRequest(const std::string &headers) {
  // Connection: close makes the server end the connection after its answer, so answerOn returns at
  // once instead of waiting out its timeout.
  const std::string body = json({{"inputs", README_POINT}}).dump();
  return "POST /api/point HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

/// The most memory a process has held [kB].
long peakKb(pid_t pid) {
  // VmHWM from /proc/PID/status on Linux: the process's peak resident memory in kB. atol skips the
  // blanks after the label, and a missing label gives 0.
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

TEST(WebFaults, AChunkedBodyBeyondTheLimitIs413WithoutBeingStored) {
  Web web;
  // The peak before the request, so the comparison below measures only what this body adds.
  const long before = peakKb(web.pid());
  // The README's point followed by 64 MiB of blanks, in chunks of 64 KiB, sent while the answer is
  // read (a body of this length announced is refused at once; in chunks, its length is not told).
  const int fd =
      sendOnly(web.port, "POST /api/point HTTP/1.1\r\n" + hostHeader(web.port) +
                             "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  // The body is sent on its own thread while this thread reads, so the refusal can be read even
  // while the sender is blocked on a full socket.
  std::thread sender([fd] {
    auto chunk = [fd](const std::string &data) {
      std::ostringstream size;
      // A chunk is its size in hexadecimal, CRLF, the data, CRLF.
      size << std::hex << data.size() << "\r\n";
      const std::string text = size.str() + data + "\r\n";
      return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    const std::string blanks(65536, ' ');
    // 1024 chunks of 64 KiB is 64 MiB; sending stops at the first failed chunk.
    if (chunk("{\"inputs\":" + README_POINT.dump() + "}"))
      for (int k = 0; k < 1024 && chunk(blanks); ++k) {
      }
    chunk(""); // the last chunk
    ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
  });
  const std::string answer = answerOn(fd, 30);
  ::shutdown(fd, SHUT_RDWR); // the sender stops
  sender.join();
  ::close(fd);
  EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 300);
  EXPECT_NE(answer.find("{\"error\":\"the body is larger than 1048576 bytes\"}"), std::string::npos)
      << answer;
  // 32 x 1024 kB is 32 MiB, half of what was sent, so a server that kept the body would exceed it.
  EXPECT_LT(peakKb(web.pid()) - before, 32 * 1024) << "the server stored the body";
  auto after = web.post("/api/point", {{"inputs", README_POINT}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST(WebFaults, ABodyIsReadWholeOrRefusedWhateverItsFraming) {
  Web web;
  const std::string body = json({{"inputs", README_POINT}}).dump();
  const std::string head = "POST /api/point HTTP/1.1\r\n" + hostHeader(web.port) +
                           "Content-Type: application/json\r\nConnection: close\r\n";
  // Chunk sizes in hexadecimal, upper case on request, to show the parser reads either case.
  auto hex = [](size_t n, bool upper = false) {
    std::ostringstream h;
    h << std::hex << (upper ? std::uppercase : std::nouppercase) << n;
    return h.str();
  };
  // The body in three pieces, the first 10 bytes, the next 50 and the rest, so a body is built
  // from several chunks.
  const std::string a = body.substr(0, 10), b = body.substr(10, 50), c = body.substr(60);
  struct Case {
    std::string name, request;
    int status;
    std::string error; // a part of the reason, for a refusal
  };
  // Worked sizes: "100001" is 0x100001 = 1048577 bytes, one past the 1048576 limit. Twenty-two F's
  // and a 23-digit length exceed any 64-bit size, and are also 413. The second case joins b and c
  // in one chunk whose size is written upper case with leading zeros.
  const std::vector<Case> cases = {
      {"chunks",
       head + "Transfer-Encoding: chunked\r\n\r\n" + hex(a.size()) + "\r\n" + a + "\r\n" + hex(b.size()) +
           "\r\n" + b + "\r\n" + hex(c.size()) + "\r\n" + c + "\r\n0\r\n\r\n",
       200, ""},
      {"chunks with extensions, a trailer, upper-case digits and LF line ends",
       head + "Transfer-Encoding: Chunked\r\n\r\n" + hex(a.size()) + ";x=1\n" + a + "\n00" +
           hex(b.size() + c.size(), true) + " ; y\r\n" + b + c + "\r\n0\r\nX-Check: 1\r\n\r\n",
       200, ""},
      {"expecting 100 Continue",
       head + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
       200, ""},
      {"a chunk size that is no number", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400,
       "a chunk's size is not a hexadecimal number"},
      {"a chunk longer than its size", head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}}\r\n0\r\n\r\n", 400,
       "a chunk is longer than its size says"},
      {"a chunk beyond any size", head + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFF\r\n", 413,
       "the body is larger than 1048576 bytes"},
      {"a chunk beyond the limit", head + "Transfer-Encoding: chunked\r\n\r\n100001\r\n", 413,
       "the body is larger than 1048576 bytes"},
      {"a length beyond any size", head + "Content-Length: 99999999999999999999999\r\n\r\n", 413,
       "the body is larger than 1048576 bytes"},
      {"both framings", head + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400,
       "both a Content-Length and a Transfer-Encoding"},
      {"two lengths", head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400, "two Content-Lengths"},
      {"a length that is no number", head + "Content-Length: -1\r\n\r\n", 400, "not a number of bytes"},
      {"a coding not read", head + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, "only chunked is"},
      {"chunked not last", head + "Transfer-Encoding: chunked, identity\r\n\r\n", 400,
       "does not end in chunked"},
      {"a compressed body", head + "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}", 415,
       "without Content-Encoding"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string answer = roundTrip(web.port, k.request);
    EXPECT_EQ(statusOf(answer), k.status) << answer;
    if (k.status == 200)
      EXPECT_NE(answer.find("\"so2_removal\":\"48.480\""), std::string::npos) << answer;
    else
      EXPECT_NE(answer.find(k.error), std::string::npos) << answer;
  }
}

/// Reads from `fd` into `text` until it holds `count` whole answers (each with a Content-Length).
void readAnswers(int fd, int count, std::string &text) {
  // Following each head's Content-Length: a head ending at offset 100 with length 50 puts the next
  // answer at 154. The text holds `count` whole answers once that offset is within it. A length
  // found only after the head's end means the head lacks one.
  auto whole = [&] {
    size_t at = 0;
    for (int k = 0; k < count; ++k) {
      const size_t end = text.find("\r\n\r\n", at), length = text.find("Content-Length: ", at);
      if (end == std::string::npos || length == std::string::npos || length > end)
        return false;
      at = end + 4 + std::strtoul(text.c_str() + length + 16, nullptr, 10);
    }
    return at <= text.size();
  };
  pollfd p{fd, POLLIN, 0};
  char buf[65536];
  for (ssize_t n; !whole() && ::poll(&p, 1, 10000) == 1 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    text.append(buf, static_cast<size_t>(n));
}

TEST(WebFaults, RequestsOneAfterAnotherOnAConnectionAreEachHeldToTheLimits) {
  Web web;
  const std::string body = json({{"inputs", README_POINT}}).dump();
  const std::string head =
      "POST /api/point HTTP/1.1\r\n" + hostHeader(web.port) + "Content-Type: application/json\r\n";
  const std::string good = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string many;
  // 101 extra header lines, plus Host, Content-Type and Content-Length, make 104, over the 100
  // allowed.
  for (int k = 0; k < 101; ++k)
    many += "X-" + std::to_string(k) + ": a\r\n";
  const std::string tooMany = head + many + "Content-Length: 2\r\n\r\n{}";
  const std::string tooLarge = head + "Transfer-Encoding: chunked\r\n\r\n100001\r\n";
  // The statuses of the answers on one connection, in order.
  auto statuses = [](const std::string &answers) {
    std::vector<int> s;
    // Each "HTTP/1.1 " starts an answer; the number after its 9 characters is that answer's
    // status.
    for (size_t at = 0; (at = answers.find("HTTP/1.1 ", at)) != std::string::npos; at += 9)
      s.push_back(std::atoi(answers.c_str() + at + 9));
    return s;
  };
  // Sent all at once; one by one as each answer comes (taken by the worker that answered the one
  // before); one by one with a pause (taken by the reception): each is answered or refused as it
  // would be alone, the refusal closing the connection.
  for (const std::string &last : {tooMany, tooLarge}) {
    // Two good answers, then the third request refused: 431 for too many header lines, 413 for the
    // oversized chunk.
    const std::vector<int> want = {200, 200, last == tooMany ? 431 : 413};
    const int fd = sendOnly(web.port, good + good + last);
    EXPECT_EQ(statuses(answerOn(fd, 20)), want) << "all at once";
    ::close(fd);
    // With no pause the next request is read by the worker that answered the one before; with 100
    // ms it is read by the reception. Both must apply the same limits.
    for (int pause : {0, 100}) {
      SCOPED_TRACE("one by one, " + std::to_string(pause) + " ms apart");
      const int one = sendOnly(web.port, good);
      std::string answers;
      readAnswers(one, 1, answers);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      ::send(one, good.data(), good.size(), MSG_NOSIGNAL);
      readAnswers(one, 2, answers);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      ::send(one, last.data(), last.size(), MSG_NOSIGNAL);
      answers += answerOn(one, 20);
      ::close(one);
      EXPECT_EQ(statuses(answers), want);
    }
  }
}

TEST(WebFaults, AHeadBeyondItsLimitsIsRefused) {
  Web web;
  const std::string host = hostHeader(web.port), type = "Content-Type: application/json\r\n";
  auto lines = [](size_t n) {
    std::string h;
    for (size_t k = 0; k < n; ++k)
      h += "X-" + std::to_string(k) + ": a\r\n";
    return h;
  };
  // A header line of `n` bytes, its line end not counted.
  auto line = [](size_t n) { return "X-Long: " + std::string(n - 8, 'a') + "\r\n"; };
  // A request line of `n` bytes: the README's point, with a query string to fill it.
  auto target = [](size_t n) { return "/api/point?x=" + std::string(n - 14 - 13, 'a'); };
  const std::string body = json({{"inputs", README_POINT}}).dump();
  auto request = [&](const std::string &line1, const std::string &headers) {
    return line1 + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  struct Case {
    std::string name, request;
    int status;
    std::string error;
  };
  // Host, Content-Type, Content-Length and Connection plus lines(96) make exactly 100 header
  // lines, and lines(97) one more. The NUL line is built with an explicit length of 12, since a C
  // string would end at the NUL.
  const std::vector<Case> cases = {
      // Host, Content-Type, Content-Length, Connection and 96 others: 100 header lines.
      {"100 header lines", request("POST /api/point HTTP/1.1", host + type + lines(96)), 200, ""},
      {"101 header lines", request("POST /api/point HTTP/1.1", host + type + lines(97)), 431,
       "more than 100 header lines"},
      {"10,000 header lines", request("POST /api/point HTTP/1.1", host + type + lines(10000)), 431,
       "more than 100 header lines"},
      {"a header line of 8000 bytes", request("POST /api/point HTTP/1.1", host + type + line(8000)), 200, ""},
      {"a header line of 8001 bytes", request("POST /api/point HTTP/1.1", host + type + line(8001)), 431,
       "a header line is longer than 8000 bytes"},
      {"a header line that never ends",
       "POST /api/point HTTP/1.1\r\n" + host + "X-Long: " + std::string(100000, 'a'), 431,
       "a header line is longer than 8000 bytes"},
      {"a request line of 8000 bytes", request("POST " + target(8000) + " HTTP/1.1", host + type), 200, ""},
      {"a request line of 8001 bytes", request("POST " + target(8001) + " HTTP/1.1", host + type), 414,
       "the request line is longer than 8000 bytes"},
      {"a head of more than 65536 bytes",
       request(
           "POST /api/point HTTP/1.1", host + type +
                                           [&] {
                                             // 90 lines of 760 bytes plus CRLF are 68580 bytes,
                                             // above the 65536-byte head limit. With Host,
                                             // Content-Type, Content-Length and Connection that is
                                             // 94 lines, each under 8000 bytes, so only the head's
                                             // total can be refused.
                                             std::string h;
                                             for (int k = 0; k < 90; ++k)
                                               h += line(760);
                                             return h;
                                           }()),
       431, "the request line and headers are larger than 65536 bytes"},
      {"a header line without a colon", request("POST /api/point HTTP/1.1", host + type + "X-Bad\r\n"), 400,
       "a header line is not NAME: VALUE"},
      {"a header line that continues another", request("POST /api/point HTTP/1.1", host + type + " more\r\n"),
       400, "a header line is not NAME: VALUE"},
      {"a NUL in a header",
       request("POST /api/point HTTP/1.1", host + type + std::string("X-Nul: a\0b\r\n", 12)), 400,
       "a header line is not NAME: VALUE"},
      {"no request line", request("POST /api/point", host + type), 400, "not METHOD TARGET HTTP/1.1"},
      {"HTTP/2.0", request("POST /api/point HTTP/2.0", host + type), 505, "not HTTP/2.0"},
      {"an unknown method", request("FOO /api/point HTTP/1.1", host + type), 501, "the method 'FOO'"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string answer = roundTrip(web.port, k.request);
    EXPECT_EQ(statusOf(answer), k.status) << answer.substr(0, 400);
    if (k.status == 200)
      EXPECT_NE(answer.find("\"so2_removal\":\"48.480\""), std::string::npos) << answer;
    else
      EXPECT_NE(answer.find(k.error), std::string::npos) << answer;
  }
}

TEST(WebFaults, SlowClientsHoldNoWorkerAndAreClosedAtTheirDeadline) {
  Web web;
  // 300 connections that send a request line and the start of a header, then a byte every second,
  // from two addresses of their own (one address may hold 256 connections).
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> slow;
  for (int k = 0; k < 300; ++k) {
    // Two source addresses, 150 connections each, stay below the 256 one address may hold.
    slow.push_back(connectFrom(k % 2 == 0 ? "127.0.0.2" : "127.0.0.3", web.port));
    const std::string begun = "POST /api/point HTTP/1.1\r\n" + hostHeader(web.port) + "X-Slow: ";
    EXPECT_EQ(::send(slow.back(), begun.data(), begun.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(begun.size()));
  }
  std::atomic<bool> done{false};
  // A byte to each slow connection about every second until 9 s, so they keep sending but never
  // finish their head. MSG_DONTWAIT keeps a full socket from blocking the loop.
  std::thread trickle([&] { // until shortly before their deadline
    while (!done && std::chrono::steady_clock::now() < start + std::chrono::seconds(9)) {
      for (int fd : slow)
        ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // Sleeps in 100 ms slices so the thread sees `done` promptly.
      for (int k = 0; k < 10 && !done; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Lets the slow connections settle and start trickling before the normal clients are tried.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Another client is answered meanwhile, each request well within the time it waits.
  int answered = 0;
  for (int k = 0; k < 5; ++k) {
    httplib::Client c("127.0.0.1", web.port);
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(5, 0);
    auto r = c.Post("/api/point", json({{"inputs", README_POINT}}).dump(), "application/json");
    EXPECT_TRUE(r) << "request " << k << " was not answered: " << httplib::to_string(r.error());
    answered += r && r->status == 200 && r->body.find("\"so2_removal\":\"48.480\"") != std::string::npos;
  }
  EXPECT_EQ(answered, 5);
  // Their request has not come whole within 10 s: each is refused (408) and closed.
  std::this_thread::sleep_until(start + std::chrono::seconds(12));
  done = true;
  trickle.join();
  size_t refused = 0;
  for (int fd : slow) {
    const std::string answer = answerOn(fd, 5);
    refused +=
        statusOf(answer) == 408 &&
        answer.find("{\"error\":\"the request did not arrive whole within 10 s\"}") != std::string::npos;
    ::close(fd);
  }
  EXPECT_EQ(refused, slow.size());
}

TEST(WebFaults, OneAddressHoldsAtMost256ConnectionsAtOnce) {
  Web web;
  std::vector<int> held;
  // 256 connections from one address, the most it may hold.
  for (int k = 0; k < 256; ++k)
    held.push_back(connectFrom("127.0.0.4", web.port));
  // One more from that address is refused at once; another address is served.
  const int more = connectFrom("127.0.0.4", web.port);
  const std::string answer = answerOn(more, 10);
  ::close(more);
  EXPECT_EQ(statusOf(answer), 503) << answer;
  EXPECT_NE(answer.find("{\"error\":\"more than 256 connections from one address at once"), std::string::npos)
      << answer;
  auto other = web.post("/api/point", {{"inputs", README_POINT}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  // Once one has closed, the address may connect again.
  ::close(held.back());
  held.pop_back();
  // Gives the server time to notice the closed connection before the address connects again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int again = connectFrom("127.0.0.4", web.port);
  const std::string request = pointRequest(hostHeader(web.port) + "Content-Type: application/json\r\n");
  ASSERT_EQ(::send(again, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  EXPECT_EQ(statusOf(answerOn(again, 10)), 200);
  ::close(again);
  for (int fd : held)
    ::close(fd);
}

TEST(WebApi, OnlyThisServersHostAndOriginAndJsonBodiesAreServed) {
  // A second server, started with a host name in mixed case, for the --allow-host checks at the
  // end.
  Web web, named({"--allow-host", "Kalvo.Example"});
  const std::string port = std::to_string(web.port), json = "Content-Type: application/json\r\n";
  struct Case {
    std::string headers;
    int status;
    std::string error;
  };
  // Host names are matched without regard to case but with the port. A missing or repeated Host is
  // 400, and a host not answered for is 421. An Origin must be http with an answered host; another
  // scheme, site, or "null" is 403. Only application/json is read, with any case and parameters;
  // anything else is 415. In the last case the Host check comes first, so 421 wins over the origin
  // and the type.
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:" + port + "\r\n" + json, 200, ""},
      {"Host: localhost:" + port + "\r\n" + json, 200, ""},
      {"Host: LocalHost:" + port + "\r\n" + json, 200, ""},
      {"Host: evil.example:" + port + "\r\n" + json, 421,
       "this server answers for the Host 127.0.0.1:" + port + " or localhost:" + port +
           ", not 'evil.example:" + port + "' (--allow-host names others)"},
      {"Host: 127.0.0.1\r\n" + json, 421, "not '127.0.0.1'"},
      {"Host: 127.0.0.1:1\r\n" + json, 421, "not '127.0.0.1:1'"},
      {json, 400, "a request names the host it is for once, in Host"},
      {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n" + json, 400, "once, in Host"},
      {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n" + json, 200, ""},
      {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n" + json, 200, ""},
      {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n" + json, 403,
       "a page of another site ('http://evil.example') may not use this server"},
      {"Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n" + json, 403, "('null')"},
      {"Host: 127.0.0.1:" + port + "\r\nOrigin: https://127.0.0.1:" + port + "\r\n" + json, 403,
       "another site"},
      {"Host: 127.0.0.1:" + port + "\r\nContent-Type: text/plain\r\n", 415,
       "the body is read as JSON only: send it with Content-Type: application/json (not 'text/plain')"},
      {"Host: 127.0.0.1:" + port + "\r\n", 415, "Content-Type: application/json (none was given)"},
      {"Host: 127.0.0.1:" + port + "\r\nContent-Type: Application/JSON; charset=utf-8\r\n", 200, ""},
      // The reproducer: another site's page, through the user's browser, or a name rebound to here.
      {"Host: evil.example\r\nOrigin: http://evil.example\r\nContent-Type: text/plain\r\n", 421,
       "not 'evil.example'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.headers);
    const std::string answer = roundTrip(web.port, pointRequest(c.headers));
    EXPECT_EQ(statusOf(answer), c.status) << answer;
    if (c.status == 200)
      EXPECT_NE(answer.find("\"so2_removal\":\"48.480\""), std::string::npos) << answer;
    else
      EXPECT_NE(answer.find(c.error), std::string::npos) << answer;
  }
  // The page itself too.
  EXPECT_EQ(
      statusOf(roundTrip(web.port, "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n")),
      421);
  // A host named by --allow-host is answered, and its pages' requests, besides the address.
  const std::string other = std::to_string(named.port);
  // The named host is matched without case, in Host and in Origin alike, and the loopback address
  // stays answered; any other host is still 421.
  for (const std::string &headers :
       {"Host: kalvo.example:" + other + "\r\nOrigin: http://KALVO.example:" + other + "\r\n" + json,
        "Host: 127.0.0.1:" + other + "\r\n" + json})
    EXPECT_EQ(statusOf(roundTrip(named.port, pointRequest(headers))), 200) << headers;
  EXPECT_EQ(statusOf(roundTrip(named.port, pointRequest("Host: evil.example:" + other + "\r\n" + json))),
            421);
}

TEST(WebApi, ABodyIsNeverReadAsAForm) {
  Web web;
  // A JSON body of 8193 bytes sent as curl -d sends it (a form): refused for its type, not its size.
  std::string big = json({{"inputs", README_POINT}}).dump();
  // Trailing blanks keep the JSON valid while making the body 8193 bytes long.
  big.resize(8193, ' ');
  // Sent as a form, it is refused for its type; the same bytes as JSON are answered.
  auto form = web.client().Post("/api/point", big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 415) << form->body;
  EXPECT_EQ(json::parse(form->body)["error"],
            "the body is read as JSON only: send it with Content-Type: application/json (not "
            "'application/x-www-form-urlencoded')");
  auto asJson = web.client().Post("/api/point", big, "application/json");
  ASSERT_TRUE(asJson);
  EXPECT_EQ(asJson->status, 200) << asJson->body;
  // A remark of the cases that reads as a form's field: the format is the address's alone.
  const json cases = {{"inputs",
                       {{"tgin", 150},
                        {"h2o", 10},
                        {"so2", 1000},
                        {"frecir", 0.2},
                        {"diam", 50},
                        {"bsorb", 0.5},
                        {"sr", 1.5}}},
                      {"cases", {{"columns", {"tgout", "remark"}}, {"rows", {{70, "see&format=csv&x"}}}}}};
  // The remark's text reads like form fields, format=csv among them. As a form it is 415; as JSON
  // it comes back as JSON with the remark intact, so only the address's query picks the format.
  auto asForm = web.client().Post("/api/cases", cases.dump(), "application/x-www-form-urlencoded");
  ASSERT_TRUE(asForm);
  EXPECT_EQ(asForm->status, 415);
  auto rows = web.post("/api/cases", cases);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->status, 200) << rows->body;
  EXPECT_EQ(rows->get_header_value("Content-Type"), "application/json");
  EXPECT_NE(json::parse(rows->body)["rows"][0].dump().find("\"see&format=csv&x\""), std::string::npos)
      << rows->body;
}

TEST(WebApi, TheCurlExamplesOfTheWebChapterAndTheManualPageAnswerAsTheySay) {
  // The examples run curl itself, so the test is skipped without it.
  if (run("command -v curl").empty())
    GTEST_SKIP() << "curl is not installed";
  Web web;
  // The command as written, from its first line to the last of its continuation (its lines joined).
  auto command = [](const std::string &text, const std::string &first, const std::string &end) {
    const size_t at = text.find(first);
    EXPECT_NE(at, std::string::npos) << first;
    std::string c = text.substr(at, text.find(end, at) - at);
    std::string joined;
    for (char ch : c)
      joined += ch == '\n' ? ' ' : ch;
    return joined;
  };
  // The chapter's example is an indented block ending at a blank line. The manual page's ends at
  // ".RE", and its roff escapes \- and \(aq become - and '.
  const std::string chapter = command(readFile(KALVO_SOURCE "/docs/manual/web.md"), "    curl ", "\n\n");
  std::string page = command(readFile(KALVO_SOURCE "/docs/man/kalvo-web.1"), "curl ", "\n.RE");
  for (const auto &[escape, plain] :
       std::vector<std::pair<std::string, std::string>>{{"\\-", "-"}, {"\\(aq", "'"}})
    for (size_t at; (at = page.find(escape)) != std::string::npos;)
      page.replace(at, escape.size(), plain);
  for (std::string c : {chapter, page}) {
    SCOPED_TRACE(c);
    const size_t at = c.find("127.0.0.1:8080");
    ASSERT_NE(at, std::string::npos);
    c.replace(at, 14, "127.0.0.1:" + std::to_string(web.port));
    // curl's output must be the README point's JSON, the number and its printed text both.
    const json answer = json::parse(run(c));
    EXPECT_EQ(answer["quantities"]["so2_removal"], 48.48017);
    EXPECT_EQ(answer["printed"]["so2_removal"], "48.480");
  }
}

TEST(WebApi, EveryOtherMethodIs405WithAllow) {
  Web web;
  // Each path's Allow header, in the server's words.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"/api/point", "POST"}, {"/api/sweep", "POST"},       {"/api/solve", "POST"}, {"/api/cases", "POST"},
      {"/api/fit", "POST"},   {"/api/inputs", "GET, HEAD"}, {"/", "GET, HEAD"}};
  for (const auto &[path, allow] : paths)
    for (const char *method :
         {"PUT", "PATCH", "DELETE", "OPTIONS", "TRACE", allow == "POST" ? "GET" : "POST"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      const std::string answer =
          roundTrip(web.port, std::string(method) + " " + path + " HTTP/1.1\r\n" + hostHeader(web.port) +
                                  "Content-Type: application/json\r\nContent-Length: "
                                  "2\r\nConnection: close\r\n\r\n{}");
      EXPECT_EQ(statusOf(answer), 405) << answer;
      // Searched with CRLF on both sides, so the Allow header's whole value must match.
      EXPECT_NE(answer.find("\r\nAllow: " + allow + "\r\n"), std::string::npos) << answer;
      EXPECT_NE(answer.find("{\"error\":\"this "), std::string::npos) << answer;
    }
  auto head = web.client().Head("/api/inputs");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // An unknown path is 404 whatever the method.
  EXPECT_EQ(statusOf(roundTrip(web.port, "PUT /nowhere HTTP/1.1\r\n" + hostHeader(web.port) +
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n")),
            404);
}

TEST(WebFaults, AFullDiskIs503NeverACutChartOrABlamedUpload) {
  Web web;
  // Files of at most 4096 bytes for the server and the gnuplot it starts: a write beyond fails, as
  // on a full disk.
  rlimit limit{};
  // The server's current file size limits are read and kept, then its soft limit is set to 4096
  // bytes. A gnuplot it starts afterwards inherits the lowered limit.
  ASSERT_EQ(::prlimit(web.pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
  const rlimit room = limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::prlimit(web.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  std::string curve = "500 1.0\n";
  for (int k = 1; k <= 500; ++k)
    curve += std::to_string(0.002 * k) + " " + std::to_string(0.1 + 0.0017 * k) + "\n";
  // The curve must be larger than the limit, or storing it would succeed.
  ASSERT_GT(curve.size(), 4096u);
  const json upload = {{"inputs", README_POINT}, {"curve", {{"name", "big.dat"}, {"text", curve}}}};
  json fixed = README_POINT;
  fixed.erase("tgout");
  const json study = {{"inputs", fixed}, {"vary", {{{"input", "approach"}, {"values", "8:20:13"}}}}};
  auto stored = web.post("/api/point", upload);
  ASSERT_TRUE(stored);
  // Not storing the upload is the server's trouble, so 503 and a reason naming the curve, not a
  // 400 that would blame the request.
  EXPECT_EQ(stored->status, 503) << stored->body;
  EXPECT_NE(json::parse(stored->body)["error"].get<std::string>().find("cannot store the uploaded curve"),
            std::string::npos);
#ifdef KALVO_GNUPLOT_FOUND
  // With gnuplot present, a chart that cannot be written is a 503 in JSON rather than a truncated
  // image.
  for (const char *format : {"svg", "png"}) {
    SCOPED_TRACE(format);
    auto r = web.post(std::string("/api/sweep?format=") + format, study);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503) << r->body.size() << " bytes";
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
#endif
  // With room again, both come whole.
  ASSERT_EQ(::prlimit(web.pid(), RLIMIT_FSIZE, &room, nullptr), 0);
  auto again = web.post("/api/point", upload);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
#ifdef KALVO_GNUPLOT_FOUND
  auto svg = web.post("/api/sweep?format=svg", study);
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->status, 200);
  EXPECT_NE(svg->body.find("</svg>"), std::string::npos);
#endif
}

TEST(WebApi, AnUploadedCurveOfAnyNameMeetsNoFileOfTheServers) {
  Web web;
  // Names alike to the server's own files and folders, a hidden name and one that climbs out of
  // its folder: each curve is still computed with 200.
  for (const char *name : {"charts", "curves", "chart-0.svg", ".room-x", "../charts", "stderr"}) {
    SCOPED_TRACE(name);
    auto r =
        web.post("/api/point", {{"inputs", README_POINT},
                                {"curve", {{"name", name}, {"text", readFile(FIXTURES + "/five.dat")}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
  }
}

TEST(WebProgram, SigtermAnswersTheRequestsReceivedBeforeIt) {
  // Two workers for eight clients, so some requests are waiting when the signal comes.
  Web web({"--workers", "2"});
  // Studies of 20 rows, sent as they are computed, by 8 clients one after another, each on a
  // connection of its own, for two workers (so that requests wait for one); SIGTERM comes in the
  // middle. What is in hand then takes well within the grace of 2 s, even in a build with the
  // sanitizers.
  json fixed = README_POINT;
  fixed.erase("tgout");
  const std::string body =
      json({{"inputs", fixed}, {"vary", {{{"input", "approach"}, {"values", "8:20:20"}}}}}).dump();
  // Connection: close, so each answer ends when the server closes, and answerOn returns with the
  // whole CSV.
  const std::string request = "POST /api/sweep?format=csv HTTP/1.1\r\n" + hostHeader(web.port) +
                              "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  using Clock = std::chrono::steady_clock;
  struct Sent {
    Clock::time_point at; // when the whole request had been sent
    std::string answer;
  };
  std::mutex mutex;
  std::vector<Sent> sent;
  std::atomic<bool> done{false};
  std::vector<std::thread> clients;
  // Each client sends request after request until the test is done or a connection is refused.
  for (int k = 0; k < 8; ++k)
    clients.emplace_back([&] {
      while (!done) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(web.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
          ::close(fd);
          break; // refused: the server has stopped taking clients
        }
        // The time is taken after the whole request is sent, which is what decides whether it came
        // before the signal.
        Sent s{Clock::now(), answerOn(fd, 10)};
        ::close(fd);
        const std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(std::move(s));
      }
    });
  // 800 ms of traffic first, so requests are in hand when SIGTERM arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const Clock::time_point signal = Clock::now();
  EXPECT_EQ(web.stop(SIGTERM), 0);
  done = true;
  for (std::thread &t : clients)
    t.join();
  size_t before = 0, whole = 0;
  for (const Sent &s : sent) {
    // Only requests sent before the signal must be answered whole; later ones may be refused.
    if (s.at >= signal)
      continue;
    ++before;
    // The whole CSV, in chunks: its header and 20 rows, then the last chunk.
    const bool ok = statusOf(s.answer) == 200 && s.answer.size() >= 5 &&
                    s.answer.compare(s.answer.size() - 5, 5, "0\r\n\r\n") == 0 &&
                    std::count(s.answer.begin(), s.answer.end(), '\n') > 20;
    whole += ok ? 1 : 0;
  }
  // More than 8 means some clients got a second request in before the signal.
  EXPECT_GT(before, 8u);
  EXPECT_EQ(whole, before) << before - whole << " requests sent before SIGTERM were not answered whole";
}

TEST(WebProgram, SignalsEndItWithStatus0) {
  // A fresh server for each signal, so each ends from a working state.
  for (int signal : {SIGINT, SIGTERM}) {
    Web web;
    ASSERT_TRUE(web.client().Get("/api/inputs"));
    EXPECT_EQ(web.stop(signal), 0) << "signal " << signal;
  }
}

TEST(WebProgram, AFileAtTheFileSizeLimitIsAFailedRequestNotTheServersEnd) {
  // Started under ulimit -f 4: an uploaded curve of 8 KiB cannot be stored. Once the server died by
  // SIGXFSZ; now that request fails with the reason and the next one is answered.
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  // The soft limit is 4096 bytes with the hard limit kept. It is set just before the spawn, so the
  // server inherits it, and restored at once, so the test itself is not limited.
  const rlimit limited{4096, before.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limited);
  Web web;
  ::setrlimit(RLIMIT_FSIZE, &before);
  const json big = {{"inputs", merged(README_POINT, {{"tsfin", 65}})},
                    {"curve", {{"name", "big.dat"}, {"text", std::string(8192, ' ')}}}};
  auto r = web.post("/api/point", big);
  ASSERT_TRUE(r) << "no answer: the server is gone";
  EXPECT_NE(r->status, 200);
  // The failing request reports the system's reason, and the server goes on answering the next
  // one.
  EXPECT_NE(r->body.find("File too large"), std::string::npos) << r->body;
  auto next = web.client().Get("/api/inputs");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(web.stop(SIGTERM), 0);
}

TEST(WebProgram, CommandLine) {
  struct Case {
    std::string args;
    int status;
    std::string err; // the first line on stderr
  };
  const std::vector<Case> cases = {
      {"--port 70000", 2, "kalvo-web: option '--port': '70000' is not a port from 0 to 65535"},
      {"--port", 2, "kalvo-web: option '--port' needs a value"},
      {"--bind localhost", 2,
       "kalvo-web: option '--bind': 'localhost' is not a numeric IPv4 or IPv6 address"},
      {"--workers 0", 2, "kalvo-web: option '--workers': '0' is not a number from 1 to 1024"},
      {"--fast", 2, "kalvo-web: unknown argument '--fast' (see --help)"},
      // Beyond loopback the hosts clients name are the user's to say.
      {"--bind 0.0.0.0", 2,
       "kalvo-web: option '--bind': 0.0.0.0 is not a loopback address: name the hosts clients reach it by "
       "with "
       "--allow-host NAME"},
      {"--allow-host 'evil.example/x'", 2,
       "kalvo-web: option '--allow-host': 'evil.example/x' is not a host name or a numeric address"},
      {"--allow-host", 2, "kalvo-web: option '--allow-host' needs a value"},
      {"--allow-host ''", 2, "kalvo-web: option '--allow-host': '' is not a host name or a numeric address"},
      {"--version", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    // Its standard error, then its exit status, from one run (a run of a build with the sanitizers
    // takes a second on a loaded machine).
    const std::string out = run("'" + WEB + "' " + c.args + " 2>&1 >/dev/null; echo \"status $?\"");
    // The last "status " is the echo. The first line of stderr ends at its line end, or at the
    // echo when stderr is empty, as with --version.
    const size_t status = out.rfind("status ");
    ASSERT_NE(status, std::string::npos) << out;
    EXPECT_EQ(out.substr(status), "status " + std::to_string(c.status) + "\n") << out;
    EXPECT_EQ(out.substr(0, std::min(out.find('\n'), status)), c.err) << out;
  }
  // --version and --help write to stdout.
  EXPECT_EQ(run("'" + WEB + "' --version"), "kalvo-web (KALVO) 2.0\n");
  EXPECT_NE(run("'" + WEB + "' --help").find("--bind ADDRESS"), std::string::npos);
  // A port in use: status 1 and the reason.
  Web first;
  // A second server on the first one's port must fail to listen, and must say so in its first
  // stderr line.
  const std::string err =
      run("'" + WEB + "' --port " + std::to_string(first.port) + "; echo status $?", ".", true);
  EXPECT_EQ(err.rfind("kalvo-web: cannot listen on 127.0.0.1 port " + std::to_string(first.port), 0), 0u)
      << err;
  // Any other address than loopback is warned about.
  Web open({"--bind", "0.0.0.0", "--allow-host", "kalvo.example"});
  // Binding beyond loopback with a named host starts, but warns on stderr.
  EXPECT_NE(open.stderrText().find("kalvo-web: warning: 0.0.0.0 is not a loopback address"),
            std::string::npos);
}

} // namespace

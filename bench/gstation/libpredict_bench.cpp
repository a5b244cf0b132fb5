// The week of passes of pass_search_bench.cpp against libpredict's in one run: the 979 sets of
// satellites-2018.tle, 7 days from 2018-01-21 00:00 UTC, 52 N 4.5 E 10 m, one thread each,
// the two searches taking turns so that both see the same load. libpredict finds each pass
// with predict_next_aos, predict_at_max_elevation and predict_next_los (AOS, TCA and LOS, as
// gstation does). Built only where libpredict is installed (see bench/README.md).
#include <benchmark/benchmark.h>
#include <predict/predict.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elements/tle.h"
#include "prediction/passes.h"

namespace {

constexpr double kDays = 7.0;
constexpr gstation::Station kStation{52.0, 4.5, 10.0};
constexpr gstation::UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC
constexpr double kRadian = M_PI / 180.0;

std::string sharedText() {
    std::ifstream in(std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// libpredict's element sets, from the lines of the file taken three at a time.
class PredictSets {
  public:
    explicit PredictSets(const std::string &text) {
        std::istringstream in(text);
        for (std::string name, one, two;
             std::getline(in, name) && std::getline(in, one) && std::getline(in, two);) {
            if (predict_orbital_elements_t *e = predict_parse_tle(one.c_str(), two.c_str()))
                sets_.push_back(e);
        }
        observer_ = predict_create_observer("station", kStation.latitude * kRadian,
                                            kStation.longitude * kRadian, kStation.height);
    }
    ~PredictSets() {
        for (predict_orbital_elements_t *e : sets_)
            predict_destroy_orbital_elements(e);
        predict_destroy_observer(observer_);
    }
    PredictSets(const PredictSets &) = delete;
    PredictSets &operator=(const PredictSets &) = delete;

    std::size_t size() const { return sets_.size(); }

    // The passes whose AOS falls in the week.
    std::size_t passes() const {
        const double start = predict_to_julian(static_cast<time_t>(kFrom));
        const double end = start + kDays;
        std::size_t count = 0;
        for (const predict_orbital_elements_t *e : sets_) {
            if (predict_is_geosynchronous(e) ||
                !predict_aos_happens(e, kStation.latitude * kRadian))
                continue;
            for (double t = start; t < end;) {
                predict_observation aos = predict_next_aos(observer_, e, t);
                if (!(aos.time > t && aos.time < end)) break;
                predict_observation top = predict_at_max_elevation(observer_, e, aos.time);
                benchmark::DoNotOptimize(top);
                predict_observation los = predict_next_los(observer_, e, aos.time);
                ++count;
                if (!(los.time > aos.time)) break;
                t = los.time + 1.0 / 86400.0;
            }
        }
        return count;
    }

  private:
    std::vector<predict_orbital_elements_t *> sets_;
    predict_observer_t *observer_ = nullptr;
};

void PassSearchAgainstLibpredict(benchmark::State &state) {
    const std::string text = sharedText();
    const std::vector<gstation::ElementSet> sets = gstation::parseElementSets(text, "shared").sets;
    const PredictSets theirs(text);
    if (sets.empty() || theirs.size() == 0) {
        state.SkipWithError("satellites-2018.tle not found (set GS_SHARED_DATA_DIR)");
        return;
    }
    const gstation::PassSearch search{kFrom, kFrom + kDays * 86400.0, 0.0, 1};
    double ours = 0.0, peer = 0.0;
    std::size_t ourPasses = 0, peerPasses = 0;
    for (auto _ : state) {
        double t0 = processSeconds();
        gstation::PassResult result = gstation::findPasses(sets, kStation, search);
        double t1 = processSeconds();
        peerPasses = theirs.passes();
        double t2 = processSeconds();
        ourPasses = result.passes.size();
        ours += t1 - t0;
        peer += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["gstation_s"] = ours / n;
    state.counters["libpredict_s"] = peer / n;
    state.counters["ratio"] = ours / peer;
    state.counters["gstation_passes"] = static_cast<double>(ourPasses);
    state.counters["libpredict_passes"] = static_cast<double>(peerPasses);
}
BENCHMARK(PassSearchAgainstLibpredict)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

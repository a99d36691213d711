// SPDX-License-Identifier: MIT
// Runs the benchmarks, then prints the ratios that matter, each beside its aim, from this run's
// own results. The ratios are information, never a pass or a fail.
// Usage: slidepack_benchmarks [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The console's report, keeping each benchmark's real time per iteration in seconds (the median
// when repetitions were asked for).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console report does by default.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) {
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        const std::string name = run.run_name.str();
        if (median || medians_.count(name) == 0) {
          seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        if (median) {
          medians_[name] = true;
        }
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %8s   %s\n", "ratio", "this run", "aim");
    Ratio("fill / floor, grid, all seven sliders", "BM_Fill/grid_all_seven",
          "BM_Floor/grid_all_seven", "at most 1.0");
    Ratio("rounded Pow / C library pow", "BM_Pow/rounded", "BM_Pow/library", "at most 1.5");
    Ratio("rounded Acos / C library acos", "BM_Acos/rounded", "BM_Acos/library", "at most 1.5");
    Ratio("rounded Cos / C library cos", "BM_Cos/rounded", "BM_Cos/library", "at most 1.5");
    Ratio("Little CMS default / fill", "BM_LittleCms/default", "BM_Fill/grid_all_seven",
          "at least 40");
    Ratio("Little CMS NOOPTIMIZE / fill", "BM_LittleCms/nooptimize", "BM_Fill/grid_all_seven",
          "at least 8");
    Ratio("AdjustPixel / AdjustPixels, all seven", "BM_Adjust/one_by_one_all_seven",
          "BM_Adjust/blocks_all_seven", "information");
  }

 private:
  void Ratio(const char* what, const std::string& over, const std::string& under,
             const char* aim) const {
    const auto a = seconds_.find(over);
    const auto b = seconds_.find(under);
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0.0) {
      std::printf("%-44s %8s   %s\n", what, "-", aim);  // one of the two was not run
      return;
    }
    std::printf("%-44s %8.2f   %s\n", what, a->second / b->second, aim);
  }

  std::map<std::string, double> seconds_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

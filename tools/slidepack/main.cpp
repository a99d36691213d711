// SPDX-License-Identifier: MIT
// slidepack: plays the printer driver against the module and shows what the sliders do.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "slidepack/version.h"
#include "tools/files/output_file.h"
#include "tools/files/tool_error.h"

namespace {

using slidepack::tooling::UsageError;

bool IsCommand(CLI::App& app, const std::string& name) {
  return !app.get_subcommands([&name](CLI::App* command) { return command->check_name(name); })
              .empty();
}

std::string CommandNames(CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

// CLI11 words some errors over two lines; an error here is always one.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') {
      c = ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// The real problem in CLI11's error, in the tool's words where CLI11's are vague.
std::string Explain(CLI::App& app, const CLI::ParseError& error) {
  const std::string what = OneLine(error.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // The first word nobody took: an option no command has, or a stray argument.
    std::vector<std::string> left = app.remaining();
    for (CLI::App* command : app.get_subcommands()) {
      const std::vector<std::string> more = command->remaining();
      left.insert(left.end(), more.begin(), more.end());
    }
    if (!left.empty()) {
      return (left.front().starts_with("-") ? "unknown option '" : "unexpected argument '") +
             left.front() + "'";
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--tone: 1 required S missing"
    const auto colon = what.find(": ");
    if (colon != std::string::npos && what.ends_with(" missing")) {
      return what.substr(0, colon) + " needs a value";
    }
  }
  return what;
}

int Run(int argc, char** argv) {
  slidepack::tooling::InstallOutputSafeguards();
  CLI::App app(
      "slidepack: plays the printer driver against the module and shows what the "
      "sliders do",
      "slidepack");
  app.set_version_flag("--version", std::string("slidepack ") + SLIDEPACK_VERSION_STRING);
  app.require_subcommand(1);
  app.footer(
      "Run 'slidepack COMMAND --help' for a command's options. Exit status: 0 done, 1 failed "
      "(or packets differ), 2 usage or input error.");
  int status = slidepack::tooling::kExitSuccess;
  slidepack::cli::AddPlayCommand(app, status);
  slidepack::cli::AddDumpCommand(app, status);
  slidepack::cli::AddPreviewCommand(app, status);
  slidepack::cli::AddInspectCommand(app, status);
  slidepack::cli::AddChartCommand(app, status);
  slidepack::cli::AddCubeCommand(app, status);
  slidepack::cli::AddHaldCommand(app, status);
  slidepack::cli::AddIccCommand(app, status);

  const std::string names = CommandNames(app);
  if (argc < 2) {
    throw UsageError("no command given (" + names + "; see slidepack --help)");
  }
  const std::string first = argv[1];
  if (first.starts_with("-") && first != "-h" && first != "--help" && first != "--version") {
    throw UsageError("'" + first + "' before a command: the command comes first (" + names +
                     "; see slidepack --help)");
  }
  if (!first.starts_with("-") && !IsCommand(app, first)) {
    throw UsageError("unknown command '" + first + "' (" + names + "; see slidepack --help)");
  }
  // "--tone=" names no value; CLI11 would take the next word as the value instead.
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") {
      break;
    }
    if (argument.starts_with("--") && argument.size() > 3 && argument.back() == '=' &&
        argument.find('=') == argument.size() - 1) {
      throw UsageError(argument.substr(0, argument.size() - 1) + " needs a value (see slidepack " +
                       first + " --help)");
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    slidepack::tooling::WriteStandardOutput(app.help());
  } catch (const CLI::CallForAllHelp&) {
    slidepack::tooling::WriteStandardOutput(app.help("", CLI::AppFormatMode::All));
  } catch (const CLI::CallForVersion& version) {
    slidepack::tooling::WriteStandardOutput(std::string(version.what()) + "\n");
  } catch (const CLI::ParseError& error) {
    throw UsageError(Explain(app, error) + " (see slidepack " +
                     (first.starts_with("-") ? "" : first + " ") + "--help)");
  }
  slidepack::tooling::CloseStandardOutput();
  return status;
}

// One line on standard error, written without allocating: this may be the report of an
// exhausted heap.
void Complain(const char* message) noexcept {
  slidepack::tooling::WriteStandardError("slidepack: ");
  slidepack::tooling::WriteStandardError(message);
  slidepack::tooling::WriteStandardError("\n");
}

// An exhausted heap ends the run here, at the failing allocation: libraries free memory in
// destructors that allocate (nlohmann::json among them) and may not throw, so unwinding could end
// in std::terminate instead of the one-line error.
void OutOfMemory() {
  // Several threads can run out at once: the first one reports and ends the run.
  static std::atomic_flag reported = ATOMIC_FLAG_INIT;
  if (reported.test_and_set()) {
    for (;;) {
      pause();
    }
  }
  slidepack::tooling::RemoveTemporaryFiles();
  Complain("out of memory");
  std::_Exit(slidepack::tooling::kExitFailure);
}

// Installed before every other static object of the program is made (CLI11's validators, the
// chart's tables): an allocation failing that early ends the run with the same one line.
struct EarlyOutOfMemory {
  EarlyOutOfMemory() noexcept { std::set_new_handler(OutOfMemory); }
};
__attribute__((init_priority(101))) const EarlyOutOfMemory kEarlyOutOfMemory;

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  try {
    return Run(argc, argv);
  } catch (const slidepack::tooling::ToolError& error) {
    Complain(error.what());
    return error.status();
  } catch (const std::bad_alloc&) {
    Complain("out of memory");
  } catch (const std::exception& error) {
    Complain(error.what());
  } catch (...) {
    Complain("unexpected internal error");
  }
  return slidepack::tooling::kExitFailure;
}

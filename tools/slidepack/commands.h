// SPDX-License-Identifier: MIT
// The tool's commands, one per file. Each adds its subcommand to the app; when the subcommand is
// chosen, its callback runs the command and stores the exit status in `status`. Errors leave a
// command as tooling::ToolError (one line, with its exit status).
#pragma once

namespace CLI {
class App;
}

namespace slidepack::cli {

void AddPlayCommand(CLI::App& app, int& status);     // play_command.cpp
void AddDumpCommand(CLI::App& app, int& status);     // dump_command.cpp
void AddPreviewCommand(CLI::App& app, int& status);  // preview_command.cpp
void AddInspectCommand(CLI::App& app, int& status);  // inspect_command.cpp
void AddChartCommand(CLI::App& app, int& status);    // chart_command.cpp
void AddCubeCommand(CLI::App& app, int& status);     // cube_command.cpp
void AddHaldCommand(CLI::App& app, int& status);     // hald_command.cpp
void AddIccCommand(CLI::App& app, int& status);      // icc_command.cpp

}  // namespace slidepack::cli

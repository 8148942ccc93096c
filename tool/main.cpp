// zekto-tool: the command-line companion of the editor. Each group of
// subcommands lives in a file of its own (text.cpp, patch.cpp, gfx.cpp, script.cpp);
// this file only builds the command line and runs the chosen subcommand.
#include "commands.h"

#include <cstdio>

int main(int argc, char **argv)
{
    CLI::App app{"The command-line companion of zekto: text, patches, tiles and headers of "
                 "cartridge images.\nSee man zekto-tool.",
                 "zekto-tool"};
    app.set_version_flag("--version", "zekto-tool 0.8");
    app.require_subcommand(1, 1);
    ToolRun run;
    addTextCommands(app, run);
    addPatchCommands(app, run);
    addGraphicsCommands(app, run);
    addCartridgeCommands(app, run);
    addScriptCommands(app, run);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) { // --help, --version
        // Help that could not be written is no success, as with any output.
        app.exit(e);
        return flushOutput();
    } catch (const CLI::ParseError &e) {
        // A misspelt command would otherwise read "A subcommand is required".
        std::vector<std::string> left = app.remaining();
        if (app.get_subcommands().empty() && !left.empty() && left[0][0] == '-')
            return toolError(TOOL_USAGE, "unknown option \"" + left[0] + "\" (see --help)");
        if (app.get_subcommands().empty() && !left.empty()) {
            std::string names;
            for (const CLI::App *sub : app.get_subcommands({}))
                names += (names.empty() ? "" : ", ") + sub->get_name();
            return toolError(TOOL_USAGE, "unknown command \"" + left[0] + "\"; the commands are " +
                                             names + " (see --help)");
        }
        app.exit(e);
        return TOOL_USAGE;
    }
    if (!run)
        return TOOL_USAGE;
    try {
        return run();
    } catch (const std::bad_alloc &) {
        return toolError(TOOL_USAGE, "out of memory");
    }
}

// The gfx subcommands of zekto-tool.
#include "commands.h"

void addGraphicsCommands(CLI::App &app, ToolRun &run)
{
    (void)app;
    (void)run;
}

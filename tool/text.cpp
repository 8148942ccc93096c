// The text subcommands of zekto-tool.
#include "commands.h"

void addTextCommands(CLI::App &app, ToolRun &run)
{
    (void)app;
    (void)run;
}
